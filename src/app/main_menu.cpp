// The main screen and the main loop: every activity is reached from here and
// comes back here.
#include <array>
#include <string>

#include "frame/exit.hpp"
#include "frame/paths.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "app/startup.hpp"
#include "frame/utilities.hpp"
#include "frame/version.hpp"
#include "kit/kit.hpp"
#include "restore/index_restore.hpp"
#include "restore/state.hpp"
#include "setup/colours.hpp"
#include "store/data_files.hpp"

namespace velm {

namespace {

enum MainChoice { kArchive = 1, kRestore = 2, kSetUp = 3, kUtilities = 4, kHelp = 5, kExit = 7, kList = 8 };
enum ArchiveType { kManual = 1, kAutomatic = 2, kQuitToMain = 3 };

const std::array<kit::MenuItem, 7> kMainMenu = {{
    {"Archive files to diskette...", kArchive},
    {"Restore files from diskette", kRestore},
    {"List archived files", kList},
    {"Set up", kSetUp},
    {"Utilities...", kUtilities},
    {"Help", kHelp},
    {"Exit", kExit},
}};

const std::array<kit::MenuItem, 3> kArchiveTypeMenu = {{
    {"Select files manually", kManual},
    {"sCan files automatically", kAutomatic},
    {"Quit to main", kQuitToMain},
}};

const std::array<kit::MenuItem, 11> kUtilitiesMenu = {{
    {"Advanced system options", 11},
    {"Remove files after archival", 4},
    {"prEpare files for auto-restore", 10},
    {"Delete files from archives", 6},
    {"Verify archived files", 3},
    {"Pack the archive index", 7},
    {"Build indexes from archive volume", 2},
    {"Clean archive indexes", 5},
    {"Set alternate display colors", 1},
    {"Archive summary statistics", 9},
    {"Quit to Main", 8},
}};

struct MainScreen {
  int banner = 0;
  int information = 0;
};

void delete_main_windows(Program& program, MainScreen& screen) {
  if (screen.banner) program.kit.w_delete(screen.banner);
  if (screen.information) program.kit.w_delete(screen.information);
  screen = {};
}

void draw_box(kit::Kit& kit, int id) {
  kit.w_select(id);
  kit.w_clear();
  kit.w_frame();
}

MainScreen show_main_screen(Program& program) {
  auto& kit = program.kit;
  draw_background(program);
  MainScreen screen{kit.w_create(2, 40, 11, 75), kit.w_create(18, 6, 22, 75)};
  set_title_line(program, "");
  setup::load_colours(program, 0);
  draw_box(kit, screen.banner);
  kit.w_print_center(1, kit.colours().highlight, "V E L M O R I X");
  draw_box(kit, screen.information);
  kit.w_print_center(1, kit.colours().highlight, "V E L M O R I X");
  kit.w_print_center(2, kit.colours().highlight, version_line());
  kit.w_select(0);
  return screen;
}

// Reopens the data files around activities that must start from freshly
// read files.
void reopen_data_files(Program& program) {
  close_data_files(program);
  store::open_data_files(program, program.frame.program_directory + "\\VELM.EXE");
}

std::vector<kit::FormField> automatic_form_fields(const RunState& run) {
  using kit::FieldKind;
  return {
      {1, 24, FieldKind::text, 49, "Path to archive   ", run.auto_path},
      {3, 24, FieldKind::text, 12, "Pattern to archive", run.auto_pattern},
      {5, 24, FieldKind::yes_no, 1, "Process entire tree?", run.auto_whole_tree},
      {7, 24, FieldKind::text, 10, "Files older than  ", run.auto_older_than},
      {9, 29, FieldKind::text, 10, "Optional expiration date", run.auto_expiration},
      {11, 47, FieldKind::text, 10, "Archive until this amount of freespace met", run.auto_free_space},
      {13, 42, FieldKind::yes_no, 1, "Select ONLY files needing backup?    ", run.auto_backup_only},
      {15, 42, FieldKind::yes_no, 1, "Reset BACKUP indicator after archive?", run.auto_reset_backup},
  };
}

void keep_form_input(RunState& run, const std::vector<kit::FormField>& fields) {
  run.auto_path = fields[0].text;
  run.auto_pattern = fields[1].text;
  run.auto_whole_tree = fields[2].text;
  run.auto_older_than = fields[3].text;
  run.auto_expiration = fields[4].text;
  run.auto_free_space = fields[5].text;
  run.auto_backup_only = fields[6].text;
  run.auto_reset_backup = fields[7].text;
}

// An empty text is no date; otherwise "D:(" and the text must parse.
bool read_form_date(Program& program, const std::string& text, uint16_t& date) {
  if (text.empty()) {
    date = 0;
    return true;
  }
  int relation = 0;
  if (parse_date_spec(program, "D:(" + text, date, relation) == 0) return true;
  program.frame.help_context = 4;
  error_box(program, "Date %s invalid", text.c_str());
  return false;
}

// Checks the automatic form's input; false shows the form again.
bool accept_automatic_form(Program& program) {
  auto& run = program.run;
  auto& dos = program.dos;
  if (!read_form_date(program, run.auto_older_than, run.older_than_date)) return false;
  if (!read_form_date(program, run.auto_expiration, run.expiration_date)) {
    run.expiration_date = 0;
    return false;
  }
  run.free_space_target = parse_free_space(run.auto_free_space);
  run.backup_only = run.auto_backup_only.empty() ? 'N' : run.auto_backup_only[0];
  run.reset_backup = run.auto_reset_backup.empty() ? 'N' : run.auto_reset_backup[0];
  if (run.auto_path.size() >= 2 && run.auto_path[1] == ':') {
    char letter = static_cast<char>(run.auto_path[0] & ~0x20);
    if (!drive_valid(dos, letter)) {
      error_box(program, "Drive %c is invalid", run.auto_path[0]);
      return false;
    }
    dos.set_current_drive(letter - 'A');
  }
  if (dos.change_directory(run.auto_path) != 0) {
    error_box(program, "Path %s provided is invalid", run.auto_path.c_str());
    return false;
  }
  run.auto_path = current_directory(dos, dos.current_drive()).substr(0, 50);
  return true;
}

void automatic_archiving_form(Program& program) {
  for (;;) {
    draw_background(program);
    set_screen_title(program, "Automatic file selection");
    program.frame.diskscan_mode = true;
    program.frame.help_context = 3;
    auto fields = automatic_form_fields(program.run);
    int accepted = program.kit.w_form(4, kit::kCentre, fields, {}, nullptr, "Press F10 to begin");
    if (!accepted) return;
    keep_form_input(program.run, fields);
    if (!accept_automatic_form(program)) continue;
    // The selection, group choice and archive run take over from here.
    return;
  }
}

void archive_choice(Program& program, MainScreen& screen) {
  auto& kit = program.kit;
  kit.w_select(0);
  program.frame.help_context = 2;
  int type = kit.w_menu(8, 5, kArchiveTypeMenu, 1, "Select Archive type");
  if (type == 0 || type == kQuitToMain) return;
  delete_main_windows(program, screen);
  draw_background(program);
  if (type == kAutomatic) automatic_archiving_form(program);
}

void index_restore_choice(Program& program) {
  close_data_files(program);
  program.media.current_volume = 0;
  draw_background(program);
  set_screen_title(program, "Restore Indexes");
  program.frame.help_context = 9;
  const int status = program.kit.w_status(kit::kCentre, kit::kCentre, {"Now restoring archive indexes..."});
  program.restore.action = restore::kIndexRestore;
  const int result = restore::restore_indexes(program);
  program.kit.w_status_close(status);
  diskette_motor(program.dos, false);
  if (result == 0) program.kit.w_message(kit::kCentre, kit::kCentre, {"Index successfully restored"});
  else if (result != 2 && result != -2) error_box(program, "Error restoring archive indexes");
  reopen_data_files(program);
  program.media.current_volume = 0;
}

void utilities_choice(Program& program, MainScreen& screen) {
  program.frame.help_context = 7;
  int choice = program.kit.w_menu(2, 1, kUtilitiesMenu, 1, "Utilties");
  if (choice == 0 || choice == 8) return;
  delete_main_windows(program, screen);
  switch (choice) {
    case 9: program.frame.help_context = 70; break;
    case 1:
      program.frame.help_context = 8;
      reopen_data_files(program);
      break;
    case 3:
      program.frame.help_context = 33;
      draw_background(program);
      set_screen_title(program, "Verify restored files");
      reopen_data_files(program);
      break;
    case 2: index_restore_choice(program); break;
    default: break;
  }
}

void restore_choice(Program& program, MainScreen& screen, bool list) {
  auto& frame = program.frame;
  (list ? frame.list_mode : frame.restore_mode) = true;
  if (list) frame.help_context = 69;
  else frame.verify_mode = false;
  delete_main_windows(program, screen);
  draw_background(program);
  set_screen_title(program, list ? "List archived files" : "Restore Files");
  reopen_data_files(program);
  (list ? frame.list_mode : frame.restore_mode) = false;
}

}  // namespace

void draw_background(Program& program) {
  auto& kit = program.kit;
  int selected = kit.selected();
  kit.w_select(0);
  if (program.options.texture == 'Y') kit.w_fill(0, 0, 24, 79, 176, kit.colours().normal);
  else kit.w_clear();
  kit.w_select(selected);
}

void main_loop(Program& program) {
  MainScreen screen;
  for (;;) {
    if (!screen.banner) screen = show_main_screen(program);
    program.run.expiration_date = 0;
    program.frame.help_context = 1;
    switch (program.kit.w_menu(5, 5, kMainMenu, 1, "Main Menu")) {
      case kArchive: archive_choice(program, screen); break;
      case kRestore: restore_choice(program, screen, false); break;
      case kList: restore_choice(program, screen, true); break;
      case kSetUp:
        delete_main_windows(program, screen);
        draw_background(program);
        program.frame.help_context = 6;
        if (store::write_options(program) != 0) {
          error_box(program, "Error saving options to disk");
          exit_program(program);
        }
        break;
      case kUtilities: utilities_choice(program, screen); break;
      case kHelp: program.frame.help_context = 1; break;
      case kExit:
        delete_main_windows(program, screen);
        exit_program(program);
      default: break;
    }
  }
}

}  // namespace velm
