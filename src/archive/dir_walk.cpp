/*
 * Walks directories one at a time without recursion. dir_walk enters a directory, next_dir_entry
 * returns its entries and puts subdirectories into pending_, and the next kWalkNext takes one out,
 * so a directory has to be read to its end before moving on or its remaining subdirectories are
 * missed. A refused directory is logged and simply yields no entries.
 */
#include "archive/dir_walk.hpp"

#include <cstring>
#include <new>

#include "archive/host_checks.hpp"
#include "frame/exit.hpp"
#include "frame/program.hpp"
#include "frame/utilities.hpp"
#include "platform/program_end.hpp"

namespace velm::archive {

namespace {

// A DOS search returns ordinary files anyway; these bits add the special ones and the directories.
constexpr uint16_t kWalkAttributes =
    platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem | platform::kAttrDirectory;

// The search state lives in drbuffer while a search step runs; whoever had
// drbuffer before gets it back afterwards.
class BorrowedSearchArea {
 public:
  BorrowedSearchArea(Program& program, platform::SearchArea& walk)
      : drbuffer_(program.utility.drbuffer), walk_(walk) {
    std::memcpy(saved_, drbuffer_, sizeof saved_);
    std::memcpy(drbuffer_, walk_, sizeof saved_);
  }
  ~BorrowedSearchArea() {
    // The walk's state must be copied out before the next line overwrites drbuffer with its former
    // contents.
    std::memcpy(walk_, drbuffer_, sizeof saved_);
    std::memcpy(drbuffer_, saved_, sizeof saved_);
  }
  BorrowedSearchArea(const BorrowedSearchArea&) = delete;
  BorrowedSearchArea& operator=(const BorrowedSearchArea&) = delete;

 private:
  uint8_t* drbuffer_;
  platform::SearchArea& walk_;
  platform::SearchArea saved_{};
};

constexpr int kOutOfDirectorySpaceExitCode = 3;

// Ending at once would leave the terminal raw and the data files unflushed:
// the end goes through the exit path, then says why, with its own code.
[[noreturn]] void out_of_directory_space(Program& program) {
  try {
    exit_program(program);
  } catch (const ProgramEnd&) {
  }
  program.frame.console("Out of space for directory name storage\n");
  throw ProgramEnd{kOutOfDirectorySpaceExitCode};
}

}  // namespace

// Gives the separator a value below the printable characters, so a subtree sorts right after its
// parent: the key of C:\A\X comes before that of C:\A-B, which a plain '\' would put first.
std::string DirWalk::key_of(std::string path) {
  add_backslash(path);
  for (char& c : path)
    if (c == '\\') c = '\x01';
  return path;
}

bool DirWalk::set_start(const std::string& path) {
  start_.clear();
  if (path.size() >= kStartPathSize) {
    log_skipped(program_, path, "Path too long");
    return false;
  }
  start_ = path;
  return true;
}

void DirWalk::add_pending_dir(const std::string& path) {
  try {
    // A used-up budget takes the same way out as a real allocation failure. Each path costs its
    // length plus one, and dir_walk gives the same amount back.
    if (path.size() + 1 > pending_budget_ - pending_bytes_) throw std::bad_alloc();
    pending_.emplace(key_of(path), path);
    pending_bytes_ += path.size() + 1;
  } catch (const std::bad_alloc&) {
    pending_.clear();  // the exit path needs what little memory there is
    pending_bytes_ = 0;
    out_of_directory_space(program_);
  }
}

void DirWalk::enter(const std::string& directory) {
  current_ = directory;
  // Zero makes next_dir_entry begin a new search instead of continuing the last one.
  returned_ = 0;
  const std::string refusal = checks_.directory_refusal(directory);
  usable_ = refusal.empty();
  if (!usable_) log_skipped(program_, directory, refusal);
}

int DirWalk::dir_walk(int operation, char drive, std::string& directory) {
  switch (operation) {
    case kWalkStart: {
      std::string start = start_.empty() ? std::string{char(drive & ~0x20), ':', '\\'} : start_;
      add_backslash(start);
      // A start path serves one walk; without a new set_start the next begins at the drive's root.
      start_.clear();
      directory = start;
      enter(start);
      return 0;
    }
    case kWalkNext: {
      if (pending_.empty()) return 1;
      auto first = pending_.begin();
      directory = first->second;
      pending_bytes_ -= directory.size() + 1;
      pending_.erase(first);
      enter(directory);
      return 0;
    }
    default:
      pending_.clear();
      pending_bytes_ = 0;
      returned_ = 0;
      return 0;
  }
}

void DirWalk::found_directory(const FoundEntry& found) {
  // Following "." or ".." would lead the walk back into itself or up out of the tree; other names
  // with a leading dot are left out too.
  if (found.name.empty() || found.name[0] == '.') return;
  std::string path = current_;
  add_backslash(path);
  add_pending_dir(path + found.name);
}

int DirWalk::next_dir_entry(FoundEntry& found) {
  if (!usable_) return platform::kErrNoMoreFiles;
  int error = 0;
  {
    // The inner block gives drbuffer back before any logging or queueing below.
    BorrowedSearchArea area(program_, search_);
    if (returned_ == 0) {
      std::string pattern = current_;
      add_backslash(pattern);
      error = find_first(program_, pattern + "*.*", kWalkAttributes, found);
    } else {
      error = find_next(program_, found);
    }
  }
  if (error != 0) {
    if (returned_ == 0 && error != platform::kErrNoMoreFiles)
      log_skipped(program_, current_, platform::error_text(uint16_t(error)));
    returned_ = 0;
    usable_ = false;
    return error;
  }
  ++returned_;
  if (found.attribute & platform::kAttrDirectory) found_directory(found);
  return 0;
}

}  // namespace velm::archive
