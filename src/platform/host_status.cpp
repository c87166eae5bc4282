// Host status of files and directories: what the host keeps of them beyond
// DOS (mode, modification time to the nanosecond, owner and group), read
// for the records and given back by a restore. Every change acts on the
// descriptor of the entry found, never on a name looked up again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/diskette_files.hpp"
#include "platform/dos.hpp"
#include "platform/dos_state.hpp"

namespace velm::platform {
namespace {

HostStatus status_of(const struct stat& st, bool owner_kept) {
  HostStatus status;
  status.mode = uint16_t(st.st_mode & 07777);
  status.mtime_ns = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  status.owner_kept = owner_kept;
  if (owner_kept) {
    status.uid = uint32_t(st.st_uid);
    status.gid = uint32_t(st.st_gid);
  }
  return status;
}

timespec timespec_of(int64_t ns) {
  int64_t seconds = ns / 1'000'000'000;
  int64_t rest = ns % 1'000'000'000;
  if (rest < 0) {  // before 1970: the fraction still counts forward
    rest += 1'000'000'000;
    --seconds;
  }
  return {time_t(seconds), long(rest)};
}

// Owner first, since giving one clears set-id bits; those come back only
// with the owner they belong to.
Outcome apply(int fd, const HostStatus& status, bool owners_kept) {
  const bool owner = status.owner_kept && owners_kept;
  if (owner && fd_chown(fd, uid_t(status.uid), gid_t(status.gid)) != 0) return from_errno(errno, true);
  const auto mode = mode_t(status.mode & (owner ? 07777 : 07777 & ~kSetIdBits));
  if (fd_chmod(fd, mode) != 0) return from_errno(errno, true);
  if (fd_set_mtime(fd, timespec_of(status.mtime_ns)) != 0) return from_errno(errno, true);
  return {};
}

// The directory a DOS path names, not followed as a link.
Outcome find_directory(Dos::State& s, const DosPath& p, HostEntry& e) {
  if (Outcome o = s.locate(p, e, O_PATH | O_NOFOLLOW); o.failed()) return o;
  if (!e.exists()) return {kErrPathNotFound};
  if (!S_ISDIR(e.st.st_mode)) return {kErrAccessDenied};
  return {};
}

}  // namespace

uint16_t Dos::host_status(Handle handle, HostStatus& out) {
  auto& s = *state_;
  out = {};
  OpenFile* f = s.file(handle);
  if (!f) return s.finish(kErrInvalidHandle);
  if (f->kind != OpenFile::Kind::file || f->fat) return s.finish(kErrInvalidFunction);
  struct stat st {};
  if (fstat(f->fd.get(), &st) != 0) return s.finish(from_errno(errno, false).error);
  out = status_of(st, s.owners_kept);
  return 0;
}

uint16_t Dos::directory_status(std::string_view directory, HostStatus& out) {
  auto& s = *state_;
  out = {};
  DosPath p;
  if (uint16_t e = s.parse(directory, PathUse::directory, p)) return s.finish(e);
  if (is_diskette(s, p.drive)) return s.finish(kErrInvalidFunction);
  return s.guarded(p.drive, Op::attributes, false, [&]() -> Outcome {
    HostEntry e;
    if (Outcome o = find_directory(s, p, e); o.failed()) return o;
    out = status_of(e.st, s.owners_kept);
    return {};
  });
}

uint16_t Dos::set_host_status(Handle handle, const HostStatus& status) {
  auto& s = *state_;
  OpenFile* f = s.file(handle);
  if (!f) return s.finish(kErrInvalidHandle);
  if (f->kind != OpenFile::Kind::file) return 0;
  return s.on_file(handle, Op::attributes, true, [&](OpenFile& f) -> Outcome {
    if (f.fat) return {};  // an image's FAT keeps the DOS date alone
    return apply(f.fd.get(), status, s.owners_kept);
  });
}

uint16_t Dos::set_directory_status(std::string_view directory, const HostStatus& status) {
  auto& s = *state_;
  DosPath p;
  if (uint16_t e = s.parse(directory, PathUse::directory, p)) return s.finish(e);
  if (is_diskette(s, p.drive)) return 0;
  return s.guarded(p.drive, Op::attributes, true, [&]() -> Outcome {
    HostEntry e;
    if (Outcome o = find_directory(s, p, e); o.failed()) return o;
    return apply(e.fd.get(), status, s.owners_kept);
  });
}

bool Dos::owners_kept() const { return state_->owners_kept; }

void Dos::set_owners_kept(bool on) { state_->owners_kept = on; }

}  // namespace velm::platform
