/*
 * Gives the host names of a directory the DOS names they show under, and remembers the result per
 * directory. A build settles names that are already plain DOS names before it hands out aliases,
 * then sorts the entries by DOS name, the order the binary searches rely on. The cache hands out
 * shared listings, keyed by device and inode, and reads a directory again when its times moved or
 * were too fresh to trust. After a change of the program's own, the cached listing is edited in
 * place where that is possible and dropped where it is not.
 */
#include "platform/listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <unordered_set>

#include "platform/host.hpp"
#include "platform/names.hpp"

namespace velm::platform {
namespace {

// Directories remembered at once; when one more comes in, the slot at the back, longest without a
// get, goes.
constexpr std::size_t kCacheSlots = 32;

int64_t now_ns() {
  timespec ts{};
  // The wall clock, since the result is compared with file times.
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int64_t ns_of(const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// How long after a change the directory's time may still read the same
// after another one. File times come from a clock that moves in ticks of a
// few milliseconds; a file system that keeps whole seconds (or FAT's two)
// shows no nanoseconds at all.
int64_t time_step_ns(const struct stat& st) { return st.st_mtim.tv_nsec == 0 ? 2'000'000'000 : 100'000'000; }

// The alias space a host name's aliases fall into: all but the hash.
std::string alias_space(const std::string& alias) {
  // The tilde and the four characters after it are cut out: AB~12CD.TXT gives AB.TXT.
  auto tilde = alias.find('~');
  return alias.substr(0, tilde) + alias.substr(tilde + 5);
}

bool read_names(int dir, std::vector<std::string>& names) {
  // Opening "." anew gives a readable descriptor even where dir was opened with O_PATH, and a read
  // position of its own.
  int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd < 0 ? nullptr : fdopendir(fd);
  if (!d) {
    // Once fdopendir succeeds the stream owns fd and closedir closes it; only on failure is it
    // still ours to close.
    if (fd >= 0) ::close(fd);
    return false;
  }
  // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
  // them apart.
  errno = 0;
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // Saved because closedir may overwrite it, and callers of the cache find the reason in errno.
  int failed = errno;
  closedir(d);
  errno = failed;
  return failed == 0;
}

// The first free alias of `host` after the one it would have, or none when
// every try is taken.
std::string moved_alias(const std::string& host, const std::string& alias,
                        const std::unordered_set<std::string>& taken, std::unordered_set<std::string>& full) {
  std::string space = alias_space(alias);
  if (full.count(space)) return {};
  for (unsigned salt = 1; salt < kAliasTries; ++salt) {
    std::string moved = alias_for(host, salt);
    if (!taken.count(moved)) return moved;
  }
  full.insert(space);
  return {};
}

}  // namespace

// A name an entry holds now wins over a former alias, so the second search runs only when the
// first finds nothing. A former alias leads to the DOS name its file has now, which is then looked
// up among the entries.
const DirEntry* DirListing::find(std::string_view dos_name) const {
  auto it = std::lower_bound(entries.begin(), entries.end(), dos_name,
                             [](const DirEntry& e, std::string_view n) { return e.dos < n; });
  if (it != entries.end() && it->dos == dos_name) return &*it;
  auto former = std::lower_bound(case_aliases.begin(), case_aliases.end(), dos_name,
                                 [](const auto& a, std::string_view n) { return a.first < n; });
  if (former == case_aliases.end() || former->first != dos_name) return nullptr;
  auto held = std::lower_bound(entries.begin(), entries.end(), former->second,
                               [](const DirEntry& e, std::string_view n) { return e.dos < n; });
  return held != entries.end() && held->dos == former->second ? &*held : nullptr;
}

DirListing DirListing::build(std::vector<std::string> host_names) {
  // Sorted first, so the outcome depends on the names alone and not on the order the host lists
  // them in.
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
  out.entries.reserve(host_names.size());
  std::unordered_set<std::string> taken;
  taken.reserve(host_names.size());
  // Plain names are all placed before any alias is given, so an alias never takes a name that a
  // plain one shows as.
  for (auto& [dos, hosts] : plain) {
    // The name spelled exactly as in DOS holds it, else the first in byte order. With Readme and
    // readme but no README, Readme shows as README and readme goes on to get an alias.
    auto exact = std::find(hosts.begin(), hosts.end(), dos);
    auto holder = exact != hosts.end() ? exact : hosts.begin();  // hosts are in byte order
    out.entries.push_back({dos, *holder});
    taken.insert(dos);
    for (auto it = hosts.begin(); it != hosts.end(); ++it) {
      if (it != holder) aliased.push_back(*it);
    }
  }
  // The twins in case were appended out of order; sorting again fixes who gets an alias first when
  // two collide.
  std::sort(aliased.begin(), aliased.end());
  std::unordered_set<std::string> full;  // alias spaces a search gave up in: the names after it would too
  for (auto& host : aliased) {
    std::string alias = alias_for(host);
    if (taken.count(alias)) alias = moved_alias(host, alias, taken, full);
    // No alias was free: the file has no DOS name in this listing and is only recorded as left
    // out.
    if (alias.empty()) {
      out.left_out.push_back(std::move(host));
      continue;
    }
    taken.insert(alias);
    out.entries.push_back({std::move(alias), std::move(host)});
  }
  std::sort(out.entries.begin(), out.entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.dos < b.dos; });
  // A name that is plain but for its case is also found by the alias computed from it, whichever
  // DOS name it ended up with.
  for (const DirEntry& e : out.entries) {
    if (e.dos != e.host && plain_dos_name(e.host)) out.case_aliases.emplace_back(alias_for(e.host), e.dos);
  }
  std::sort(out.case_aliases.begin(), out.case_aliases.end());
  return out;
}

namespace {

auto by_dos(std::vector<DirEntry>& entries, std::string_view dos) {
  return std::lower_bound(entries.begin(), entries.end(), dos,
                          [](const DirEntry& e, std::string_view n) { return e.dos < n; });
}

bool taken(std::vector<DirEntry>& entries, const std::string& dos) {
  auto it = by_dos(entries, dos);
  return it != entries.end() && it->dos == dos;
}

}  // namespace

// False means the listing can't take the name by an edit; it is then unchanged, and the caller
// must drop it for a fresh build.
bool DirListing::add(const std::string& host) {
  if (!left_out.empty()) return false;
  auto plain = plain_dos_name(host);
  std::string dos = plain ? *plain : alias_for(host);
  // A plain name beside its twin in case: built afresh, the upper-case one
  // would hold the plain name.
  if (plain && taken(entries, dos)) return false;
  // Only names that need an alias get into this loop, as a taken plain name has already returned.
  for (unsigned salt = 1; taken(entries, dos); ++salt) {
    if (salt == kAliasTries) return false;
    dos = alias_for(host, salt);
  }
  if (plain && dos != host) {
    std::pair<std::string, std::string> former{alias_for(host), dos};
    case_aliases.insert(std::upper_bound(case_aliases.begin(), case_aliases.end(), former),
                        std::move(former));
  }
  // The place is found before dos is moved from; within the insert call the search could see an
  // emptied string.
  const auto at = by_dos(entries, dos);
  entries.insert(at, DirEntry{std::move(dos), host});
  return true;
}

// False again means unchanged and to be built afresh. A name not listed counts as removed.
bool DirListing::remove(const std::string& host) {
  // With names left out, the one going might free an alias for one of them, which only a build can
  // decide.
  if (!left_out.empty()) return false;
  auto it = std::find_if(entries.begin(), entries.end(), [&](const DirEntry& e) { return e.host == host; });
  if (it == entries.end()) return true;
  if (auto plain = plain_dos_name(host); plain && it->dos == *plain) {
    // Its twins in case could take the plain name now.
    for (const DirEntry& e : entries) {
      if (&e != &*it && e.host != host && plain_dos_name(e.host) == plain) return false;
    }
  }
  // Must come before the erase, which ends the life of the entry that it points to.
  std::erase_if(case_aliases, [&](const auto& a) { return a.second == it->dos; });
  entries.erase(it);
  return true;
}

// Returns null with errno set when the directory can't be examined or read. A listing handed out
// stays valid for its holder after its slot is dropped or edited.
std::shared_ptr<const DirListing> ListingCache::get(int dir) {
  struct stat st {};
  if (fstat(dir, &st) != 0) return nullptr;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return nullptr;
  }
  const int64_t mtime = ns_of(st.st_mtim), ctime = ns_of(st.st_ctim);
  auto it = std::find_if(slots_.begin(), slots_.end(),
                         [&](const Slot& s) { return s.device == st.st_dev && s.inode == st.st_ino; });
  // Moves the slot found to the front and keeps the order of the rest: A B C with C found becomes
  // C A B.
  if (it != slots_.end()) std::rotate(slots_.begin(), it, it + 1);
  Slot* slot = it != slots_.end() ? &slots_.front() : nullptr;
  // Equal times are not enough. If the names were read 50 ms after a change, within the 100 ms
  // step, a second change could show the same time, so an unsettled slot is read again.
  if (slot && slot->settled && slot->mtime_ns == mtime && slot->ctime_ns == ctime) return slot->listing;
  // Read before the names are: a change made while reading moves the times.
  const bool settled = now_ns() - mtime > time_step_ns(st);
  std::vector<std::string> names;
  ++reads_;
  if (!read_names(dir, names)) return nullptr;
  std::sort(names.begin(), names.end());
  if (!slot) {
    slots_.insert(slots_.begin(), Slot{st.st_dev, st.st_ino});
    if (slots_.size() > kCacheSlots) slots_.pop_back();
    slot = &slots_.front();
  }
  // New times with the same names, or a reread of an unsettled slot, keep the listing already
  // built; only the times are refreshed.
  if (!slot->listing || names != slot->names) {
    if (slot->listing) ++rebuilds_;
    slot->listing = std::make_shared<DirListing>(DirListing::build(names));
    slot->names = std::move(names);
    ++builds_;
  }
  slot->mtime_ns = mtime;
  slot->ctime_ns = ctime;
  slot->settled = settled;
  return slot->listing;
}

// To be called after the change is made, since the times taken here are stored as those the
// listing matches. A directory not in the cache needs nothing.
void ListingCache::changed(int dir, const std::string& host, bool added) {
  struct stat st {};
  if (fstat(dir, &st) != 0) return;
  auto it = std::find_if(slots_.begin(), slots_.end(),
                         [&](const Slot& s) { return s.device == st.st_dev && s.inode == st.st_ino; });
  if (it == slots_.end() || !it->listing) return;
  // A listing still in someone's hands stays as it was given.
  if (it->listing.use_count() > 1) it->listing = std::make_shared<DirListing>(*it->listing);
  auto at = std::lower_bound(it->names.begin(), it->names.end(), host);
  const bool present = at != it->names.end() && *at == host;
  // A name already in the wanted state leaves the listing alone; otherwise the edit may refuse,
  // and the slot is dropped so that the next get reads the directory.
  const bool kept = added ? present || it->listing->add(host) : !present || it->listing->remove(host);
  if (!kept) {
    ++rebuilds_;
    slots_.erase(it);
    return;
  }
  if (added && !present) it->names.insert(at, host);
  if (!added && present) it->names.erase(at);
  it->mtime_ns = ns_of(st.st_mtim);
  it->ctime_ns = ns_of(st.st_ctim);
  it->settled = true;
}

// Translates one host component at a time, each through the listing of its parent. Where a
// component can't be opened or found, or the text would pass 63 characters, the part reached so
// far is returned. An empty result stands for the root itself as well as for a directory outside
// it.
std::string dos_directory_of(const std::filesystem::path& root, const std::filesystem::path& dir) {
  std::error_code ec;
  auto relative = std::filesystem::relative(dir, root, ec);
  if (ec || relative.empty() || *relative.begin() == "..") return {};
  // Lives for this call only, so nothing is carried over from earlier listings.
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
