#pragma once
// What the restore of one file is told by the activity that calls it.

namespace velm::restore {

// Action letters: the restore and verify run, and the index restore.
inline constexpr char kRestoreRun = 'R';
inline constexpr char kIndexRestore = 'X';

struct RestoreState {
  char action = 0;
  // The restored file's name takes the current ID as its first three
  // letters (a saved index file of the set in use).
  bool id_rename = false;
};

}  // namespace velm::restore
