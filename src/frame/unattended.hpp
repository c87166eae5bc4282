#pragma once
// Questions asked while no one is at a terminal: each takes a fixed answer,
// and the log says which, so that a batch run can be followed afterwards.

#include <string_view>

namespace velm {

struct Program;

// Whether a question must answer itself (no one at a terminal).
bool no_one_there(const Program& program);
// Logs "UNATTENDED:<question's first line>, <answer>".
void note_unattended_answer(Program& program, std::string_view question, std::string_view answer);

}  // namespace velm
