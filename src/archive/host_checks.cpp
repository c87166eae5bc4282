#include "archive/host_checks.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>

#include "archive/process_record.hpp"
#include "frame/log.hpp"
#include "frame/program.hpp"
#include "store/index_strings.hpp"

namespace velm::archive {

namespace {

namespace fs = std::filesystem;

// Kernel file systems: nothing in them is the user's to archive, and /proc
// alone holds more links back into the tree than any walk should meet.
constexpr std::array<long, 17> kKernelFileSystems = {PROC_SUPER_MAGIC,
                                                     SYSFS_MAGIC,
                                                     DEVPTS_SUPER_MAGIC,
                                                     CGROUP_SUPER_MAGIC,
                                                     CGROUP2_SUPER_MAGIC,
                                                     DEBUGFS_MAGIC,
                                                     TRACEFS_MAGIC,
                                                     SECURITYFS_MAGIC,
                                                     PSTOREFS_MAGIC,
                                                     BPF_FS_MAGIC,
                                                     0x62656570 /* configfs */,
                                                     0x65735543 /* fusectl */,
                                                     0x19800202 /* mqueue */,
                                                     HUGETLBFS_MAGIC,
                                                     EFIVARFS_MAGIC,
                                                     BINFMTFS_MAGIC,
                                                     SELINUX_MAGIC};

bool kernel_file_system(const fs::path& host) {
  struct statfs about {};
  if (statfs(host.c_str(), &about) != 0) return false;
  return std::find(kKernelFileSystems.begin(), kKernelFileSystems.end(), long(about.f_type)) !=
         kKernelFileSystems.end();
}

std::string dos_error_text(Program& program) { return platform::error_text(program.dos.last_error()); }

}  // namespace

HostChecks::HostChecks(Program& program) : program_(program), in_use_(platform::files_in_use_elsewhere()) {
  protect(program.files.directory);
  const store::AOPTREC& options = program.options;
  auto& drives = program.dos.drives();
  // A removable archive drive is covered by its medium below; asking it
  // for a path would wait for a medium that need not be there.
  const platform::DriveSpec* archive_drive = drives.find((options.arcdrive & ~0x20) - 'A');
  if (archive_drive && archive_drive->kind == platform::DriveKind::fixed)
    protect(std::string{options.arcdrive, ':'} + store::fixed_text(options.arcpath));
  for (char letter : drives.letters()) {
    const platform::DriveSpec* spec = drives.find(letter - 'A');
    struct stat st {};
    if (spec && spec->shelf && ::stat(spec->shelf->c_str(), &st) == 0) own_.insert({st.st_dev, st.st_ino});
    const auto medium = drives.medium(letter);
    if (spec && spec->kind == platform::DriveKind::removable && medium && ::stat(medium->c_str(), &st) == 0)
      own_.insert({st.st_dev, st.st_ino});
  }
}

void HostChecks::protect(const std::string& dos_path) {
  fs::path host;
  struct stat st {};
  if (dos_path.size() < 2 || program_.dos.host_path(dos_path, host) != 0) return;
  if (::stat(host.c_str(), &st) == 0) own_.insert({st.st_dev, st.st_ino});
}

bool HostChecks::own_place(uint64_t device, uint64_t inode) const { return own_.count({device, inode}) != 0; }

// A place below one of ours is as much ours as the place itself.
bool HostChecks::inside_own_place(const fs::path& host) const {
  for (fs::path up = host;; up = up.parent_path()) {
    struct stat above {};
    if (::stat(up.c_str(), &above) == 0 && own_place(above.st_dev, above.st_ino)) return true;
    if (up == up.parent_path()) return false;
  }
}

std::string HostChecks::directory_refusal(const std::string& dos_path) const {
  fs::path host;
  if (program_.dos.host_path(dos_path, host) != 0) return dos_error_text(program_);
  struct stat st {};
  if (::lstat(host.c_str(), &st) != 0) return "Path not found";
  if (S_ISLNK(st.st_mode)) return kLinkRefusal;
  if (::stat(host.c_str(), &st) != 0) return "Path not found";
  if (inside_own_place(host)) return kOwnPlaceRefusal;
  if (kernel_file_system(host)) return kKernelRefusal;
  last_directory_ = dos_path;
  if (!last_directory_.ends_with('\\')) last_directory_ += '\\';
  last_directory_host_ = host;
  return {};
}

// A name of the directory checked last is found beside it without walking
// down the drive again: a host name that is an 8.3 name shows as itself, so
// a host entry spelled as the DOS name is the file. An alias, or a host
// name in another case, is looked up through the drive. The entry's own
// status (no link followed) is read on the way; `found` says whether it has
// one.
bool HostChecks::host_file(const std::string& dos_path, fs::path& host, struct stat& st, bool& found) const {
  const std::size_t cut = dos_path.rfind('\\');
  if (cut != std::string::npos && !last_directory_.empty() && cut + 1 == last_directory_.size() &&
      dos_path.compare(0, cut + 1, last_directory_) == 0) {
    host = last_directory_host_ / dos_path.substr(cut + 1);
    found = ::lstat(host.c_str(), &st) == 0;
    if (found) return true;
  }
  if (program_.dos.host_path(dos_path, host) != 0) return false;
  found = ::lstat(host.c_str(), &st) == 0;
  return true;
}

std::string HostChecks::file_refusal(const std::string& dos_path, uint32_t fsize) const {
  if (dos_path.size() >= kProcessNameSize) return "Name too long";
  fs::path host;
  struct stat st {};
  bool found = false;
  if (!host_file(dos_path, host, st, found)) return dos_error_text(program_);
  if (!found) return "File not found";
  if (S_ISLNK(st.st_mode)) return kLinkRefusal;
  if (fsize > kLargestFile || uint64_t(st.st_size) > kLargestFile) return "File of 2 GiB or more";
  if (st.st_nlink > 1) return "File has other names (hard links)";
  // A browser can list the data directory itself (the root of its drive,
  // say), which no walk enters; the directory checked last is known not ours.
  if (host.parent_path() != last_directory_host_ && inside_own_place(host.parent_path()))
    return kOwnPlaceRefusal;
  const platform::HostFileId id{uint64_t(st.st_dev), uint64_t(st.st_ino)};
  if (in_use_.locked.count(id)) return "Locked by another process";
  if (in_use_.open_for_writing.count(id)) return "Open for writing by another process";
  // Asked of the name just resolved rather than by opening it through the
  // drive again: a second walk down the path for every file chosen costs
  // more than the whole check.
  if (faccessat(AT_FDCWD, host.c_str(), R_OK, AT_EACCESS) != 0)
    return platform::error_text(errno == ENOENT ? platform::kErrFileNotFound : platform::kErrAccessDenied);
  return {};
}

bool quiet_refusal(const std::string& reason) {
  return reason == kLinkRefusal || reason == kOwnPlaceRefusal || reason == kKernelRefusal;
}

void log_skipped(Program& program, const std::string& dos_path, const std::string& reason) {
  if (quiet_refusal(reason)) return;
  log_write(program, kLogEntry, "SELECT:SKIPPED %s %s\n", dos_path.c_str(), reason.c_str());
}

}  // namespace velm::archive
