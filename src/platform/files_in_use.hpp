#pragma once
// Files other processes are working on right now: those they hold a lock
// on and those they have open for writing. Taking such a file away would
// pull it from under its owner, or keep a copy of it half written.
//
// One look at the host (/proc/locks and the descriptors under /proc) gives
// the whole picture, so that a caller asks once for many files rather than
// once per file. A process the caller may not inspect (another user's,
// without privilege) shows its locks but not its open files.

#include <compare>
#include <cstdint>
#include <set>
#include <string_view>

namespace velm::platform {

// A host file as stat(2) names it.
struct HostFileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  auto operator<=>(const HostFileId&) const = default;
};

struct FilesInUse {
  std::set<HostFileId> locked;
  std::set<HostFileId> open_for_writing;
};

// What the other processes hold now; the caller's own locks and files do
// not count.
FilesInUse files_in_use_elsewhere();

// The files locked in a /proc/locks text by processes other than `self`.
// Waiters ("->") hold nothing yet; an open file description lock (pid -1)
// cannot be told from one of ours and counts.
void add_locked_files(std::string_view locks, int self, std::set<HostFileId>& out);

}  // namespace velm::platform
