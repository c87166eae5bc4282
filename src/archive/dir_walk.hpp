#pragma once
// The directory walk behind both selections: one directory at a time, each
// directory's entries in DOS order, the directories depth first, a
// directory's subtree before its next sibling. Directories found wait in a
// list sorted by a key in which the separator sorts below every name
// character, so taking the smallest each time gives that order.
//
// The walk never enters a link, a kernel file system or one of the
// program's own places (see host_checks.hpp); a directory it cannot search
// is left out with a log line and the walk goes on.

#include <cstdint>
#include <map>
#include <string>

#include "frame/paths.hpp"
#include "platform/dos.hpp"

namespace velm {
struct Program;
}

namespace velm::archive {

class HostChecks;

inline constexpr std::size_t kStartPathSize = 67;  // the start path's buffer, its NUL included

enum WalkOperation { kWalkStart = 0, kWalkNext = 1, kWalkFree = 2 };

class DirWalk {
 public:
  DirWalk(Program& program, const HostChecks& checks) : program_(program), checks_(checks) {}
  ~DirWalk() {
    std::string unused;
    dir_walk(kWalkFree, 0, unused);
  }
  DirWalk(const DirWalk&) = delete;
  DirWalk& operator=(const DirWalk&) = delete;

  // Where operation 0 starts; none: the root of the drive given there.
  // false (with the log line) when the path does not fit the buffer.
  bool set_start(const std::string& path);
  // kWalkStart: the start directory into `directory`, 0. kWalkNext: the
  // next pending directory, 1 when none is left. kWalkFree: forgets them all.
  int dir_walk(int operation, char drive, std::string& directory);
  // 0 with the current directory's next entry, nonzero when it has no more.
  int next_dir_entry(FoundEntry& found);
  // Without room for another pending directory the program ends through
  // the exit path with exit code 3 ("Out of space for directory name
  // storage").
  void add_pending_dir(const std::string& path);
  // How many bytes of pending paths the walk may hold (tests run out early).
  void limit_pending_bytes(std::size_t bytes) { pending_budget_ = bytes; }

 private:
  static std::string key_of(std::string path);
  void enter(const std::string& directory);
  void found_directory(const FoundEntry& found);

  Program& program_;
  const HostChecks& checks_;
  std::multimap<std::string, std::string> pending_;  // key, path; equal keys in arrival order
  std::size_t pending_bytes_ = 0;
  std::size_t pending_budget_ = SIZE_MAX;
  std::string current_;
  std::string start_;
  int returned_ = 0;
  bool usable_ = true;  // the current directory may be searched
  platform::SearchArea search_{};
};

}  // namespace velm::archive
