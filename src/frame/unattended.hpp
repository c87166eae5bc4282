#pragma once
// Runs no one watches (cron, a pipe): the screen is never drawn, every
// message also goes to standard error as one line, and each question takes
// a fixed answer, logged, so that a batch run can be followed afterwards.

#include <string>
#include <string_view>

#include "kit/kit.hpp"

namespace velm {

struct Program;

// Marks the run as one no one watches and sends what the boxes say to
// standard error. A question the program asks through the kit gets Esc.
void attend_to_no_one(Program& program);
bool no_one_there(const Program& program);

// Logs "UNATTENDED:<question's first line>, <answer>" and tells standard
// error the same.
void note_unattended_answer(Program& program, std::string_view question, std::string_view answer);

// The kit's choice pop-up; while no one is there, choice `unattended`
// (counted from 1) is the answer at once, noted as above.
int ask_choice(Program& program, int unattended, int row, int column, const kit::Lines& text,
               const kit::Lines& choices, int default_choice, std::string_view title = {});

// The lines of a box as one line: blank lines dropped, the rest trimmed and
// joined by a space.
std::string one_line(const kit::Lines& text);

}  // namespace velm
