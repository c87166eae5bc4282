/*
 * Paints the progress screen of a restore or verify run at fixed rows and columns of window 0.
 * draw_restore_screen lays down the labels; the show functions then overwrite the values beside
 * them, and those that change from file to file are padded with blanks so that a short value wipes
 * out a longer one. Each function works through a FullScreen object, which selects window 0 and
 * goes back to the caller's window when it ends.
 */
#include "restore/run_screen.hpp"

#include "frame/program.hpp"
#include "frame/utilities.hpp"
#include "kit/kit.hpp"
#include "store/index_strings.hpp"

namespace velm::restore {
namespace {

void centre(kit::Kit& kit, int row, uint8_t attr, const std::string& text) {
  kit.w_put_string(row, (kit::kColumns - int(text.size())) / 2, attr, text);
}

// The full screen is drawn on, whatever window was selected.
struct FullScreen {
  // The old window is noted before window 0 is selected, or the destructor would have only 0 to go
  // back to.
  explicit FullScreen(kit::Kit& k) : kit(k), previous(k.selected()) {
    kit.w_select(0);
    normal = kit.colours().normal;
    highlight = kit.colours().highlight;
  }
  ~FullScreen() { kit.w_select(previous); }
  kit::Kit& kit;
  int previous;
  uint8_t normal = 0, highlight = 0;
};

}  // namespace

void draw_restore_screen(Program& program, char restore_drive, const std::string& group_name) {
  FullScreen s(program.kit);
  kit::Kit& kit = s.kit;
  centre(kit, 1, s.highlight, "V E L M O R I X");
  if (program.frame.id_given) kit.w_print_at(1, 72, s.highlight, "ID=%s", program.frame.id);
  centre(kit, 3, s.normal, program.frame.verify_mode ? "Verification processing" : "Restore processing");
  if (!group_name.empty()) centre(kit, 4, s.normal, "Group name: " + group_name);
  kit.w_put_string(6, 39, s.highlight, "Total       Completed      Remaining");
  const char* labels[][2] = {{"7", "Files:"}, {"8", "Characters:"}, {"10", "Path:"},
                             {"11", "Filename:"}, {"12", "Size:"}, {"13", "Date/Time:"}};
  // The rows are held as text so that one array of strings carries both parts; atoi turns "10"
  // back into row 10.
  for (const auto& [row, text] : labels) kit.w_put_string(std::atoi(row), 25, s.highlight, text);
  // The FullScreen inside this call finds window 0 selected and returns to it, so the lines below
  // still land on the full screen.
  show_restore_drive(program, restore_drive);
  kit.w_put_string(21, 43, s.normal, "Total characters:");
  kit.w_put_string(22, 43, s.normal, "Characters used:");
  kit.w_put_string(23, 43, s.normal, "Characters free:");
  kit.w_put_string(23, 2, s.highlight, "Percentage Complete:");
}

void show_restore_totals(Program& program, const RunTotals& t, bool start) {
  FullScreen s(program.kit);
  if (start) {
    s.kit.w_print_at(7, 39, s.normal, "%d", int(t.files));
    s.kit.w_print_at(8, 39, s.normal, "%s", format_number(t.bytes).c_str());
  }
  // Thirteen characters from column 51 and two blanks put the second figure at column 66, in line
  // with the remaining characters printed below it.
  s.kit.w_print_at(7, 51, s.normal, "%-13d  %-13d", int(t.files_done), int(t.files - t.files_done));
  s.kit.w_print_at(8, 51, s.normal, "%-13s", format_number(t.bytes_done).c_str());
  s.kit.w_print_at(8, 66, s.normal, "%-13s", format_number(t.bytes - t.bytes_done).c_str());
}

void show_restore_file(Program& program, const store::FILEINDX& r) {
  FullScreen s(program.kit);
  std::string date, time;
  format_dos_datetime(r.fdate, r.ftime, date, time);
  // The precision cuts as well as pads: a longer directory shows its first 40 characters, ending
  // at column 76.
  s.kit.w_print_at(10, 37, s.normal, "%-40.40s", r.directory.c_str());
  s.kit.w_print_at(11, 37, s.normal, "%-13s", store::fixed_text(r.filename).c_str());
  s.kit.w_print_at(12, 37, s.normal, "%-12s                 ", format_number(r.fsize).c_str());
  s.kit.w_print_at(13, 37, s.normal, "%-8s/%-8s", date.c_str(), time.c_str());
}

void show_restore_drive(Program& program, char restore_drive) {
  FullScreen s(program.kit);
  s.kit.w_print_at(17, 48, s.highlight, "Disk statistics for drive %c:", restore_drive);
}

void show_target_directory(Program& program, const std::string& target) {
  FullScreen s(program.kit);
  s.kit.w_print_at(15, 25, s.highlight, "Target directory:  %-35s", target.c_str());
}

}  // namespace velm::restore
