#include "frame/unattended.hpp"

#include <string>

#include "frame/log.hpp"
#include "frame/program.hpp"

namespace velm {

bool no_one_there(const Program& program) { return program.frame.no_one_there; }

void note_unattended_answer(Program& program, std::string_view question, std::string_view answer) {
  std::string text(question.substr(0, question.find('\n')));
  text += ", ";
  text += answer;
  (void)log_write(program, kLogEntry, "UNATTENDED:%s", text.c_str());
}

}  // namespace velm
