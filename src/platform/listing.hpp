#pragma once
// A host directory as DOS sees it: every host name paired with the one DOS
// name it shows under. Kept in a small cache, since directory searches and
// path look-ups ask for the same directories over and over.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velm::platform {

struct DirEntry {
  std::string dos;
  std::string host;
};

// Aliases tried for one host name. An honest directory needs a handful even
// with a million names in one alias space; one crafted to fill the space
// would otherwise be searched forever.
inline constexpr unsigned kAliasTries = 4096;

struct DirListing {
  std::vector<DirEntry> entries;  // sorted by DOS name
  // Host names that got no DOS name: every alias tried for them was taken
  // (a directory crafted to fill an alias space). DOS does not see them.
  std::vector<std::string> left_out;
  // A mixed-case 8.3 name shows under an alias only while a name differing
  // in case only is beside it; once that one is gone, the alias it was
  // given (and archived, listed or remembered under) still reaches it.
  // The alias each 8.3 host name not in upper case would have, with its
  // entry's DOS name, sorted.
  std::vector<std::pair<std::string, std::string>> case_aliases;

  const DirEntry* find(std::string_view dos_name) const;
  // The host name behind each DOS name: plain 8.3 names first (among host
  // names equal but for case, the upper-case one, else the first in byte
  // order), then aliases in host-name order, each moved on until it is free,
  // for a bounded number of tries.
  static DirListing build(std::vector<std::string> host_names);
  // A name made in the directory, or one gone from it, without building
  // the listing again: every other name keeps the DOS name it shows under,
  // the new one takes its plain name or its first free alias. False where
  // the listing built afresh could differ by more than that name (a name
  // left out could now find a place, a name differing in case only could
  // take the plain name): the listing is then to be built again.
  bool add(const std::string& host);
  bool remove(const std::string& host);
};

class ListingCache {
 public:
  // The listing of a host directory (a descriptor, O_PATH will do), or
  // null with errno set. A directory is built again only when the names
  // in it changed, whatever its times do.
  std::shared_ptr<const DirListing> get(int dir);
  // A name the program itself made in or took from the directory: a kept
  // listing follows in place, and is taken as current while the
  // directory's times stay as the change left them. (A change by another
  // process within the same tick of the file system's clock is seen with
  // the directory's next change.)
  void added(int dir, const std::string& host) { changed(dir, host, true); }
  void removed(int dir, const std::string& host) { changed(dir, host, false); }
  void clear() { slots_.clear(); }
  uint64_t builds() const { return builds_; }      // listings built rather than reused
  uint64_t rebuilds() const { return rebuilds_; }  // of those, listings that were kept and went stale
  uint64_t reads() const { return reads_; }        // directories read, built or not

 private:
  struct Slot {
    uint64_t device = 0, inode = 0;
    int64_t mtime_ns = 0, ctime_ns = 0;
    // Read when the directory's time could no longer come out the same
    // after a further change: the times alone then tell a change.
    bool settled = false;
    std::vector<std::string> names;  // sorted
    std::shared_ptr<DirListing> listing;
  };
  void changed(int dir, const std::string& host, bool added);
  std::vector<Slot> slots_;  // most recent first
  uint64_t builds_ = 0;
  uint64_t rebuilds_ = 0;
  uint64_t reads_ = 0;
};

// The DOS path ("DATA\\SUB", no drive, no leading backslash) of a host
// directory inside a drive root; empty when it is not inside or too deep to
// name, in which case the deepest ancestor that can be named is used.
std::string dos_directory_of(const std::filesystem::path& root, const std::filesystem::path& dir);

}  // namespace velm::platform
