// The space a drive with a simulated capacity has used: its tree walked
// once when the drive or its medium is mounted, then kept up to date by
// every DOS call that makes, grows, cuts or removes an entry, so that a
// free-space figure costs no host I/O. A change made on the host outside
// the program is seen at the next mount.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/dos_state.hpp"

namespace velm::platform {
namespace {

// As on FAT: every file takes whole clusters, every directory but the root
// one cluster; links are not followed. The directories still to read are
// kept as paths beneath the root and opened one at a time, so that a deep
// or wide tree costs neither stack nor a descriptor per level.
uint64_t walk_used(const HostRoot& root, uint32_t cluster, uint64_t& reads) {
  uint64_t used = 0;
  std::vector<std::string> todo{std::string()};
  while (!todo.empty()) {
    const std::string relative = std::move(todo.back());
    todo.pop_back();
    Fd fd = open_directory_beneath(root, relative);
    DIR* d = fd ? fdopendir(fd.get()) : nullptr;
    if (!d) continue;
    fd.release();
    ++reads;
    while (dirent* e = readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      if (e->d_type == DT_DIR) {
        used += cluster;
        todo.push_back(join_host(relative, name));
        continue;
      }
      if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
      struct stat st {};
      if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        used += cluster;
        todo.push_back(join_host(relative, name));
      } else if (S_ISREG(st.st_mode)) {
        used += in_clusters(uint64_t(st.st_size), cluster);
      }
    }
    closedir(d);
  }
  return used;
}

}  // namespace

uint64_t entry_space(int dir, const std::string& name, uint32_t cluster) {
  struct stat st {};
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  if (S_ISDIR(st.st_mode)) return cluster;
  return S_ISREG(st.st_mode) ? in_clusters(uint64_t(st.st_size), cluster) : 0;
}

uint32_t Dos::State::cluster_size(const DriveSpec& spec) const {
  return spec.cluster_size ? spec.cluster_size : 2048;
}

uint32_t Dos::State::simulated_cluster(int drive) const {
  const DriveSpec* spec = drives.find(drive);
  return spec && spec->capacity ? cluster_size(*spec) : 0;
}

Outcome Dos::State::used_bytes(int drive, uint64_t& used) {
  const HostRoot* root = nullptr;
  if (Outcome o = root_of(drive, root); o.failed()) return o;
  HeldRoot& held = roots[drive];
  if (!held.used || held.streamed) held.used = walk_used(*root, simulated_cluster(drive), space_walk_reads);
  used = *held.used;
  return {};
}

void Dos::State::account(int drive, int64_t delta) {
  std::optional<uint64_t>& used = roots[drive].used;
  if (!used || !simulated_cluster(drive)) return;  // walked when first wanted: the walk sees the change
  used = delta < 0 && uint64_t(-delta) > *used ? 0 : *used + uint64_t(delta);
}

void Dos::State::forget_used() {
  for (HeldRoot& held : roots) held.used.reset();
}

Outcome Dos::State::largest_size(int drive, uint64_t size, uint64_t& limit) {
  const DriveSpec& spec = *drives.find(drive);
  uint64_t used = 0;
  if (Outcome o = used_bytes(drive, used); o.failed()) return o;
  const uint32_t cluster = cluster_size(spec);
  const uint64_t total = spec.capacity / cluster * cluster;
  const uint64_t room = total > used ? total - used : 0;
  limit = in_clusters(size, cluster) + room;
  return {};
}

}  // namespace velm::platform
