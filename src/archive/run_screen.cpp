/*
 * Paints the archive run's figures on kit window 0 and keeps the counters behind them.
 * draw_archive_screen lays down the labels; show_run_totals zeroes the counters at the start and
 * adds to them as files finish, while show_current_file fills in the lines about one file. The
 * helpers leave window 0 selected, so the public drawing functions note the selected window first
 * and select it again before returning.
 */
#include "archive/run_screen.hpp"

#include "frame/program.hpp"
#include "frame/progress.hpp"
#include "frame/utilities.hpp"
#include "kit/kit.hpp"
#include "store/group_index.hpp"
#include "store/groups.hpp"

namespace velm::archive {

namespace {

struct Attributes {
  uint8_t normal, emphasis, bar;
};

// The full screen selected, with the attributes of its colour set.
Attributes full_screen(kit::Kit& kit) {
  kit.w_select(0);
  const kit::ColourSet c = kit.colours();
  return {c.normal, c.highlight, kit.colour_display() ? c.reverse : c.normal};
}

// The size is made signed before the subtraction; an odd remainder rounds down, so on 80 columns a
// 15-character text starts at column 32.
void centre(kit::Kit& kit, int row, uint8_t attr, const std::string& text) {
  kit.w_put_string(row, (kit::kColumns - int(text.size())) / 2, attr, text);
}


void show_changing_totals(Program& program) {
  kit::Kit& kit = program.kit;
  const ArchiveRunState& run = program.archive;
  const uint8_t normal = full_screen(kit).normal;
  // Padding to 13 places wipes the digits of a longer earlier number, as when 1000 remaining
  // becomes 999. The second figure lands at 52 + 13 + 1 = 66, the column used for the bytes below.
  kit.w_print_at(8, 52, normal, "%-13d %-13d", run.files_done, run.files_total - run.files_done);
  kit.w_print_at(9, 52, normal, "%-13s", format_number(run.bytes_done).c_str());
  kit.w_print_at(9, 66, normal, "%-13s", format_number(run.run_total_bytes - run.bytes_done).c_str());
}

// The group's totals grow by the whole run when it starts.
void raise_group_totals(Program& program) {
  const ArchiveRunState& run = program.archive;
  store::GroupState& groups = program.groups;
  // Positions count from 1; 0 or one beyond the list leaves the totals alone.
  const int position = groups.selected_position;
  if (position < 1 || position > int(groups.list.size())) return;
  store::GroupRecord& group = groups.list[std::size_t(position - 1)];
  store::add_to_group_totals(group, uint32_t(run.files_total), uint32_t(run.run_total_bytes));
  int32_t id = group.groupid;
  // The group was read when it was chosen; only a write failure, which
  // ends the program inside IOMG, could stop the update.
  (void)store::IOMG(program, 'U', id, group);
  store::free_group_array(program);
}

}  // namespace

void draw_archive_screen(Program& program) {
  kit::Kit& kit = program.kit;
  const int previous = kit.selected();
  const Attributes a = full_screen(kit);
  kit.w_put_string(19, 47, a.bar, std::string(30, char(176)));
  centre(kit, 1, a.emphasis, "V E L M O R I X");
  if (program.frame.id_given) kit.w_print_at(1, 72, a.emphasis, "ID=%s", program.frame.id);
  centre(kit, 3, a.normal, "Archive processing");
  const int group = program.groups.selected_position;
  if (group > 0) centre(kit, 5, a.emphasis, "Archive group: " + store::group_list_name(program, group));
  const char* labels[] = {"Path:", "Filename:", "Size:", "Date/Time:"};
  for (int i = 0; i < 4; ++i) kit.w_put_string(12 + i, 25, a.emphasis, labels[i]);
  // Starting at column 20, the headings fall at 39, 52 and 66, where the figures are printed; move
  // them together.
  kit.w_put_string(7, 20, a.emphasis, "                   Total        Completed     Remaining");
  kit.w_put_string(8, 25, a.emphasis, "Files:");
  kit.w_put_string(9, 25, a.emphasis, "Characters:");
  kit.w_print_at(17, 48, a.emphasis, "Disk statistics for drive %c:", program.options.arcdrive);
  kit.w_put_string(21, 43, a.normal, "Total characters:");
  kit.w_put_string(22, 43, a.normal, "Characters used: ");
  kit.w_put_string(23, 43, a.normal, "Characters free: ");
  kit.w_put_string(1, 10, a.normal, "100%");
  kit.w_put_string(23, 2, a.emphasis, "Percentage Complete:");
  kit.w_select(previous);
}

void show_current_file(Program& program, const std::string& directory, const std::string& name,
                       const PROCESS& record) {
  kit::Kit& kit = program.kit;
  const int previous = kit.selected();
  const uint8_t normal = full_screen(kit).normal;
  std::string date, time;
  // The result is ignored: a zero date has month 0, which gives an empty text, so blanks stand
  // before the slash.
  format_dos_datetime(record.fdate, record.ftime, date, time);
  kit.w_print_at(12, 37, normal, "%-40s", directory.c_str());
  kit.w_print_at(13, 37, normal, "%-13s", name.c_str());
  kit.w_print_at(14, 37, normal, "%-12s                   ", format_number(record.fsize).c_str());
  kit.w_print_at(15, 37, normal, "%-8s/%-8s", date.c_str(), time.c_str());
  kit.w_select(previous);
}

void show_run_totals(Program& program, int mode, const PROCESS* record) {
  kit::Kit& kit = program.kit;
  ArchiveRunState& run = program.archive;
  const int previous = kit.selected();
  if (mode == kTotalsFileDone) {
    run.files_done += 1;
    // The file-done mode needs a record, although the parameter defaults to null.
    run.bytes_done += record->fsize;
    show_changing_totals(program);
    kit.w_select(previous);
    return;
  }
  run.files_done = 0;
  run.bytes_done = 0;
  run.files_total = run.count;
  // In DISKSCAN mode the entries are in DISK.FIL and not in pr_array, so run_total_bytes must
  // already be set when the run starts.
  if (!program.frame.diskscan_mode) {
    run.run_total_bytes = 0;
    for (const PROCESS& entry : run.pr_array) run.run_total_bytes += entry.fsize;
  }
  const uint8_t normal = full_screen(kit).normal;
  kit.w_print_at(8, 39, normal, "%d", run.files_total);
  kit.w_print_at(9, 39, normal, "%s", format_number(run.run_total_bytes).c_str());
  show_changing_totals(program);
  advance_thermometer(program, run.run_total_bytes, 0);
  raise_group_totals(program);
  kit.w_select(previous);
}

void remove_thermometer(Program& program) {
  kit::Kit& kit = program.kit;
  int& window = program.progress.thermometer_window;
  // Zero means no window; the second test covers one that the kit no longer has. What lay beneath
  // is restored while the window still exists.
  if (window != 0 && kit.exists(window)) {
    kit.w_restore_under(window);
    kit.w_delete(window);
  }
  // This clears the shared progress state through the reference, so a repeated call does nothing.
  window = 0;
}

}  // namespace velm::archive
