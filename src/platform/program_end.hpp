#pragma once

namespace velm {

// Ends the program: thrown by the exit path and by the places that end the
// program at once, caught in main (and by tests) to become the exit code.
struct ProgramEnd {
  int exit_code = 0;
};

}  // namespace velm
