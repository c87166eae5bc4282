/*
 * Collects the host files that other processes have locked or open for writing, by reading /proc
 * once. The lock table is parsed first, then each numbered process directory is visited and its
 * descriptors are checked one by one. Both ways name a file by device and inode, so their results
 * can be compared with each other and with stat. Whatever cannot be opened or parsed is skipped
 * without an error, so an empty result may also mean that /proc could not be read.
 */
#include "platform/files_in_use.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host.hpp"

namespace velm::platform {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

bool all_digits(const char* name) {
  if (!*name) return false;
  for (; *name; ++name)
    if (*name < '0' || *name > '9') return false;
  return true;
}

// Read to the end in pieces, because files in /proc do not tell their size beforehand. A file that
// cannot be opened gives an empty text.
std::string read_small_file(int dir, const char* name) {
  Fd fd(openat(dir, name, O_RDONLY | O_CLOEXEC));
  std::string text;
  if (!fd) return text;
  char buffer[4096];
  for (ssize_t got; (got = read(fd.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(got));
  return text;
}

// "MAJ:MIN:INODE", the device numbers in hex, the inode in decimal.
bool parse_lock_file(const std::string& text, HostFileId& id) {
  unsigned major = 0, minor = 0;
  unsigned long long inode = 0;
  char end = 0;
  // The %c catches anything after the inode: "fe:01:5678" converts three fields, "fe:01:5678x"
  // four and is refused.
  if (std::sscanf(text.c_str(), "%x:%x:%llu%c", &major, &minor, &inode, &end) != 3) return false;
  id = {uint64_t(makedev(major, minor)), inode};
  return true;
}

// The access mode from a descriptor's fdinfo ("flags:\t0100002").
bool written_through(int fdinfo_dir, const char* fd_name) {
  const std::string info = read_small_file(fdinfo_dir, fd_name);
  const std::size_t at = info.find("flags:");
  if (at == std::string::npos) return false;
  // The number is octal: "0100002" ends in 2, which is O_RDWR, so the file counts as written.
  const long flags = std::strtol(info.c_str() + at + 6, nullptr, 8);
  return (flags & O_ACCMODE) != O_RDONLY;
}

void add_written_files(int pid_dir, std::set<HostFileId>& out) {
  Fd fds(openat(pid_dir, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fds) return;  // gone meanwhile, or not ours to see
  Fd fdinfo(openat(pid_dir, "fdinfo", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fdinfo) return;
  // fdopendir takes the descriptor over only when it succeeds; until then fds still closes it.
  DirPtr listing(fdopendir(fds.get()));
  if (!listing) return;
  const int fds_fd = fds.release();  // now owned by the listing
  while (const dirent* entry = readdir(listing.get())) {
    if (!all_digits(entry->d_name)) continue;
    struct stat st {};
    // Following the descriptor's link reaches the open file itself.
    if (fstatat(fds_fd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    if (written_through(fdinfo.get(), entry->d_name)) out.insert({uint64_t(st.st_dev), uint64_t(st.st_ino)});
  }
}

}  // namespace

void add_locked_files(std::string_view locks, int self, std::set<HostFileId>& out) {
  std::istringstream lines{std::string(locks)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    // "1: POSIX ADVISORY WRITE 1234 fe:01:5678 0 EOF"; a waiter has "->" after the number.
    if (words.size() < 6 || words[1] == "->") continue;
    const int pid = std::atoi(words[4].c_str());
    HostFileId id;
    if (pid != self && parse_lock_file(words[5], id)) out.insert(id);
  }
}

FilesInUse files_in_use_elsewhere() {
  FilesInUse in_use;
  Fd proc(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!proc) return in_use;
  const int self = int(getpid());
  add_locked_files(read_small_file(proc.get(), "locks"), self, in_use.locked);
  // The listing needs a descriptor of its own, since proc must stay open for the openat of each
  // process.
  Fd listing_fd(openat(proc.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DirPtr listing(listing_fd ? fdopendir(listing_fd.get()) : nullptr);
  if (!listing) return in_use;
  (void)listing_fd.release();  // now owned by the listing
  while (const dirent* entry = readdir(listing.get())) {
    if (!all_digits(entry->d_name) || std::atoi(entry->d_name) == self) continue;
    Fd pid_dir(openat(proc.get(), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A process that ended since the listing simply fails to open and is passed over.
    if (pid_dir) add_written_files(pid_dir.get(), in_use.open_for_writing);
  }
  return in_use;
}

}  // namespace velm::platform
