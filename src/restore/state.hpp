#pragma once
// The restore subsystem's state: what the restore of one file is told by
// the activity that calls it, the selection values the restore, verify
// and list forms share, and the restore work file with its index.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/dos.hpp"
#include "sort/sort.hpp"

namespace velm::restore {

// Action letters: the restore and verify run, and the index restore.
inline constexpr char kRestoreRun = 'R';
inline constexpr char kIndexRestore = 'X';

// The selection values, kept for the whole run and shown again by the next
// form; the limits derived from them; filters set elsewhere.
struct Selection {
  std::string drive = "*";
  std::string path = "*";
  std::string pattern = "*.*";
  std::string restore_to;
  std::string description;
  std::string after_text, before_text;
  uint16_t after = 0, before = 0;          // DOS dates, 0 = no limit
  bool subdirectories = false;             // path given as a prefix
  int16_t from_volume = 0, to_volume = 0;  // 0 = no limit (command line)
  bool include_deleted = false;            // the after-archive actions ask for them
};

// Every interval-th record's place in the work file. The record number is
// wider than a 16-bit count so that lists past 65,535 records are reached.
struct PositionNode {
  uint32_t position = 0;
  int32_t record = 0;
};
inline constexpr std::size_t kPositionNodeBytes = 10;

struct WorkFileState {
  std::array<char, 4096> diskbufr{};
  std::vector<PositionNode> index;
  int interval = 5;  // only ever grows during a run
  // Memory the position index may take; below 10,000 bytes left the index
  // is made coarser. Tests lower it to see that happen.
  std::size_t memory_budget = std::size_t(1) << 30;
  int32_t records = 0;  // in the work file
  int64_t total_bytes = 0;
  int32_t tagged = 0;
  int64_t tagged_bytes = 0;
  bool browsing = false;
  uint32_t last_position = 0;  // of the record RESTRETREC read last
};

// The statistics panel below the list: the drive's figures when it was
// opened and what the tagged files would free. Signed: more can be tagged
// than the drive has free.
struct ListStatistics {
  int window = 0;
  uint64_t total = 0, used = 0, free = 0, cluster = 0;
  int64_t projected_free = 0;
  int64_t tagged_bytes = 0;  // whole clusters
};

// The archived-file browser's state between calls, and the flags its
// callers set for it.
struct BrowserState {
  int layout = 1;                 // column layout 1 to 5 (5: host path)
  bool zoom_request = false;      // F2: browse again at the other size
  bool locate_request = false;    // F5: ask for a description to find
  bool smaller_size = true;       // the list box's size
  bool include_deleted = false;   // the after-archive actions list deleted records
  bool manual_selection = false;  // the selection of files to archive browses
  ListStatistics statistics;
};

struct RestoreState {
  char action = 0;
  // The restored file's name takes the current ID as its first three
  // letters (a saved index file of the set in use).
  bool id_rename = false;
  bool wrote = false;             // the last restore of one file put a file in place
  platform::FileIdentity placed;  // the file it put there, for the steps after it
  // The last restore of one file met a read-only file it could not make
  // writable and left it as it was (reported; the run ends with errors).
  bool kept_read_only = false;
  // The directories a restore run put files in, with the status their
  // records keep, given to them once the run's files are all in.
  std::map<std::string, platform::HostStatus> directory_statuses;
  Selection selection;
  WorkFileState work;
  sort::SortState sort;
};

}  // namespace velm::restore
