/*
 * Builds a DOS attribute byte from a file's host status and a small stored record, and converts
 * times between host and DOS form. get and get_at differ only in how they reach the file: each
 * hands attributes_of a reader and a write check, and parse decodes what the reader brings. set
 * and mark_written go the other way, through store. parse and store share fallback_, keyed by
 * device and inode, for file systems that refuse extended attributes.
 */
#include "platform/attributes.hpp"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos.hpp"
#include "platform/host.hpp"

namespace velm::platform {
namespace {

constexpr const char* kXattrName = "user.velmorix.dos";
// Read-only and directory stay out of the record because attributes_of works them out from the
// mode each time.
constexpr uint8_t kStoredBits = kAttrHidden | kAttrSystem | kAttrArchive;
constexpr std::size_t kRecordSize = 1 + 1 + 8 + 8;  // version, bits, size, mtime in ns

int64_t mtime_ns(const struct stat& st) {
  return int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

bool no_xattr_support(int err) { return err == ENOTSUP || err == EOPNOTSUPP; }

}  // namespace

void dos_stamp_of(time_t t, uint16_t& date, uint16_t& time) {
  tm local{};
  localtime_r(&t, &local);
  int year = local.tm_year + 1900;
  // The year field has seven bits counted from 1980, so 2107 (127) is the last that fits; earlier
  // times become 1 January 1980, midnight.
  if (year < 1980) {
    date = (1 << 5) | 1;
    time = 0;
    return;
  }
  if (year > 2107) {
    date = uint16_t((127 << 9) | (12 << 5) | 31);
    time = uint16_t((23 << 11) | (59 << 5) | 29);
    return;
  }
  // 15 March 2024, 13:45:31 packs to 0x586F and 0x6DAF. Seconds are stored halved, so 31 comes
  // back as 30.
  date = uint16_t(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  time = uint16_t((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

time_t host_time_of(uint16_t date, uint16_t time) {
  tm local{};
  local.tm_year = (date >> 9) + 80;
  local.tm_mon = ((date >> 5) & 15) - 1;
  local.tm_mday = date & 31;
  local.tm_hour = time >> 11;
  local.tm_min = (time >> 5) & 63;
  local.tm_sec = (time & 31) * 2;
  // Lets mktime decide whether summer time applied; 0 would shift summer stamps by an hour.
  local.tm_isdst = -1;
  return mktime(&local);
}

bool AttributeStore::load(int fd, const struct stat& st, Record& out) const {
  return parse([&](void* raw, std::size_t size) { return fd_getxattr(fd, kXattrName, raw, size); }, st, out);
}

template <class Read>
bool AttributeStore::parse(Read read, const struct stat& st, Record& out) const {
  unsigned char raw[kRecordSize];
  ssize_t n = read(raw, sizeof raw);
  // A record of another length or version counts as none.
  if (n == ssize_t(kRecordSize) && raw[0] == 1) {
    out.bits = raw[1] & kStoredBits;
    out.size = 0;
    uint64_t t = 0;
    for (int i = 7; i >= 0; --i) {
      out.size = (out.size << 8) | raw[2 + i];
      t = (t << 8) | raw[10 + i];
    }
    out.mtime_ns = int64_t(t);
    return true;
  }
  // errno means something only after a failed read. A file that merely lacks the attribute has no
  // record, and fallback_ is not asked.
  if (n < 0 && no_xattr_support(errno)) {
    auto it = fallback_.find({st.st_dev, st.st_ino});
    if (it == fallback_.end()) return false;
    out = it->second;
    return true;
  }
  return false;
}

int AttributeStore::store(int fd, const struct stat& st, const Record& record) {
  unsigned char raw[kRecordSize] = {1, record.bits};
  uint64_t t = uint64_t(record.mtime_ns);
  for (int i = 0; i < 8; ++i) {
    raw[2 + i] = uint8_t(record.size >> (8 * i));
    raw[10 + i] = uint8_t(t >> (8 * i));
  }
  if (fd_setxattr(fd, kXattrName, raw, sizeof raw) == 0) return 0;
  // Other failures go back to the caller; only missing support sends the record to memory.
  if (!no_xattr_support(errno)) return errno;
  fallback_[{st.st_dev, st.st_ino}] = record;
  return 0;
}

uint8_t AttributeStore::get(int fd, const struct stat& st, std::string_view name) {
  return attributes_of(
      st, name, [&] { return fd_writable(fd); },
      [&](void* raw, std::size_t size) { return fd_getxattr(fd, kXattrName, raw, size); });
}

uint8_t AttributeStore::get_at(int dir, const std::string& name, const struct stat& st) {
  return attributes_of(
      st, name, [&] { return entry_writable(dir, name); },
      [&](void* raw, std::size_t size) { return entry_getxattr(dir, name, kXattrName, raw, size); });
}

template <class Writable, class Read>
uint8_t AttributeStore::attributes_of(const struct stat& st, std::string_view name, Writable writable,
                                      Read read) {
  bool directory = S_ISDIR(st.st_mode);
  uint8_t attributes = directory ? kAttrDirectory : 0;
  if (!directory && ((st.st_mode & 0222) == 0 || !writable())) attributes |= kAttrReadOnly;
  Record record;
  // Without a record a file reads as archive set, and a leading dot stands for hidden.
  if (!parse(read, st, record)) {
    if (name.starts_with('.')) attributes |= kAttrHidden;
    if (!directory) attributes |= kAttrArchive;
    return attributes;
  }
  attributes |= record.bits;
  if (!directory && (uint64_t(st.st_size) != record.size || mtime_ns(st) != record.mtime_ns)) {
    attributes |= kAttrArchive;
  }
  return attributes;
}

int AttributeStore::set(int fd, uint8_t attributes) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return errno;
  bool directory = S_ISDIR(st.st_mode);
  if (!directory && !S_ISREG(st.st_mode)) return EACCES;
  mode_t mode = st.st_mode & 07777;
  // The record can only be written while the file is writable.
  bool opened_up = !directory && (mode & S_IWUSR) == 0;
  if (opened_up && fd_chmod(fd, mode | S_IWUSR) != 0) return errno;
  // The size and time come from before the mode changes, which leave both alone, so the record
  // still matches afterwards.
  Record record{uint8_t(attributes & kStoredBits), uint64_t(st.st_size), mtime_ns(st)};
  if (int err = store(fd, st, record)) {
    if (opened_up) fd_chmod(fd, mode);
    return err;
  }
  mode_t wanted = mode;
  // Clearing read-only gives back the owner's write bit alone: 0664 made read-only is 0444, and
  // cleared again 0644.
  if (!directory) wanted = (attributes & kAttrReadOnly) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
  return wanted == (opened_up ? (mode | S_IWUSR) : mode) || fd_chmod(fd, wanted) == 0 ? 0 : errno;
}

// Nothing needs writing without a record, or with the bit already in it, since both read as
// archive set.
void AttributeStore::mark_written(int fd) {
  struct stat st {};
  Record record;
  if (fstat(fd, &st) != 0 || !load(fd, st, record) || (record.bits & kAttrArchive)) return;
  record.bits |= kAttrArchive;
  store(fd, st, record);
}

}  // namespace velm::platform
