#pragma once
// The restore, verify and list activities from their form on: the
// selection form, the checks of its fields, the reading and sorting of the
// selected records, and the hand-over to the run.

#include <string>

namespace velm {
struct Program;
}

namespace velm::restore {

// The form of the activity the mode flags name, then the activity: -1 when
// left with Esc, 0 when nothing was processed, else the run's result.
int restore_form(Program& program);
int restore_activity(Program& program);
// The "Restore TO directory" field's check: the drive must exist, and a
// missing directory is created when the user agrees. A text without a
// drive gets the current one. Leaves the current drive and every drive's
// current directory as they were.
bool check_restore_target(Program& program, std::string& text);

}  // namespace velm::restore
