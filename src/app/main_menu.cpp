// The main screen and the main loop: every activity is reached from here and
// comes back here.
#include <array>
#include <string>

#include "app/startup.hpp"
#include "archive/auto_form.hpp"
#include "archive/descriptions.hpp"
#include "archive/scandisk.hpp"
#include "frame/colours.hpp"
#include "frame/exit.hpp"
#include "frame/paths.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "frame/utilities.hpp"
#include "frame/version.hpp"
#include "help/help.hpp"
#include "kit/kit.hpp"
#include "maintain/maintenance.hpp"
#include "maintain/originals.hpp"
#include "maintain/zorvdel.hpp"
#include "restore/index_restore.hpp"
#include "restore/restore_form.hpp"
#include "restore/state.hpp"
#include "setup/colours.hpp"
#include "setup/forms.hpp"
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
  load_colours(program, 0);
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
  // Either failure is reported on the way (a close through the exit path);
  // going on would read back files that may not hold what was written.
  if (close_data_files(program) != 0) exit_program(program);
  if (store::open_data_files(program, program.frame.program_directory + "\\VELM.EXE") != 0)
    exit_program(program);
}

void archive_choice(Program& program, MainScreen& screen) {
  auto& kit = program.kit;
  kit.w_select(0);
  program.frame.help_context = 2;
  int type = kit.w_menu(8, 5, kArchiveTypeMenu, 1, "Select Archive type");
  if (type == 0 || type == kQuitToMain) return;
  delete_main_windows(program, screen);
  draw_background(program);
  if (archive::ask_run_details(program) == -1) return;
  const std::string program_path = program.frame.program_directory + "\\VELM.EXE";
  if (type == kManual) archive::manual_archiving(program, program_path);
  else archive::automatic_archiving(program, program_path);
}

void index_restore_choice(Program& program) {
  // The indexes are about to be rebuilt from the volumes; a file that would
  // not close is left to that rebuild.
  (void)close_data_files(program);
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
    case 11:
      (void)setup::advanced_options(program);  // it saved what the user confirmed
      (void)store::write_options(program);     // a failure tells of itself
      break;
    case 9:
      program.frame.help_context = 70;
      (void)maintain::summary_statistics(program);  // the key that closed the box
      break;
    case 6: (void)maintain::delete_index_records(program); break;  // it has told the user how it went
    case 7:
      (void)maintain::pack_file_index(program);  // it has told the user; the files are closed either way
      reopen_data_files(program);
      break;
    case 5:
      if (maintain::clean_indexes(program) == 1) reopen_data_files(program);
      break;
    case 1:
      program.frame.help_context = 8;
      (void)setup::colour_setup(program);  // always 0
      reopen_data_files(program);
      break;
    case 3:
      program.frame.help_context = 33;
      program.frame.verify_mode = true;
      draw_background(program);
      set_screen_title(program, "Verify restored files");
      (void)restore::restore_form(program);  // the activity has told the user how it went
      program.frame.verify_mode = false;
      reopen_data_files(program);
      break;
    case 2: index_restore_choice(program); break;
    case 4: (void)maintain::ZORVDEL(program, maintain::kRemoveFiles); break;  // it has told the user how it went
    case 10: (void)maintain::ZORVDEL(program, maintain::kPrepareFiles); break;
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
  (void)restore::restore_form(program);  // the activity has told the user how it went
  reopen_data_files(program);
  (list ? frame.list_mode : frame.restore_mode) = false;
}

}  // namespace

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
        (void)setup::system_defaults(program);  // the record is written either way
        if (store::write_options(program) != 0) {
          error_box(program, "Error saving options to disk");
          exit_program(program);
        }
        break;
      case kUtilities: utilities_choice(program, screen); break;
      case kHelp:
        program.frame.help_context = 1;
        help::help_viewer(program);
        break;
      case kExit:
        delete_main_windows(program, screen);
        exit_program(program);
      default: break;
    }
  }
}

}  // namespace velm
