/*
 * Draws and updates the side panel that shows, as files are tagged, how much drive space archiving
 * them would free. A kMeasure call must come first: it reads the drive's figures and cluster size
 * into the panel, opens the window and draws the labels. Later kTagged and kUntagged calls adjust
 * the running totals and reprint just the changing figures.
 */
#include "archive/drive_statistics.hpp"

#include <algorithm>

#include "archive/auto_select.hpp"
#include "frame/colours.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "frame/utilities.hpp"
#include "kit/kit.hpp"

namespace velm::archive {

namespace {

// A window that still exists is reused as it stands, since saving under it again would store the
// panel itself as the background to restore.
void open_panel(Program& program, DriveStatistics& panel) {
  kit::Kit& kit = program.kit;
  if (panel.window && kit.exists(panel.window)) {
    kit.w_select(panel.window);
    return;
  }
  panel.window = kit.w_create(4, 55, 18, 77);
  kit.w_save_under(panel.window);
  if (kit.colour_display()) {
    const auto& entry = program.options.colours[kStatisticsColours];
    kit.w_set_colours(panel.window, entry[0], entry[3], entry[1], entry[2]);
  }
  kit.w_select(panel.window);
  kit.w_clear();
  kit.w_frame();
}

void draw_labels(Program& program, const DriveStatistics& panel) {
  kit::Kit& kit = program.kit;
  const uint8_t normal = kit.colours().normal;
  const uint8_t emphasis = kit.colours().highlight;
  kit.w_put_string(1, 3, emphasis, "Drive statistics");
  kit.w_put_string(2, 1, normal, "Used:              ");
  kit.w_put_string(3, 1, normal, "Free:              ");
  kit.w_put_string(4, 2, emphasis, "Projected freespace");
  kit.w_put_string(5, 1, normal, std::string(20, ' '));
  kit.w_put_string(6, 5, emphasis, "Space tagged:");
  kit.w_put_string(8, 5, emphasis, "Files tagged:");
  kit.w_put_string(10, 5, emphasis, "Files in dir");
  kit.w_put_string(12, 3, emphasis, "Characters in dir");
  kit.w_put_string(2, 8, normal, fitted_figure(panel.used, 13));
  kit.w_put_string(3, 8, normal, fitted_figure(panel.free, 13));
}

void measure(Program& program, DriveStatistics& panel) {
  working_indicator(program, 1);
  const int drive = program.dos.current_drive();
  drive_space(program.dos, drive, panel.total, panel.used, panel.free);
  panel.cluster = cluster_size(program.dos, drive);
  // Nothing counts as tagged after a measurement, so the projection starts level with the real
  // free space, which is the floor untagging relies on.
  panel.projected_free = panel.free;
  panel.space_tagged = 0;
  open_panel(program, panel);
  draw_labels(program, panel);
  working_indicator(program, 0);
}

}  // namespace

// With width 13, 2,000,000,000,000 needs 17 characters and becomes 2,000,000M; the division drops
// the remainder.
std::string fitted_figure(uint64_t value, std::size_t width) {
  std::string text = format_number(int64_t(value));
  if (text.size() <= width) return text;
  return format_number(int64_t(value / 1000000)) + "M";
}

void show_drive_statistics(Program& program, DriveStatistics& panel, int mode, uint64_t size) {
  // Uses the cluster size of an earlier measurement; kMeasure itself ignores the result.
  const uint64_t rounded = cluster_rounded(size, panel.cluster);
  if (mode == kMeasure) measure(program, panel);
  if (mode == kTagged) {
    panel.projected_free += rounded;
    panel.space_tagged += rounded;
  }
  if (mode == kUntagged) {
    // Caps the subtraction at what tagging added, so the unsigned total cannot wrap: with 1000
    // free and 5096 projected, taking off 8192 removes 4096.
    panel.projected_free -= std::min(rounded, panel.projected_free - panel.free);
    panel.space_tagged -= std::min(rounded, panel.space_tagged);
  }
  kit::Kit& kit = program.kit;
  const int selected = kit.selected();
  kit.w_select(0);
  const uint8_t normal = kit.colours().normal;
  // Padding to 13 wipes what a longer figure left behind.
  kit.w_print_at(9, 61, normal, "%-13s", fitted_figure(panel.projected_free, 13).c_str());
  kit.w_print_at(11, 61, normal, "%-13s", fitted_figure(panel.space_tagged, 13).c_str());
  // The count comes from the program's archive state, so callers update that before calling.
  kit.w_print_at(13, 61, normal, "%-4d", program.archive.count);
  kit.w_select(selected);
}

void show_directory_totals(Program& program, DriveStatistics&, int files, uint64_t bytes) {
  kit::Kit& kit = program.kit;
  const int selected = kit.selected();
  kit.w_select(0);
  kit.w_print_at(15, 61, kit.colours().normal, "%-5d", files);
  kit.w_print_at(17, 61, kit.colours().normal, "%10s", fitted_figure(bytes, 10).c_str());
  kit.w_select(selected);
}

// The background is restored while the window still exists; zeroing the handle makes a second
// removal do nothing.
void remove_drive_statistics(Program& program, DriveStatistics& panel) {
  kit::Kit& kit = program.kit;
  if (panel.window && kit.exists(panel.window)) {
    kit.w_restore_under(panel.window);
    kit.w_delete(panel.window);
  }
  panel.window = 0;
}

}  // namespace velm::archive
