// Drives and directories: current drive and directory, making and removing
// directories, disk space.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/diskette_files.hpp"
#include "platform/dos.hpp"
#include "platform/dos_state.hpp"
#include "platform/names.hpp"

namespace velm::platform {

// An unknown drive leaves the current one in place, and the count is answered either way. It is
// the position of the last letter listed, not the number of drives: a last letter of H gives 8, C
// gives the floor of 5.
int Dos::set_current_drive(int drive) {
  auto& s = *state_;
  if (s.drives.find(drive)) s.current_drive = drive;
  auto letters = s.drives.letters();
  return std::max(5, letters.empty() ? 0 : letters.back() - 'A' + 1);
}

uint16_t Dos::get_current_directory(int drive, std::string& out) {
  auto& s = *state_;
  // 0 asks for the current drive; 1 and up are one above the internal index.
  int d = drive == 0 ? s.current_drive : drive - 1;
  if (!s.drives.find(d)) return s.finish(kErrInvalidDrive);
  out = join_dos(s.current_directory(d));
  return 0;
}

// The target is checked first, so a refused change leaves the drive's current directory as it was.
uint16_t Dos::change_directory(std::string_view path) {
  auto& s = *state_;
  DosPath p;
  if (uint16_t e = s.parse(path, PathUse::directory, p)) return s.finish(e);
  if (p.directory_text().size() > kMaxDirectory) return s.finish(kErrPathNotFound);
  return s.guarded(p.drive, Op::chdir, false, [&]() -> Outcome {
    if (is_diskette(s, p.drive)) {
      bool directory = false;
      if (Outcome o = fat_is_directory(s, p, directory); o.failed()) return o;
      if (!directory) return {kErrPathNotFound};
    } else {
      HostEntry e;
      // A refusal on the way is told as a path not found; other failures pass through unchanged.
      if (Outcome o = s.locate(p, e); o.failed())
        return o.error == kErrAccessDenied ? Outcome{kErrPathNotFound} : o;
      if (!e.exists() || !S_ISDIR(e.st.st_mode)) return {kErrPathNotFound};
    }
    s.current_directory(p.drive);
    s.cwd[p.drive] = p.parts;
    return {};
  });
}

// The root and any name already taken, by a file or a directory, are answered with access denied.
uint16_t Dos::make_directory(std::string_view path) {
  auto& s = *state_;
  DosPath p;
  if (uint16_t e = s.parse(path, PathUse::directory, p)) return s.finish(e);
  if (p.parts.empty()) return s.finish(kErrAccessDenied);
  if (p.directory_text().size() > kMaxDirectory) return s.finish(kErrPathNotFound);
  return s.guarded(p.drive, Op::mkdir, true, [&]() -> Outcome {
    if (is_diskette(s, p.drive)) return fat_make_directory(s, p);
    HostEntry e;
    if (Outcome o = s.locate(p, e); o.failed()) return o;
    if (e.exists()) return {kErrAccessDenied};
    if (uint32_t cluster = s.simulated_cluster(p.drive)) {
      uint64_t used = 0;
      if (Outcome o = s.used_bytes(p.drive, used); o.failed()) return o;
      // A new directory is charged one cluster, against the capacity rounded down to whole
      // clusters. With 1,000,000 bytes and clusters of 4096 the limit is 999,424, so the directory
      // fits while at most 995,328 are used.
      if (used + cluster > s.drives.find(p.drive)->capacity / cluster * cluster) return {kErrAccessDenied};
    }
    Outcome o = s.make_directory_entry(p.drive, e, e.host_name);
    // The name may be taken between the check above and the creation; the answer is then the same
    // as for one found there.
    return o.error == kErrFileExists ? Outcome{kErrAccessDenied} : o;
  });
}

uint16_t Dos::remove_directory(std::string_view path) {
  auto& s = *state_;
  DosPath p;
  if (uint16_t e = s.parse(path, PathUse::directory, p)) return s.finish(e);
  if (p.parts.empty()) return s.finish(kErrAccessDenied);
  const auto& current = s.current_directory(p.drive);
  // Refuses the drive's current directory and any parent of it: with A\B\C current, A\B is
  // refused. Whole parts are compared, so A\BC does not stand in the way of A\B. The size test
  // keeps equal from reading past the end of current.
  if (current.size() >= p.parts.size() && std::equal(p.parts.begin(), p.parts.end(), current.begin())) {
    return s.finish(kErrCurrentDirectory);
  }
  return s.guarded(p.drive, Op::rmdir, true, [&]() -> Outcome {
    if (is_diskette(s, p.drive)) return fat_remove_directory(s, p);
    HostEntry e;
    if (Outcome o = s.locate(p, e); o.failed()) return o;
    if (!e.exists() || !S_ISDIR(e.st.st_mode)) return {kErrPathNotFound};
    Outcome o = s.remove_directory_entry(p.drive, e, e.host_name);
    // Critical failures keep their own error.
    return o.failed() && !o.critical ? Outcome{kErrAccessDenied} : o;  // not empty, busy, refused: DOS says 5
  });
}

uint16_t Dos::disk_free(int drive, DiskFree& out) {
  auto& s = *state_;
  int d = drive == 0 ? s.current_drive : drive - 1;
  if (!s.drives.find(d)) return s.finish(kErrInvalidDrive);
  return s.guarded(d, Op::free_space, false, [&]() -> Outcome {
    if (is_diskette(s, d)) return fat_disk_free(s, d, out);
    const HostRoot* root = nullptr;
    if (Outcome o = s.root_of(d, root); o.failed()) return o;
    const DriveSpec* spec = s.drives.find(d);
    constexpr uint32_t kSector = 512;
    if (spec->capacity) {
      uint32_t cluster = s.cluster_size(*spec);
      uint64_t total = spec->capacity / cluster;
      uint64_t used = 0;
      if (Outcome o = s.used_bytes(d, used); o.failed()) return o;
      // Rounds down to whole clusters. With a total of 244 and 409,600 bytes used in clusters of
      // 4096, 144 are free; use beyond the capacity shows as 0 free, not as a wrapped number.
      used /= cluster;
      out = {cluster / kSector, kSector, uint32_t(total > used ? total - used : 0), uint32_t(total)};
      return {};
    }
    struct statvfs vfs {};
    if (fstatvfs(root->fd.get(), &vfs) != 0) return from_errno(errno, false);
    // Block counts are in units of f_frsize; f_bsize serves when that is 0.
    uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    uint64_t total = uint64_t(vfs.f_blocks) * unit;
    // f_bavail leaves out the blocks reserved for privileged users.
    uint64_t free = uint64_t(vfs.f_bavail) * unit;
    // The cluster doubles until the total fits 32 bits: 32 TiB in units of 4096 is 2^33 clusters,
    // so it grows to 16384, giving 2^31. Free space is divided by the same cluster.
    uint64_t cluster = std::max<uint64_t>(unit, kSector);
    while (total / cluster > 0xFFFFFFFFull) cluster *= 2;
    out = {uint32_t(cluster / kSector), kSector, uint32_t(free / cluster), uint32_t(total / cluster)};
    return {};
  });
}

void Dos::disk_reset() {
  auto& s = *state_;
  for (auto& [handle, f] : s.files) {
    if (f.fd) fdatasync(f.fd.get());
  }
  for (auto& diskette : s.diskettes) {
    if (diskette && diskette->device.loaded()) diskette->device.sync();
  }
  for (auto& diskette : s.diskettes) {
    if (diskette) diskette->device.sync();  // what was written is on the image
  }
  s.listings.clear();
}

}  // namespace velm::platform
