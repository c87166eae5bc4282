// Directory search (DOS 4Eh/4Fh). Everything a search needs to go on lives
// in the caller's 48-byte area, so the caller may save those bytes, run
// other searches and put them back:
//   0      drive + 1
//   1-11   the pattern in blank-padded 8+3 form
//   12     the attributes asked for
//   13-14  index of the searched directory in the state's table
//   15-18  check value of that directory, to refuse a stale area
//   21..   the entry found; its name (30) is where the search goes on from.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/diskette_files.hpp"
#include "platform/dos.hpp"
#include "platform/dos_state.hpp"
#include "platform/names.hpp"

namespace velm::platform {
namespace {

constexpr std::size_t kMaxSearchDirectories = 65535;

uint32_t check_value(int drive, const std::vector<std::string>& parts) {
  uint32_t h = 2166136261u ^ uint32_t(drive);
  for (const auto& part : parts) {
    for (unsigned char c : part) h = (h ^ c) * 16777619u;
    h = (h ^ '\\') * 16777619u;
  }
  return h;
}

void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// "." and ".." come first, then the names in DOS order.
int rank(std::string_view name) { return name == "." ? 0 : name == ".." ? 1 : 2; }
bool before(std::string_view a, std::string_view b) { return rank(a) != rank(b) ? rank(a) < rank(b) : a < b; }
// An empty name stands for the start of the directory.
bool comes_after(std::string_view after, std::string_view name) {
  return after.empty() || before(after, name);
}

uint16_t intern(Dos::State& s, int drive, const std::vector<std::string>& parts) {
  std::string key;
  for (const auto& part : parts) key += "\\" + part;
  auto it = s.search_ids.find({drive, key});
  if (it != s.search_ids.end()) return it->second;
  if (s.search_directories.size() == kMaxSearchDirectories) {
    // Areas still naming an old index are caught by their check value.
    s.search_directories.clear();
    s.search_ids.clear();
  }
  uint16_t id = uint16_t(s.search_directories.size());
  s.search_directories.push_back({drive, parts});
  s.search_ids[{drive, key}] = id;
  return id;
}

void fill_entry(SearchArea& area, std::string_view name, uint8_t attributes, const struct stat& st) {
  uint16_t date = 0, time = 0;
  dos_stamp_of(st.st_mtime, date, time);
  std::memset(area + 21, 0, kSearchAreaSize - 21);
  area[21] = attributes;
  put16(area + 22, time);
  put16(area + 24, date);
  put32(area + 26, S_ISDIR(st.st_mode) ? 0 : uint32_t(std::min<uint64_t>(uint64_t(st.st_size), 0xFFFFFFFF)));
  std::memcpy(area + 30, name.data(), std::min<std::size_t>(name.size(), 12));
}

// The next entry of the area's search after the name it holds.
Outcome next_match(Dos::State& s, SearchArea& area, std::string_view after) {
  const SearchDirectory& where = s.search_directories[area[13] | area[14] << 8];
  if (is_diskette(s, where.drive)) return fat_next_match(s, area, where);
  FcbName pattern;
  std::memcpy(pattern.data(), area + 1, pattern.size());
  uint8_t wanted = area[12];
  if (wanted == kAttrVolume) return {kErrNoMoreFiles};  // no drive carries a volume label

  // The directory itself is held, and its listing kept, for the calls that follow.
  DosPath dir{where.drive, where.parts};
  HostEntry d;
  if (Outcome o = s.walk_to(dir, dir.parts.size(), d); o.failed())
    return o.error ? Outcome{kErrPathNotFound} : o;
  auto listing = s.listings.get(d.dir.get());
  if (!listing) return errno == EIO ? Outcome::fail(kCritReadFault) : Outcome{kErrPathNotFound};

  auto accept = [&](std::string_view name, uint8_t attributes, const struct stat& st) -> bool {
    if (attributes & (kAttrHidden | kAttrSystem | kAttrDirectory) & ~wanted) return false;
    fill_entry(area, name, attributes, st);
    return true;
  };
  auto is_entry = [](const struct stat& st) { return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode); };
  // "." and "..": the directory and the one above it, looked at afresh.
  auto offer_own = [&](std::string_view name, int fd) {
    struct stat st {};
    return fcb_match(pattern, name) && fd >= 0 && fstat(fd, &st) == 0 && is_entry(st) &&
           accept(name, kAttrDirectory, st);
  };

  if (!where.parts.empty()) {  // the root has no "." and ".."
    if (comes_after(after, ".") && offer_own(".", d.dir.get())) return {};
    if (comes_after(after, "..") && fcb_match(pattern, "..")) {
      HostEntry up;
      if (Outcome o = s.walk_to(dir, dir.parts.size() - 1, up); o.failed())
        return o.error ? Outcome{kErrPathNotFound} : o;
      if (offer_own("..", up.dir.get())) return {};
    }
  }
  auto it = std::upper_bound(listing->entries.begin(), listing->entries.end(), after,
                             [](std::string_view a, const DirEntry& e) { return comes_after(a, e.dos); });
  for (; it != listing->entries.end(); ++it) {
    if (!fcb_match(pattern, it->dos)) continue;
    // An entry is looked at where it is; a link, only where it leads
    // somewhere inside the drive, as what it leads to.
    struct stat st {};
    if (fstatat(d.dir.get(), it->host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISLNK(st.st_mode)) {
      if (is_entry(st) && accept(it->dos, s.attributes.get_at(d.dir.get(), it->host, st), st)) return {};
      continue;
    }
    Fd entry = open_child(*d.root, d.dir.get(), d.relative, it->host, O_PATH, &st);
    if (entry && is_entry(st) && accept(it->dos, s.attributes.get(entry.get(), st, it->host), st)) return {};
  }
  return {kErrNoMoreFiles};
}

}  // namespace

uint16_t Dos::find_first(std::string_view pattern, uint8_t attributes, SearchArea& area) {
  auto& s = *state_;
  DosPath p;
  if (uint16_t e = s.parse(pattern, PathUse::pattern, p)) return s.finish(e);
  if (p.parts.empty()) return s.finish(kErrNoMoreFiles);
  std::string name = p.parts.back();
  p.parts.pop_back();
  std::memset(area, 0, kSearchAreaSize);
  area[0] = uint8_t(p.drive + 1);
  FcbName fcb = to_fcb(name);
  std::memcpy(area + 1, fcb.data(), fcb.size());
  area[12] = attributes;
  put16(area + 13, intern(s, p.drive, p.parts));
  put32(area + 15, check_value(p.drive, p.parts));
  return s.guarded(p.drive, Op::find, false, [&] { return next_match(s, area, ""); });
}

uint16_t Dos::find_next(SearchArea& area) {
  auto& s = *state_;
  int drive = area[0] - 1;
  std::size_t id = area[13] | area[14] << 8;
  if (drive < 0 || drive >= 26 || !s.drives.find(drive) || id >= s.search_directories.size()) {
    return s.finish(kErrNoMoreFiles);
  }
  const SearchDirectory& where = s.search_directories[id];
  if (where.drive != drive || check_value(drive, where.parts) != get32(area + 15))
    return s.finish(kErrNoMoreFiles);
  std::string after(reinterpret_cast<const char*>(area + 30),
                    strnlen(reinterpret_cast<const char*>(area + 30), 13));
  return s.guarded(drive, Op::find, false, [&] { return next_match(s, area, after); });
}

}  // namespace velm::platform
