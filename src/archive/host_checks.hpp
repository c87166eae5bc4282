#pragma once
// What the host says about an entry before a selection takes it: the DOS
// view of a directory does not tell a link from a file, nor a file with
// other names elsewhere, nor the program's own places from the user's.
//
// A link is never entered or chosen (its target is found under its own
// name); a kernel file system is never walked; the data directory, every
// shelf, every loaded medium and the archive directory are left alone,
// recognised by host identity whatever path leads there. A file is refused
// when it has several names (a placeholder would empty the others), when
// it is 2 GiB or more (the archive header's size is signed 32-bit), when
// its full name does not fit its record, when it cannot be read, or when
// another process holds it locked or open for writing (as the host showed
// it when the checks were made: one look per selection).

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "platform/files_in_use.hpp"

namespace velm {
struct Program;
}

namespace velm::archive {

inline constexpr uint32_t kLargestFile = 0x7FFFFFFF;

class HostChecks {
 public:
  explicit HostChecks(Program& program);

  // Empty when the walk may enter the directory, otherwise why not.
  std::string directory_refusal(const std::string& dos_path) const;
  // The same for a file about to be chosen; `fsize` as the search saw it.
  std::string file_refusal(const std::string& dos_path, uint32_t fsize) const;

 private:
  bool own_place(uint64_t device, uint64_t inode) const;
  bool inside_own_place(const std::filesystem::path& host) const;
  bool host_file(const std::string& dos_path, std::filesystem::path& host, struct stat& st,
                 bool& found) const;
  void protect(const std::string& host_path);

  Program& program_;
  std::set<std::pair<uint64_t, uint64_t>> own_;  // device, inode
  platform::FilesInUse in_use_;
  // The directory a walk is in, as DOS and the host name it.
  mutable std::string last_directory_;
  mutable std::filesystem::path last_directory_host_;
};

// Refusals a walk passes over without a word: none of these is a file of
// the user's that was left behind.
inline constexpr const char* kLinkRefusal = "Symbolic link";
inline constexpr const char* kOwnPlaceRefusal = "Place of the program's own";
inline constexpr const char* kKernelRefusal = "Kernel file system";
bool quiet_refusal(const std::string& reason);

// "SELECT:SKIPPED %s %s" unless the refusal is a quiet one.
void log_skipped(Program& program, const std::string& dos_path, const std::string& reason);

}  // namespace velm::archive
