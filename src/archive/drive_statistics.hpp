#pragma once
// The manual selection's side panel: the drive's use, and the free space it
// would have once the tagged files are archived. Figures are 64-bit; one
// too wide for its place shows in millions ("2,000,000M").

#include <cstdint>
#include <string>

namespace velm {
struct Program;
}

namespace velm::archive {

struct DriveStatistics {
  int window = 0;
  uint64_t used = 0, free = 0, total = 0, cluster = 0;
  uint64_t projected_free = 0;
  uint64_t space_tagged = 0;
};

enum StatisticsMode { kMeasure = 0, kTagged = 1, kUntagged = 2 };

void show_drive_statistics(Program& program, DriveStatistics& panel, int mode, uint64_t size = 0);
void remove_drive_statistics(Program& program, DriveStatistics& panel);
// The files of the listed directory: their count and bytes.
void show_directory_totals(Program& program, DriveStatistics& panel, int files, uint64_t bytes);

// `value` with thousands commas, in millions when that is too wide.
std::string fitted_figure(uint64_t value, std::size_t width);

}  // namespace velm::archive
