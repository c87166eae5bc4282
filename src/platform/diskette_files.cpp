/*
 * Carries out DOS file, directory and search operations on FAT12 diskette images. Operations that
 * need the file system mount it afresh from the drive's device and drop it on return, so what
 * lasts between calls is in the open file or the search area. An open file keeps its directory
 * slot, position and medium number; size and times are read from the diskette when asked for. The
 * slot means something only while the medium is the same. diskette_file_present tests that, and
 * among the operations on an open file only fat_size calls it itself, so callers of the others
 * must do so first.
 */
#include "platform/diskette_files.hpp"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "platform/names.hpp"

namespace velm::platform {
namespace {

// Packs the clock into FAT words. 2024-03-15 gives 44 << 9 | 3 << 5 | 15 = 22639, and 13:45:31
// gives 13 << 11 | 45 << 5 | 15 = 28079. Seconds are halved, so 31 reads back as 30.
FatStamp stamp_now(const Dos::State& s) {
  DateTime now;
  if (s.clock) {
    now = s.clock();
  } else {
    time_t t = time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    now = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
  }
  // The year has seven bits counted from 1980, so 2107 is the last that fits; a later one would
  // spill out of the word.
  const int year = std::clamp(now.year, 1980, 2107);
  return {uint16_t((year - 1980) << 9 | now.month << 5 | now.day),
          uint16_t(now.hour << 11 | now.minute << 5 | now.second / 2)};
}

// The entry a path names, if any, with the directory that holds it.
struct Found {
  std::unique_ptr<Fat12> fs;
  FatDir dir = kFatRoot;
  // Empty after a successful lookup when the last part does not exist; dir is then where a new
  // entry goes. The root has no entry either, so callers test for empty parts.
  std::optional<FatEntry> entry;
};

Outcome find(Dos::State& s, const DosPath& p, Found& out) {
  if (Outcome o = mount_diskette(s, p.drive, out.fs); o.failed()) return o;
  return out.fs->lookup(p.parts, out.dir, out.entry);
}

bool is_directory(const FatEntry& e) { return e.attributes & kAttrDirectory; }
bool writes(Access access) { return access != Access::read; }

}  // namespace

bool is_diskette(const Dos::State& s, int drive) {
  const DriveSpec* spec = s.drives.find(drive);
  return spec && spec->diskette;
}

Outcome mount_diskette(Dos::State& s, int drive, std::unique_ptr<Fat12>& fs, uint64_t* medium) {
  ImageDevice* device = nullptr;
  if (Outcome o = s.diskette_device(drive, device); o.failed()) return o;
  // Taken before the mount: if the image changes in between, the stored number is already old and
  // the handle is later refused, rather than matched to contents it was not opened on.
  if (medium) *medium = device->medium_id();
  return Fat12::mount(*device, fs);
}

Outcome diskette_file_present(Dos::State& s, const OpenFile& f) {
  ImageDevice* device = nullptr;
  // Critical failures pass through so that they can be handled as such; any other failure means
  // the handle is no longer good.
  if (Outcome o = s.diskette_device(f.drive, device); o.failed()) return o.critical ? o : Outcome{kErrInvalidHandle};
  return device->medium_id() == f.medium_id ? Outcome{} : Outcome{kErrInvalidHandle};
}

// ----------------------------------------------------------------- files ---

Outcome fat_open(Dos::State& s, const DosPath& p, Access access, Make make, uint8_t attributes, Handle& handle) {
  if (p.parts.empty()) return {kErrAccessDenied};
  Found f;
  uint64_t medium = 0;
  if (Outcome o = mount_diskette(s, p.drive, f.fs, &medium); o.failed()) return o;
  if (Outcome o = f.fs->lookup(p.parts, f.dir, f.entry); o.failed()) return o;
  FatEntry entry;
  if (f.entry) {
    // Comes before the attribute tests, so an exclusive create reports an existing name even if it
    // is a directory or read-only.
    if (make == Make::exclusive) return {kErrFileExists};
    if (f.entry->attributes & (kAttrDirectory | kAttrVolume)) return {kErrAccessDenied};
    if (writes(access) && (f.entry->attributes & kAttrReadOnly)) return {kErrAccessDenied};
    if (make == Make::truncate) {
      if (Outcome o = f.fs->truncate(*f.entry, attributes | kAttrArchive, stamp_now(s)); o.failed()) return o;
    }
    entry = *f.entry;
  } else {
    if (make == Make::no) return {kErrFileNotFound};
    Outcome o = f.fs->create(f.dir, p.parts.back(), attributes | kAttrArchive, stamp_now(s), entry);
    if (o.failed()) return o;
  }
  auto slot = s.free_handle();
  if (!slot) return {kErrTooManyOpenFiles};
  OpenFile file;
  file.drive = p.drive;
  file.access = access;
  file.fat = entry.slot;
  file.medium_id = medium;
  s.files[*slot] = std::move(file);
  handle = *slot;
  return {};
}

Outcome fat_read(Dos::State& s, OpenFile& f, uint8_t* buffer, uint32_t count, uint32_t& done) {
  std::unique_ptr<Fat12> fs;
  if (Outcome o = mount_diskette(s, f.drive, fs); o.failed()) return o;
  if (Outcome o = fs->read(*f.fat, f.position, buffer, count, done); o.failed()) return o;
  // Moves by what was really read, so a short read leaves the position just after the last byte. A
  // failed read leaves it where it was.
  f.position += done;
  return {};
}

Outcome fat_write(Dos::State& s, OpenFile& f, const uint8_t* buffer, uint32_t count, uint32_t& done) {
  std::unique_ptr<Fat12> fs;
  if (Outcome o = mount_diskette(s, f.drive, fs); o.failed()) return o;
  // Set before the attempt, since a write that fails may still have changed the diskette.
  f.written = true;
  if (Outcome o = fs->write(*f.fat, f.position, buffer, count, done, stamp_now(s)); o.failed()) return o;
  f.position += done;
  // With verify on, the call succeeds only once the image is flushed. If the flush fails, the
  // position has already moved.
  return s.verify ? fat_sync(s, f.drive) : Outcome{};
}

Outcome fat_size(Dos::State& s, const OpenFile& f, uint32_t& size) {
  if (Outcome o = diskette_file_present(s, f); o.failed()) return o;  // seeks do not check it first
  std::unique_ptr<Fat12> fs;
  if (Outcome o = mount_diskette(s, f.drive, fs); o.failed()) return o;
  FatEntry e;
  // Read from the directory entry each time, so that growth through another handle to the same
  // file is seen.
  if (Outcome o = fs->entry_at(*f.fat, e); o.failed()) return o;
  size = e.size;
  return {};
}

// Flushes the whole image, not one file, so it also covers pending writes of other files on the
// drive.
Outcome fat_sync(Dos::State& s, int drive) {
  ImageDevice* device = nullptr;
  if (Outcome o = s.diskette_device(drive, device); o.failed()) return o;
  if (auto code = device->sync()) return Outcome::fail(*code);
  return {};
}

Outcome fat_file_time(Dos::State& s, const OpenFile& f, uint16_t& date, uint16_t& time) {
  std::unique_ptr<Fat12> fs;
  if (Outcome o = mount_diskette(s, f.drive, fs); o.failed()) return o;
  FatEntry e;
  if (Outcome o = fs->entry_at(*f.fat, e); o.failed()) return o;
  date = e.date;
  time = e.time;
  return {};
}

Outcome fat_set_file_time(Dos::State& s, const OpenFile& f, uint16_t date, uint16_t time) {
  std::unique_ptr<Fat12> fs;
  if (Outcome o = mount_diskette(s, f.drive, fs); o.failed()) return o;
  return fs->set_stamp(*f.fat, {date, time});
}

Outcome fat_set_file_attributes(Dos::State& s, const OpenFile& f, uint8_t attributes) {
  std::unique_ptr<Fat12> fs;
  if (Outcome o = mount_diskette(s, f.drive, fs); o.failed()) return o;
  return fs->set_attributes(*f.fat, attributes);
}

// --------------------------------------------------------------- entries ---

Outcome fat_remove(Dos::State& s, const DosPath& p) {
  Found f;
  if (Outcome o = find(s, p, f); o.failed()) return o;
  if (!f.entry) return {kErrFileNotFound};
  if (f.entry->attributes & (kAttrDirectory | kAttrReadOnly)) return {kErrAccessDenied};
  return f.fs->remove(*f.entry);
}

Outcome fat_rename(Dos::State& s, const DosPath& from, const DosPath& to, bool replacing) {
  Found source, target;
  if (Outcome o = find(s, from, source); o.failed()) return o;
  if (!source.entry) return {kErrFileNotFound};
  // Looks the target up in the source's mount, so both entries belong to one file system. The
  // drive in the target path is not consulted; the caller must see to it that both paths name the
  // same one.
  if (Outcome o = source.fs->lookup(to.parts, target.dir, target.entry); o.failed()) return o;
  // A taken name is refused unless replacing, and a directory is not replaced even then.
  if (target.entry && (!replacing || is_directory(*target.entry))) return {kErrAccessDenied};
  Outcome o = target.entry ? source.fs->replace(*source.entry, *target.entry)
                           : source.fs->rename(*source.entry, target.dir, to.parts.back());
  // A plain rename ends here unflushed. A replacing one goes on to the flush even when there was
  // no target to replace.
  if (o.failed() || !replacing) return o;
  return fat_sync(s, from.drive);  // a replace outlasts a power cut, as on host drives
}

Outcome fat_get_attributes(Dos::State& s, const DosPath& p, uint8_t& attributes) {
  Found f;
  if (Outcome o = find(s, p, f); o.failed()) return o;
  if (!f.entry) return {kErrFileNotFound};
  attributes = f.entry->attributes;
  return {};
}

Outcome fat_set_attributes(Dos::State& s, const DosPath& p, uint8_t attributes) {
  Found f;
  if (Outcome o = find(s, p, f); o.failed()) return o;
  if (!f.entry) return {kErrFileNotFound};
  return f.fs->set_attributes(f.entry->slot, attributes);
}

Outcome fat_link_count(Dos::State& s, const DosPath& p, uint32_t& links) {
  Found f;
  if (Outcome o = find(s, p, f); o.failed()) return o;
  if (!f.entry) return {kErrFileNotFound};
  links = 1;  // FAT has no links
  return {};
}

// ----------------------------------------------------------- directories ---

Outcome fat_is_directory(Dos::State& s, const DosPath& p, bool& directory) {
  Found f;
  if (Outcome o = find(s, p, f); o.failed()) return o;
  directory = p.parts.empty() || (f.entry && is_directory(*f.entry));
  return {};
}

// The path must have at least one part, as parts.back() is the new name; Dos::make_directory turns
// the root away beforehand.
Outcome fat_make_directory(Dos::State& s, const DosPath& p) {
  Found f;
  if (Outcome o = find(s, p, f); o.failed()) return o;
  if (f.entry) return {kErrAccessDenied};
  return f.fs->make_directory(f.dir, p.parts.back(), stamp_now(s));
}

Outcome fat_remove_directory(Dos::State& s, const DosPath& p) {
  Found f;
  if (Outcome o = find(s, p, f); o.failed()) return o;
  if (!f.entry || !is_directory(*f.entry)) return {kErrPathNotFound};
  return f.fs->remove_directory(*f.entry);
}

Outcome fat_disk_free(Dos::State& s, int drive, DiskFree& out) {
  std::unique_ptr<Fat12> fs;
  if (Outcome o = mount_diskette(s, drive, fs); o.failed()) return o;
  out = {fs->sectors_per_cluster(), kSectorSize, fs->free_clusters(), fs->cluster_count()};
  return {};
}

// ---------------------------------------------------------------- search ---

namespace {

// Takes 32 bits and keeps the low 16, so a size is stored in two calls: 0x12345 becomes the bytes
// 45 23 01 00.
void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// A volume label needs its own bit in wanted, and asking for exactly that bit finds labels alone.
// Otherwise each hidden, system or directory bit of the entry must be in wanted: a hidden system
// file is skipped when only hidden is asked for. Read-only and archive bits do not matter.
bool wanted_entry(const FatEntry& e, uint8_t wanted) {
  if (e.attributes & kAttrVolume) return wanted & kAttrVolume;
  if (wanted == kAttrVolume) return false;
  return !(e.attributes & (kAttrHidden | kAttrSystem | kAttrDirectory) & ~wanted);
}

}  // namespace

// The area carries the whole state of the search: pattern from byte 1, wanted attributes at 12,
// next index at 19 and 20. Every call lists the directory anew and resumes from that index, which
// must be 0 for a first search. A match at index 4 stores 5.
Outcome fat_next_match(Dos::State& s, SearchArea& area, const SearchDirectory& where) {
  FcbName pattern;
  std::memcpy(pattern.data(), area + 1, pattern.size());
  const uint8_t wanted = area[12];
  const uint32_t start = area[19] | area[20] << 8;

  Found f;
  if (Outcome o = find(s, DosPath{where.drive, where.parts}, f); o.failed()) {
    // An outcome without an error code is passed on unchanged; any lookup error becomes a bad
    // path.
    return o.error ? Outcome{kErrPathNotFound} : o;
  }
  if (!where.parts.empty() && (!f.entry || !is_directory(*f.entry))) return {kErrPathNotFound};
  std::vector<FatEntry> entries;
  if (Outcome o = f.fs->list(where.parts.empty() ? kFatRoot : f.entry->cluster, entries); o.failed()) return o;
  for (const FatEntry& e : entries) {
    if (e.index < start || !fcb_match(pattern, e.name) || !wanted_entry(e, wanted)) continue;
    // Clears the result part only, so nothing of a longer previous name remains. The bytes before
    // 19 must survive, as the next call reads the pattern and attributes there.
    std::memset(area + 19, 0, kSearchAreaSize - 19);
    put16(area + 19, e.index + 1);
    area[21] = e.attributes;
    put16(area + 22, e.time);
    put16(area + 24, e.date);
    put16(area + 26, e.size);
    put16(area + 28, e.size >> 16);
    // Copies at most 12 characters, the length of ABCDEFGH.EXT, over zeroed bytes, so a shorter
    // name is followed by zeros.
    std::memcpy(area + 30, e.name.data(), std::min<std::size_t>(e.name.size(), 12));
    return {};
  }
  // The area is unchanged here, so asking again gives the same answer while the directory stays
  // the same.
  return {kErrNoMoreFiles};
}

}  // namespace velm::platform
