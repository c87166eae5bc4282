#pragma once
// The archive run: every file of the selection list onto the archive
// volumes, in list order, with recovery from disk I/O errors, and at its
// completion the delete list and the index save.

#include <string>

#include "archive/process_record.hpp"

namespace velm {
struct Program;
}

namespace velm::archive {

// 0 when the run ended (completed, or stopped by an error or by Quit), -1
// when the user stopped it with Esc. The caller has set DISKSCAN mode, the
// list, the group, the expiration date and the reset-backup choice.
int archive_run(Program& program, const std::string& program_path);

// Clears the archive bit of the record's file when it was set.
void ResetAttr(Program& program, const PROCESS& record);

}  // namespace velm::archive
