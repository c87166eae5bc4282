#pragma once
// The single orderly way out of the program.

namespace velm {

struct Program;

// Writes the options record and closes every data file: 0, or 8 when the
// options record could not be written (every file then stays open).
int close_data_files(Program& program);

// Restores the user's drive, directory, verify flag and screen and ends the
// program: exit code 0, or 8 after errors.
[[noreturn]] void exit_program(Program& program);

}  // namespace velm
