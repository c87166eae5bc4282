// The host calls that make, remove and rename entries beneath a drive's
// root, in one place, so that what is kept about the drive (the space its
// files take) follows every one of them.
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <unistd.h>

#include <cerrno>

#include "platform/dos_state.hpp"

namespace velm::platform {

Outcome Dos::State::remove_entry(int drive, int dir, const std::string& name) {
  const uint32_t cluster = simulated_cluster(drive);
  const uint64_t freed = cluster ? entry_space(dir, name, cluster) : 0;
  if (unlinkat(dir, name.c_str(), 0) != 0) return from_errno(errno, true);
  account(drive, -int64_t(freed));
  return {};
}

Outcome Dos::State::rename_entry(int drive, const HostEntry& from, const HostEntry& to) {
  (void)drive;  // the same clusters under another name
  int r =
      renameat2(from.dir.get(), from.host_name.c_str(), to.dir.get(), to.host_name.c_str(), RENAME_NOREPLACE);
  if (r != 0 && errno == EINVAL) {  // a file system that cannot promise no-replace: we looked just before
    r = renameat(from.dir.get(), from.host_name.c_str(), to.dir.get(), to.host_name.c_str());
  }
  if (r != 0) {
    Outcome o = from_errno(errno, true);
    return o.error == kErrFileExists ? Outcome{kErrAccessDenied} : o;
  }
  return {};
}

Outcome Dos::State::replace_entry(int drive, const HostEntry& from, const HostEntry& to) {
  const uint32_t cluster = simulated_cluster(drive);
  const uint64_t freed = cluster && to.exists() ? entry_space(to.dir.get(), to.host_name, cluster) : 0;
  if (renameat(from.dir.get(), from.host_name.c_str(), to.dir.get(), to.host_name.c_str()) != 0)
    return from_errno(errno, true);
  account(drive, -int64_t(freed));
  return sync_directory(to.dir.get());
}

Outcome Dos::State::make_directory_entry(int drive, int dir, const std::string& name) {
  if (mkdirat(dir, name.c_str(), 0777) != 0) return from_errno(errno, true);
  account(drive, int64_t(simulated_cluster(drive)));
  return {};
}

Outcome Dos::State::remove_directory_entry(int drive, int dir, const std::string& name) {
  if (unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) return from_errno(errno, true);
  account(drive, -int64_t(simulated_cluster(drive)));
  return {};
}

}  // namespace velm::platform
