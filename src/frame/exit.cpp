#include "frame/exit.hpp"

#include "frame/program.hpp"
#include "platform/program_end.hpp"

namespace velm {

// Without an exit path plugged in there is nothing to close in order: the
// program still ends, with the code of an end with errors.
int close_data_files(Program& program) {
  if (!program.frame.exit_path.close_data_files) return 8;
  return program.frame.exit_path.close_data_files(program);
}

void exit_program(Program& program) {
  if (program.frame.exit_path.exit_program) program.frame.exit_path.exit_program(program);
  throw ProgramEnd{8};
}

}  // namespace velm
