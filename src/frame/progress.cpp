/*
 * Draws two text-mode progress gauges as runs of filled and empty block characters. Both keep
 * their state in program.progress between calls: the thermometer adds up the amounts it is given
 * and owns a window, while the volume gauge remembers its last drive measurement and writes on
 * window 0. A call with amount 0 has to come first in a run, since it clears the sum and opens the
 * window that later calls fill. Each gauge notes the selected window and selects it again at the
 * end, so the caller can go on writing where it was.
 */
#include "frame/progress.hpp"

#include <algorithm>
#include <string>

#include "frame/colours.hpp"
#include "frame/program.hpp"
#include "frame/utilities.hpp"
#include "kit/kit.hpp"

namespace velm {

namespace {

constexpr uint8_t kFilled = 219;
constexpr uint8_t kEmpty = 176;
constexpr int kThermometerCells = 19;
constexpr int kGaugeCells = 31;

// The thermometer window: screen rows 1 to 21, columns 6 to 18; its 19
// cells stand on screen rows 2 to 20 at column 10.
constexpr int kThermometerTop = 1;
constexpr int kThermometerLeft = 6;
constexpr int kCellColumn = 10;

int open_thermometer(Program& program) {
  kit::Kit& kit = program.kit;
  const int id = kit.w_create(kThermometerTop, kThermometerLeft, 21, 18);
  if (id == 0) return 0;
  kit.w_save_under(id);
  kit.w_select(id);
  if (kit.colour_display()) {
    const auto& entry = program.options.colours[kThermometerColours];
    kit.w_set_colours(id, entry[0], entry[3], entry[1], entry[2]);
  }
  kit.w_clear();
  kit.w_frame();
  const uint8_t emphasis = kit.colours().highlight;
  kit.w_put_string(0, 1, emphasis, "100%");
  kit.w_put_string(20, 1, emphasis, "0%");
  return id;
}

}  // namespace

void advance_thermometer(Program& program, int64_t total, int64_t amount) {
  ProgressState& p = program.progress;
  kit::Kit& kit = program.kit;
  const bool open = amount == 0;
  if (open) p.thermometer_sum = 0;
  p.thermometer_sum += static_cast<uint64_t>(amount);

  // Nothing but empty files: the run is as good as done.
  double ratio = total > 0 ? double(p.thermometer_sum) / double(total) : 1.0;
  ratio = std::min(ratio, 1.0);
  // A cell counts only once it is full: 500 of 1000 bytes gives 19 * 0.5 = 9.5, so 9 cells. The
  // printed percentage is rounded instead, so 999 of 1000 fills 18 cells but reads 100%.
  const int filled = std::min(int(kThermometerCells * ratio), kThermometerCells);

  const int previous = kit.selected();
  if (open) {
    // The old window has to go before the new one is created, or the new one would save it as part
    // of the screen beneath.
    if (p.thermometer_window != 0 && kit.exists(p.thermometer_window)) {
      kit.w_restore_under(p.thermometer_window);
      kit.w_delete(p.thermometer_window);
    }
    p.thermometer_window = open_thermometer(program);
  }
  if (p.thermometer_window != 0 && kit.exists(p.thermometer_window)) {
    kit.w_select(p.thermometer_window);
    const uint8_t normal = kit.colours().normal;
    for (int cell = 0; cell < kThermometerCells; ++cell) {
      const int row = kThermometerCells - cell;  // cell 0 at the bottom
      const uint8_t ch = cell < filled ? kFilled : kEmpty;
      kit.w_put_cell(row, kCellColumn - kThermometerLeft, ch, normal);
      kit.w_put_cell(row, kCellColumn - kThermometerLeft + 1, ch, normal);
    }
  }
  kit.w_select(0);
  kit.w_print_at(23, 24, kit.colours().normal, "%2.0f%%", ratio * 100);
  kit.w_select(previous);
}

int show_volume_gauge(Program& program, char drive, int64_t free, uint16_t total_units, uint16_t used_units) {
  ProgressState& p = program.progress;
  const int volume = program.media.current_volume;
  double used = 0;
  double total = 0;
  if (total_units != 0) {
    // No drive letter equals 0, so the next call in bytes measures the drive afresh.
    p.gauge_drive = 0;
    used = used_units == 0 ? 1 : used_units;
    total = total_units;
  } else {
    // While none of these conditions holds, the caller's free figure is used with the remembered
    // total; a measurement replaces both.
    if (drive != p.gauge_drive || program.media.ARCSPACE == 0 || p.measure_every_time ||
        volume != p.gauge_volume) {
      uint64_t drive_total = 0, drive_used = 0, drive_free = 0;
      // Clearing bit 0x20 turns a lower-case letter into upper case: 'c' (0x63) becomes 'C'
      // (0x43), which gives drive 2.
      drive_space(program.dos, (drive & ~0x20) - 'A', drive_total, drive_used, drive_free);
      free = int64_t(drive_free);
      p.gauge_drive = drive;
      p.gauge_volume = volume;
      p.gauge_total = drive_total;
    }
    total = double(p.gauge_total);
    used = total - double(free);
  }
  const double ratio = total > 0 ? std::clamp(used / total, 0.0, 1.0) : 0.0;
  diskette_motor(program.dos, true);

  kit::Kit& kit = program.kit;
  const int previous = kit.selected();
  kit.w_select(0);
  const kit::ColourSet colours = kit.colours();
  if (program.frame.archiving_active) kit.w_print_at(18, 58, colours.normal, "Volume %d", volume);
  // With 1000 bytes in total and 250 free the ratio is 0.75, and 31 * 0.75 = 23.25 fills 23 cells.
  const int filled = std::min(int(kGaugeCells * ratio), kGaugeCells);
  const uint8_t bar = kit.colour_display() ? colours.reverse : colours.normal;
  for (int cell = 0; cell < kGaugeCells; ++cell)
    kit.w_put_cell(19, 47 + cell, cell < filled ? kFilled : kEmpty, bar);
  if (total_units != 0) {
    kit.w_print_at(22, 63, colours.normal, "%11c", ' ');
    kit.w_print_at(23, 63, colours.normal, "%11c", ' ');
  } else {
    // The padding to 15 columns wipes what a longer figure left behind.
    kit.w_print_at(21, 63, colours.normal, "%-15s", format_number(int64_t(total)).c_str());
    kit.w_print_at(22, 63, colours.normal, "%-15s", format_number(int64_t(used)).c_str());
    kit.w_print_at(23, 63, colours.normal, "%-15s", format_number(free).c_str());
  }
  kit.w_select(previous);
  return 0;
}

}  // namespace velm
