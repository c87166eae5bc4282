#pragma once
// The data files of one archive set, open between activities.

#include <cstdint>
#include <cstdio>
#include <string>

namespace velm::store {

inline constexpr int kClosed = -1;

struct DataFiles {
  std::string directory;   // data directory with its trailing backslash
  int options = kClosed;   // xxxMORIX.DAT
  int file_index = kClosed;    // FILHAND, xxxFILIX.DAT
  int group_index = kClosed;   // GRPHAND, xxxGRPIX.DAT
  int volume_index = kClosed;  // VOLHAND, xxxVOLIX.DAT
  std::FILE* disk_fil = nullptr;  // restore work file DISK.FIL
};

}  // namespace velm::store
