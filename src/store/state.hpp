#pragma once
// What the store keeps for the whole run, as plain data: the options record,
// the open data files, the group list and its selection, what the three
// index routines keep, and the program-wide record buffers that other
// pieces share.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "store/file_index.hpp"
#include "store/group_index.hpp"
#include "store/options.hpp"
#include "store/volume_index.hpp"

namespace velm::store {

inline constexpr int kClosed = -1;

// The data files of one archive set, open between activities.
struct DataFiles {
  std::string directory;          // data directory with its trailing backslash
  int options = kClosed;          // xxxMORIX.DAT
  int file_index = kClosed;       // FILHAND, xxxFILIX.DAT
  int group_index = kClosed;      // GRPHAND, xxxGRPIX.DAT
  int volume_index = kClosed;     // VOLHAND, xxxVOLIX.DAT
  std::FILE* disk_fil = nullptr;  // restore work file DISK.FIL
};

// The group list and the selection made in it, program-wide.
struct GroupState {
  // Entry 0 is the list's fixed first entry, not a group. An entry deleted
  // from the list carries recflag 'D' in its copy; its name then reads
  // "** Deleted **".
  std::vector<GroupRecord> list;
  int32_t selected_id = 0;    // written into archived records; the restore filter; 0 = none
  int selected_position = 0;  // 1-based list position of the chosen entry; 0 = none
  int initial_position = 0;   // highlighted when the list is next shown
};

struct IndexState {
  FileIndexCache iomf;
  VolumeIndexCache iomv;
  GroupIndexCache iomg;

  // The file index record of the archive writer, the restore and the record
  // dump, and the volume index record of the volume labelling.
  FILEINDX file_record;
  VOLINDX volume_record;

  // The latest messages the index routines showed, oldest first (a few
  // dozen at most), so that a failure can be looked at afterwards.
  std::vector<std::string> messages;
};

}  // namespace velm::store
