// The statistics panel under the archived-file list: the list's totals
// and, outside the list activity, the current drive and the free space it
// would have once the tagged files are back.
#include <string>

#include "archive/auto_select.hpp"
#include "frame/colours.hpp"
#include "frame/program.hpp"
#include "frame/utilities.hpp"
#include "kit/kit.hpp"
#include "restore/archived_list.hpp"

namespace velm::restore {
namespace {

// Shows the figures of the list in a panel at the bottom of the screen and keeps them current as
// files are tagged. list_statistics is the entry: kOpenPanel builds the window and takes the
// drive's figures once, while another action adjusts the tagged counts, and both then redraw. The
// figures live in program.browser.statistics and program.restore.work, so the panel must be open
// before changes are counted.
constexpr std::size_t kFigureWidth = 13;

// With thousands separators; in millions when wider than its place, as
// the manual selection shows it ("2,000,000M").
std::string figure(int64_t value) {
  // The width counts separators and sign: 1,234,567,890 just fits in 13, while 12,345,678,901
  // takes 14 and becomes "12,345M", the rest cut off and not rounded.
  std::string text = format_number(value);
  if (text.size() <= kFigureWidth) return text;
  return format_number(value / 1000000) + "M";
}

void open_panel(Program& program) {
  kit::Kit& kit = program.kit;
  ListStatistics& panel = program.browser.statistics;
  const bool listing = program.frame.list_mode;
  // Must come before w_create, which overwrites the only handle to the old window and with it the
  // way to restore the screen beneath.
  if (panel.window && kit.exists(panel.window)) close_list_statistics(program);
  panel.window = kit.w_create(listing ? 23 : 21, 0, 24, 79);
  if (panel.window == 0) return;
  kit.w_save_under(panel.window);
  if (kit.colour_display()) {
    const auto& entry = program.options.colours[kStatisticsColours];
    kit.w_set_colours(panel.window, entry[0], entry[3], entry[1], entry[2]);
  }
  kit.w_select(panel.window);
  kit.w_clear();
  const int drive = program.dos.current_drive();
  drive_space(program.dos, drive, panel.total, panel.used, panel.free);
  panel.cluster = cluster_size(program.dos, drive);
  // The projection starts at the free space read here; count_change then moves it without asking
  // the drive again.
  panel.projected_free = int64_t(panel.free);
  panel.tagged_bytes = 0;
  const kit::ColourSet colours = kit.colours();
  kit.w_fill(0, 1, 0, 79, 205, colours.normal);
  // The list activity's window has only rows 0 and 1, so rows 2 and 3 exist just for the other
  // activities.
  if (listing) return;
  kit.w_print_at(2, 0, colours.normal, "Drive stats-   Total:  %-13s   Used:  %-13s  Free:  %-13s",
                 figure(int64_t(panel.total)).c_str(), figure(int64_t(panel.used)).c_str(),
                 figure(int64_t(panel.free)).c_str());
  kit.w_put_string(3, 61, colours.highlight, "F2 Toggles screen");
}

void count_change(Program& program, int action, uint32_t size) {
  ListStatistics& panel = program.browser.statistics;
  // Whole clusters are counted, as a file takes them on disk: with 4,096-byte clusters, 5,000
  // bytes count as 8,192. Any action but kTagged takes the same amount off again.
  const auto rounded = int64_t(archive::cluster_rounded(size, panel.cluster));
  const int sign = action == kTagged ? 1 : -1;
  program.restore.work.tagged += sign;
  panel.tagged_bytes += sign * rounded;
  panel.projected_free -= sign * rounded;
}

void draw_figures(Program& program) {
  kit::Kit& kit = program.kit;
  const ListStatistics& panel = program.browser.statistics;
  const WorkFileState& work = program.restore.work;
  const uint8_t normal = kit.colours().normal;
  const std::string characters = figure(work.total_bytes);
  if (program.frame.list_mode) {
    kit.w_print_at(1, 0, normal, "List stats -   Total files:  %4d  Characters:  %-13s", int(work.records),
                   characters.c_str());
    return;
  }
  kit.w_print_at(1, 0, normal, "List stats -   Total files:  %4d  Characters:  %-13s  Tagged:  %4d ",
                 int(work.records), characters.c_str(), int(work.tagged));
  kit.w_print_at(3, 0, normal, "Projected free space:  %-13s  Tagged: %-13s",
                 figure(panel.projected_free).c_str(), figure(panel.tagged_bytes).c_str());
}

}  // namespace

void list_statistics(Program& program, int action, uint32_t size) {
  kit::Kit& kit = program.kit;
  const int selected = kit.selected();
  if (action == kOpenPanel) open_panel(program);
  const int window = program.browser.statistics.window;
  // Without a live window the change is not counted either, so work.tagged stays as it was.
  if (window == 0 || !kit.exists(window)) return;
  if (action != kOpenPanel) count_change(program, action, size);
  kit.w_select(window);
  draw_figures(program);
  // Back to where the caller drew: the list box while browsing.
  kit.w_select(selected == window ? 0 : selected);
}

void close_list_statistics(Program& program) {
  kit::Kit& kit = program.kit;
  // A reference, so that the zero below reaches the shared state and a second close does nothing.
  int& window = program.browser.statistics.window;
  if (window && kit.exists(window)) {
    kit.w_restore_under(window);
    kit.w_delete(window);
  }
  window = 0;
}

}  // namespace velm::restore
