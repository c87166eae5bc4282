#pragma once
// The restore and verify run's progress screen: fixed labels, the file in
// hand and the run's totals.

#include <cstdint>
#include <string>

#include "store/file_index.hpp"

namespace velm {
struct Program;
}

namespace velm::restore {

struct RunTotals {
  int32_t files = 0, files_done = 0;
  int64_t bytes = 0, bytes_done = 0;
};

void draw_restore_screen(Program& program, char restore_drive, const std::string& group_name);
void show_restore_totals(Program& program, const RunTotals& totals, bool start);
void show_restore_file(Program& program, const store::FILEINDX& record);
void show_target_directory(Program& program, const std::string& target);
// The drive the disk statistics under it are of; drawn again when a file
// goes to another drive than the one before.
void show_restore_drive(Program& program, char restore_drive);

}  // namespace velm::restore
