#pragma once
// The utilities "Remove files after archival" and "prEpare files for
// auto-restore": archived files chosen from the file index by a form, a
// group and either a list or the newest copy of each, whose originals are
// then removed or made placeholders (maintain/originals.hpp).

namespace velm {
struct Program;
}

namespace velm::maintain {

// Mode kRemoveFiles or kPrepareFiles: 0 when left early or done, -1 when
// abandoned after the selection (group choice, no record, the confirmation
// declined, Esc during the work).
int ZORVDEL(Program& program, int mode);

}  // namespace velm::maintain
