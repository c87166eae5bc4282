#include "app/automatic.hpp"

#include "frame/program.hpp"

namespace velm {

void run_automatic_job(Program& program, const std::string& program_path) {
  (void)program;
  (void)program_path;
}

}  // namespace velm
