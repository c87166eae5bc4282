#pragma once
// The two gauges of the transfer screens: the thermometer (bytes done
// against the run's total) and the volume gauge (how full the archive drive
// is, or how many cylinders a format has done).

#include <cstdint>

namespace velm {

struct Program;

struct ProgressState {
  int thermometer_window = 0;  // 0 while none is open
  uint64_t thermometer_sum = 0;
  // What the volume gauge measured last, so that a write does not measure
  // the drive again.
  char gauge_drive = 0;
  int gauge_volume = -1;
  uint64_t gauge_total = 0;
  bool measure_every_time = false;  // set by the restore
};

// amount 0 opens a fresh thermometer and resets the sum.
void advance_thermometer(Program& program, int64_t total, int64_t amount);
// total_units 0: the drive's use in bytes; otherwise used_units / total_units.
int show_volume_gauge(Program& program, char drive, int64_t free, uint16_t total_units, uint16_t used_units);

}  // namespace velm
