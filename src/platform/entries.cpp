// The host calls that make, remove and rename entries beneath a drive's
// root, in one place, so that what is kept about the drive (the space its
// files take, the listings of its directories, the directories held open)
// follows every one of them.
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <unistd.h>

#include <cerrno>

#include "platform/dos_state.hpp"

namespace velm::platform {
namespace {

std::string relative_of(const HostEntry& e, const std::string& name) {
  return join_host(e.dir_relative(), name);
}

}  // namespace

void Dos::State::made_entry(const HostEntry& e) { listings.added(e.dir.get(), e.host_name); }

Outcome Dos::State::remove_entry(int drive, const HostEntry& e) {
  const uint32_t cluster = simulated_cluster(drive);
  const uint64_t freed = cluster ? entry_space(e.dir.get(), e.host_name, cluster) : 0;
  if (unlinkat(e.dir.get(), e.host_name.c_str(), 0) != 0) return from_errno(errno, true);
  listings.removed(e.dir.get(), e.host_name);
  account(drive, -int64_t(freed));
  return {};
}

namespace {

// The kept figures of a rename from `from` to `to`, done.
void renamed(Dos::State& s, int drive, const HostEntry& from, const HostEntry& to) {
  s.let_go(drive, from.relative);
  s.let_go(drive, to.relative);
  s.listings.removed(from.dir.get(), from.host_name);
  s.listings.added(to.dir.get(), to.host_name);
}

}  // namespace

Outcome Dos::State::rename_entry(int drive, const HostEntry& from, const HostEntry& to) {
  int r =
      renameat2(from.dir.get(), from.host_name.c_str(), to.dir.get(), to.host_name.c_str(), RENAME_NOREPLACE);
  if (r != 0 && errno == EINVAL) {  // a file system that cannot promise no-replace: we looked just before
    r = renameat(from.dir.get(), from.host_name.c_str(), to.dir.get(), to.host_name.c_str());
  }
  if (r != 0) {
    Outcome o = from_errno(errno, true);
    return o.error == kErrFileExists ? Outcome{kErrAccessDenied} : o;
  }
  renamed(*this, drive, from, to);  // the same clusters under another name
  return {};
}

Outcome Dos::State::replace_entry(int drive, const HostEntry& from, const HostEntry& to) {
  const uint32_t cluster = simulated_cluster(drive);
  const uint64_t freed = cluster && to.exists() ? entry_space(to.dir.get(), to.host_name, cluster) : 0;
  if (renameat(from.dir.get(), from.host_name.c_str(), to.dir.get(), to.host_name.c_str()) != 0)
    return from_errno(errno, true);
  renamed(*this, drive, from, to);
  account(drive, -int64_t(freed));
  return sync_directory(to.dir.get());
}

Outcome Dos::State::rename_in_place(int drive, const HostEntry& e, const std::string& from,
                                    const std::string& to) {
  if (renameat2(e.dir.get(), from.c_str(), e.dir.get(), to.c_str(), RENAME_NOREPLACE) != 0) {
    return errno == EEXIST ? Outcome{kErrFileExists} : from_errno(errno, true);
  }
  let_go(drive, relative_of(e, from));
  listings.removed(e.dir.get(), from);
  listings.added(e.dir.get(), to);
  return {};
}

Outcome Dos::State::make_directory_entry(int drive, const HostEntry& e, const std::string& name) {
  if (mkdirat(e.dir.get(), name.c_str(), 0777) != 0) return from_errno(errno, true);
  listings.added(e.dir.get(), name);
  account(drive, int64_t(simulated_cluster(drive)));
  return {};
}

Outcome Dos::State::remove_directory_entry(int drive, const HostEntry& e, const std::string& name) {
  if (unlinkat(e.dir.get(), name.c_str(), AT_REMOVEDIR) != 0) return from_errno(errno, true);
  let_go(drive, relative_of(e, name));
  listings.removed(e.dir.get(), name);
  account(drive, -int64_t(simulated_cluster(drive)));
  return {};
}

}  // namespace velm::platform
