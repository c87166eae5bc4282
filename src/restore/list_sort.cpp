// SORTRESTLIST: the archived-file list in another order. The work file is
// sorted in place, so every failure on the way leaves the program: the
// list would no longer match its position index.
#include <array>
#include <cstdio>
#include <string>

#include "frame/exit.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "kit/kit.hpp"
#include "restore/archived_list.hpp"
#include "restore/work_file.hpp"
#include "sort/sort.hpp"

namespace velm::restore {
namespace {

constexpr int kHelpSortOrder = 35;

// Offsets count from the record's first data byte.
constexpr sort::SortKey kNameKeys[] = {{8, 13, sort::kString, 0},
                                       {22, 2, sort::kUnsigned16, 1},
                                       {24, 2, sort::kUnsigned16, 1},
                                       sort::kEndOfKeys};
constexpr sort::SortKey kDirectoryKeys[] = {{71, 100, sort::kString, 0},
                                            {8, 13, sort::kString, 0},
                                            {22, 2, sort::kUnsigned16, 0},
                                            {24, 2, sort::kUnsigned16, 0},
                                            sort::kEndOfKeys};
constexpr sort::SortKey kDateKeys[] = {
    {22, 2, sort::kUnsigned16, 1}, {8, 13, sort::kString, 0}, sort::kEndOfKeys};
constexpr sort::SortKey kArchiveDateKeys[] = {{40, 2, sort::kUnsigned16, 1},
                                              {8, 13, sort::kString, 0},
                                              {22, 2, sort::kUnsigned16, 1},
                                              sort::kEndOfKeys};
// Disk number and offset are compared as signed, the same reading layout_row gives them when it
// prints them.
constexpr sort::SortKey kVolumeOffsetKeys[] = {
    {0, 2, sort::kSigned16, 0}, {4, 4, sort::kSigned32, 0}, sort::kEndOfKeys};

// choose_order's answers count from 1 and index this table less one: 3, date order, takes
// kDateKeys at 2. sort_file gets a bare pointer with no count, so each key list has to close with
// kEndOfKeys.
constexpr std::array<const sort::SortKey*, 5> kOrders = {kNameKeys, kDirectoryKeys, kDateKeys,
                                                         kArchiveDateKeys, kVolumeOffsetKeys};

int choose_order(Program& program) {
  program.frame.help_context = kHelpSortOrder;
  const std::vector<kit::MenuItem> items = {{"Name order", 1},
                                            {"Directory order", 2},
                                            {"daTe order", 3},
                                            {"Archive date order", 4},
                                            {"Volume/offset order", 5}};
  return program.kit.w_menu(kit::kCentre, kit::kCentre, items, 1, "Change Sort order");
}

}  // namespace

// False means no order was chosen and the file is untouched; true means it is sorted, open again
// and indexed. The failure branches have no return of their own, so they rely on exit_program not
// coming back.
bool SORTRESTLIST(Program& program) {
  const int order = choose_order(program);
  if (order < 1 || order > int(kOrders.size())) return false;
  const std::string path = program.files.directory + "DISK.FIL";
  // A reference, so closing and reopening here changes the handle held in program.files.
  std::FILE*& stream = program.files.disk_fil;
  // The file is closed first because the sort works on it by path, and what is still buffered must
  // be written out by then. A stream is gone after fclose even if that failed, hence the null
  // before exit_program.
  if (stream && std::fclose(stream) != 0) {
    stream = nullptr;
    error_box(program, "Error closing %s", path.c_str());
    exit_program(program);
  }
  stream = nullptr;
  kit::Kit& kit = program.kit;
  const int status = kit.w_status(kit::kCentre, kit::kCentre, {"Sorting, please wait..."});
  const int rc = sort::sort_file(program.dos, program.restore.sort, path, path,
                                 kOrders[std::size_t(order - 1)], program.files.directory);
  if (rc != 0) {
    error_box(program, "Error sorting, rc = %d", rc);
    exit_program(program);
  }
  // rb+ opens for reading and writing and keeps the sorted contents; wb+ would empty the file.
  if (program.dos.open_stream(path, "rb+", stream) != 0) {
    stream = nullptr;
    error_box(program, "Error reopening disk file.");
    exit_program(program);
  }
  set_work_buffer(program);
  if (std::fseek(stream, 0, SEEK_SET) != 0) {
    error_box(program, "SORTRESTLIST:  Error seeking %s", path.c_str());
    exit_program(program);
  }
  // Any record may have moved in the sort, so positions taken before it no longer hold and are
  // built anew.
  build_position_index(program);
  kit.w_status_close(status);
  kit.w_flush_keys(false);
  return true;
}

}  // namespace velm::restore
