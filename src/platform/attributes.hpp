#pragma once
// DOS attributes and file times on host files. Read-only is the host write
// permission; hidden, system and archive live in an extended attribute of
// ours, together with the size and time the file had when the record was
// written, so that any later change, by whoever, reads as "archive set".

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <string_view>
#include <utility>

namespace velm::platform {

// DOS packed date and time of a host time, local, clamped to 1980..2107.
void dos_stamp_of(time_t t, uint16_t& date, uint16_t& time);
// The host time of a DOS date and time (local time).
time_t host_time_of(uint16_t date, uint16_t time);

// Works on descriptors (O_PATH ones too), so that the file checked is the
// file changed.
class AttributeStore {
 public:
  // The attribute byte of a host file or directory; `name` is its host name.
  uint8_t get(int fd, const struct stat& st, std::string_view name);
  // The same of the entry `name` of the directory `dir`, itself and not
  // what it may lead to, its status `st` taken just before.
  uint8_t get_at(int dir, const std::string& name, const struct stat& st);
  // DOS 43h/01h: answers 0 or an errno. Only regular files and directories
  // take attributes; when the answer is an error nothing was changed.
  int set(int fd, uint8_t attributes);
  // Data was written through a handle: DOS sets the archive bit, even when
  // the file ends up with its old size and time.
  void mark_written(int fd);

 private:
  struct Record {
    uint8_t bits = 0;  // hidden, system, archive
    uint64_t size = 0;
    int64_t mtime_ns = 0;
  };
  bool load(int fd, const struct stat& st, Record& out) const;
  // The record as `read(buffer, size)` gives it (answering as getxattr).
  template <class Read>
  bool parse(Read read, const struct stat& st, Record& out) const;
  template <class Writable, class Read>
  uint8_t attributes_of(const struct stat& st, std::string_view name, Writable writable, Read read);
  int store(int fd, const struct stat& st, const Record& record);

  // Where the file system keeps no extended attributes, the records live
  // here for the run.
  std::map<std::pair<uint64_t, uint64_t>, Record> fallback_;
};

}  // namespace velm::platform
