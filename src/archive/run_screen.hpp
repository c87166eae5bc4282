#pragma once
// The archive run's progress screen: fixed labels, the file being archived
// and the run's totals.

#include <string>

#include "archive/process_record.hpp"

namespace velm {
struct Program;
}

namespace velm::archive {

inline constexpr int kTotalsStart = 0;
inline constexpr int kTotalsFileDone = 1;

void draw_archive_screen(Program& program);
void show_current_file(Program& program, const std::string& directory, const std::string& name,
                       const PROCESS& record);
// kTotalsStart opens the totals and the thermometer (and raises the chosen
// group's totals); kTotalsFileDone counts `record` as finished.
void show_run_totals(Program& program, int mode, const PROCESS* record = nullptr);
// Takes the thermometer window away with what it covered restored.
void remove_thermometer(Program& program);

}  // namespace velm::archive
