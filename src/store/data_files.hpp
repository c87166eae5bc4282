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

#include <string_view>

namespace velm {
struct Program;
}

namespace velm::store {

// Opens (creating what is missing) every data file of the set; 0, or 8
// after a reported failure.
[[nodiscard]] int open_data_files(Program& program, std::string_view program_path);
// Writes the options record back: 0, or 8 after a reported failure.
[[nodiscard]] int write_options(Program& program);

}  // namespace velm::store
