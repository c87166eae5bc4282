#pragma once
// What the archive run keeps about itself: the selection list it is given,
// its progress, and what it archived, which the after-archive actions act
// on once the indexes are safe.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/process_record.hpp"
#include "platform/dos.hpp"
#include "store/group_index.hpp"

namespace velm::archive {

// archive_state values.
inline constexpr int kNothingUnsaved = 0;
inline constexpr int kUnsaved = 1;
inline constexpr int kRunCompleted = 10;

inline constexpr int kPrArraySize = 1505;

// The automatic selection's free-space figures, in bytes: wide, since a
// disk of today holds more than 32 bits count.
struct FreeSpaceAccount {
  uint64_t free_now = 0;  // free when the selection began
  uint64_t cluster = 0;   // bytes per allocation unit of that drive
  uint64_t gain = 0;      // the picked files, each rounded up to whole clusters
};

struct ArchiveRunState {
  int archive_state = kNothingUnsaved;
  int64_t run_total_bytes = 0;  // what the thermometer measures against
  int first_volume = 0;         // the first volume asked for in the run, 0 none yet
  int last_volume = 0;          // the volume asked for last
  int mounts = 0;               // volume changes of the run (the first mount not counted)
  bool mounted_once = false;

  // The selection list: the PR array, or DISK.FIL while DISKSCAN mode is on.
  std::vector<PROCESS> pr_array;
  int count = 0;
  bool disk_fil_appending = false;  // DISK.FIL was last written, not read

  int files_total = 0;
  int files_done = 0;
  int64_t bytes_done = 0;

  FreeSpaceAccount account;
  bool descriptions_wanted = false;  // ask for a description of every file picked
  bool descriptions_file = false;    // the directory picked from has a DESCRIPT.ION

  // Per list entry: archived by this run and not sent round again since.
  std::vector<bool> archived;
  // Records the file index had been given before this run began; the
  // I/O-error recovery looks no further back than this run's own.
  int32_t appends_at_start = 0;
  // The archived entries that the delete list names, for the after-archive
  // actions to check each file against before touching it.
  std::vector<PROCESS> delete_candidates;
  // By DOS path: the host file each entry was when it was chosen, and once
  // archived, the file the run read. Nothing after the choice acts on any
  // other file.
  std::unordered_map<std::string, platform::FileIdentity> chosen;
};

}  // namespace velm::archive
