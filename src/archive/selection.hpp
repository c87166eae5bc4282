#pragma once
// The selection list the archive run works through: the PR array of the
// manual selection, or DISK.FIL while DISKSCAN mode is on.

#include "archive/process_record.hpp"

namespace velm {
struct Program;
}

namespace velm::archive {

// Entry i of the list into `record`. A DISK.FIL record that cannot be read
// whole, or one that is not a record at all, ends the program through the
// exit path.
void GETARCREC(Program& program, int i, PROCESS& record);
// Appends one entry to the list of the current form (tests and the
// selection screens fill the list through it): false when the PR array is
// full or DISK.FIL cannot be written.
bool add_to_selection(Program& program, const PROCESS& record);
// DISK.FIL's records are buffered: false when the last of them could not
// be written out.
bool flush_selection(Program& program);

void free_pr_array(Program& program);

}  // namespace velm::archive
