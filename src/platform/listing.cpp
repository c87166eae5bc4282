#include "platform/listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <set>

#include "platform/host.hpp"
#include "platform/names.hpp"

namespace velm::platform {
namespace {

constexpr std::size_t kCacheSlots = 32;
// Directory times move in coarse steps; a listing taken within this time of
// the directory's last change may miss a change made in the same step.
constexpr int64_t kSettleNs = 1'000'000'000;

int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool read_names(int dir, std::vector<std::string>& names) {
  int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd < 0 ? nullptr : fdopendir(fd);
  if (!d) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  int saved = errno;
  closedir(d);
  errno = saved;
  return true;
}

}  // namespace

const DirEntry* DirListing::find(std::string_view dos_name) const {
  auto it = std::lower_bound(entries.begin(), entries.end(), dos_name,
                             [](const DirEntry& e, std::string_view n) { return e.dos < n; });
  if (it != entries.end() && it->dos == dos_name) return &*it;
  // A mixed-case 8.3 name shows under an alias only while a name differing
  // in case only is beside it; once that one is gone, the alias it was
  // given (and archived, listed or remembered under) still reaches it.
  for (const DirEntry& e : entries)
    if (e.dos != e.host && plain_dos_name(e.host) && alias_for(e.host) == dos_name) return &e;
  return nullptr;
}

DirListing DirListing::build(std::vector<std::string> host_names) {
  std::sort(host_names.begin(), host_names.end());
  std::map<std::string, std::vector<std::string>> plain;  // DOS name -> host names showing as it
  std::vector<std::string> aliased;
  for (auto& host : host_names) {
    if (auto dos = plain_dos_name(host)) {
      plain[*dos].push_back(std::move(host));
    } else {
      aliased.push_back(std::move(host));
    }
  }
  DirListing out;
  std::set<std::string> taken;
  for (auto& [dos, hosts] : plain) {
    auto exact = std::find(hosts.begin(), hosts.end(), dos);
    auto holder = exact != hosts.end() ? exact : hosts.begin();  // hosts are in byte order
    out.entries.push_back({dos, *holder});
    taken.insert(dos);
    for (auto it = hosts.begin(); it != hosts.end(); ++it) {
      if (it != holder) aliased.push_back(*it);
    }
  }
  std::sort(aliased.begin(), aliased.end());
  for (const auto& host : aliased) {
    unsigned salt = 0;
    std::string alias = alias_for(host, salt);
    while (taken.count(alias)) alias = alias_for(host, ++salt);
    taken.insert(alias);
    out.entries.push_back({alias, host});
  }
  std::sort(out.entries.begin(), out.entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.dos < b.dos; });
  return out;
}

std::shared_ptr<const DirListing> ListingCache::get(int dir) {
  struct stat st {};
  if (fstat(dir, &st) != 0) return nullptr;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return nullptr;
  }
  int64_t mtime = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& s = slots_[i];
    if (s.device == st.st_dev && s.inode == st.st_ino && s.mtime_ns == mtime) {
      std::rotate(slots_.begin(), slots_.begin() + i, slots_.begin() + i + 1);
      return slots_.front().listing;
    }
  }
  std::vector<std::string> names;
  if (!read_names(dir, names)) return nullptr;
  auto listing = std::make_shared<const DirListing>(DirListing::build(std::move(names)));
  std::erase_if(slots_, [&](const Slot& s) { return s.device == st.st_dev && s.inode == st.st_ino; });
  if (now_ns() - mtime > kSettleNs) {
    slots_.insert(slots_.begin(), Slot{st.st_dev, st.st_ino, mtime, listing});
    if (slots_.size() > kCacheSlots) slots_.pop_back();
  }
  return listing;
}

std::string dos_directory_of(const std::filesystem::path& root, const std::filesystem::path& dir) {
  std::error_code ec;
  auto relative = std::filesystem::relative(dir, root, ec);
  if (ec || relative.empty() || *relative.begin() == "..") return {};
  ListingCache cache;
  std::string out;
  std::filesystem::path host = root;
  for (const auto& part : relative) {
    if (part == ".") continue;
    Fd fd(open(host.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    auto listing = fd ? cache.get(fd.get()) : nullptr;
    if (!listing) break;
    auto it = std::find_if(listing->entries.begin(), listing->entries.end(),
                           [&](const DirEntry& e) { return e.host == part.string(); });
    if (it == listing->entries.end()) break;
    std::string next = out.empty() ? it->dos : out + '\\' + it->dos;
    if (next.size() > 63) break;
    out = next;
    host /= part;
  }
  return out;
}

}  // namespace velm::platform
