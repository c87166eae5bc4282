#pragma once
// The single orderly way out of the program, as every layer sees it. The
// spine owns the exit path; it plugs it in at start-up (and a test fixture
// does the same), so that nothing below the spine includes it.

namespace velm {

struct Program;

// The spine's two routines behind the seam.
struct ExitPath {
  int (*close_data_files)(Program&) = nullptr;
  void (*exit_program)(Program&) = nullptr;  // ends by throwing ProgramEnd
};

// Writes the options record and closes every data file: 0, or 8 when a
// file could not be written or closed.
[[nodiscard]] int close_data_files(Program& program);

// Restores the user's drive, directory, verify flag and screen and ends the
// program: exit code 0, or 8 after errors.
[[noreturn]] void exit_program(Program& program);

}  // namespace velm
