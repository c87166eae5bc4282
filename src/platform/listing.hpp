#pragma once
// A host directory as DOS sees it: every host name paired with the one DOS
// name it shows under. Kept in a small cache, since directory searches and
// path look-ups ask for the same directories over and over.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velm::platform {

struct DirEntry {
  std::string dos;
  std::string host;
};

struct DirListing {
  std::vector<DirEntry> entries;  // sorted by DOS name

  const DirEntry* find(std::string_view dos_name) const;
  // The host name behind each DOS name: plain 8.3 names first (among host
  // names equal but for case, the upper-case one, else the first in byte
  // order), then aliases in host-name order, each moved on until it is free.
  static DirListing build(std::vector<std::string> host_names);
};

class ListingCache {
 public:
  // The listing of a host directory (a descriptor, O_PATH will do), or
  // null with errno set.
  std::shared_ptr<const DirListing> get(int dir);
  void clear() { slots_.clear(); }

 private:
  struct Slot {
    uint64_t device = 0, inode = 0;
    int64_t mtime_ns = 0;
    std::shared_ptr<const DirListing> listing;
  };
  std::vector<Slot> slots_;  // most recent first
};

// The DOS path ("DATA\\SUB", no drive, no leading backslash) of a host
// directory inside a drive root; empty when it is not inside or too deep to
// name, in which case the deepest ancestor that can be named is used.
std::string dos_directory_of(const std::filesystem::path& root, const std::filesystem::path& dir);

}  // namespace velm::platform
