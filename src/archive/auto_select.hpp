#pragma once
// The automatic selection: walks a directory (or its whole tree) and writes
// a PROCESS record into DISK.FIL for every file that qualifies, in walk
// order, until the free space the drive would have passes the target.

#include <cstdint>
#include <string>

#include "frame/paths.hpp"

namespace velm {
struct Program;
}

namespace velm::archive {

class HostChecks;

enum AutoSelectResult {
  kNoArchivingNecessary = -5,
  kSelectionQuit = -1,
  kWalkEnded = 0,
  kTargetReached = 1,
};

// `path` an absolute directory, `pattern` for match_name (empty: every
// name). On return the selection list and run_total_bytes are complete.
int auto_select(Program& program, const std::string& path, const std::string& pattern);
int walk_tree(Program& program, const std::string& path, const std::string& pattern);
// -1 the user quit, 0 not picked or the target not met yet, 1 picked and met.
int MATCH(Program& program, const HostChecks& checks, const std::string& directory, const FoundEntry& found,
          const std::string& pattern);

// Bytes a file of `size` takes on a drive of `cluster`-byte clusters.
uint64_t cluster_rounded(uint64_t size, uint64_t cluster);

}  // namespace velm::archive
