// Restore through the menus with no one at the keyboard: the program's own
// start-up, main menu and restore form, shown on the headless screen, keys
// typed as the screens ask for them. The form as it comes restores every
// archived file to where it came from.
//
//   velm_menu_restore DATA-DIRECTORY DRIVE-SETTING...
//
// The drive settings are those of `velm --drive`. Exit code as velm's, 99
// when a screen waited for a key the script has not got.
#include <cstdio>
#include <string>
#include <vector>

#include "app/startup.hpp"
#include "frame/program.hpp"
#include "kit/headless.hpp"
#include "kit/keys.hpp"
#include "kit/kit.hpp"
#include "platform/dos.hpp"
#include "platform/drives.hpp"
#include "platform/program_end.hpp"

int main(int argc, char** argv) {
  using namespace velm;
  if (argc < 2) {
    std::fprintf(stderr, "usage: velm_menu_restore DATA-DIRECTORY DRIVE-SETTING...\n");
    return 2;
  }
  platform::DriveTable table = platform::default_drive_table(argv[1]);
  for (int i = 2; i < argc; ++i) {
    if (const std::string message = platform::apply_drive_setting(table, argv[i]); !message.empty()) {
      std::fprintf(stderr, "velm_menu_restore: %s\n", message.c_str());
      return 2;
    }
  }
  platform::Dos dos(std::move(table));
  kit::HeadlessBackend keys;
  kit::Kit kit(keys);
  Program program(dos, kit);
  constexpr int kEnter = 13;
  keys.when("Main Menu", "R");
  keys.when("Press F10 to begin", {kit::kKeyF10});
  keys.when("or Restore them", "R");
  keys.when("Restore request has been completed successfully.", {kEnter});
  keys.when("Main Menu", "E");
  keys.always("  Waiting  ", {kEnter});  // the mount prompts: the shelf loads the volume
  keys.always("Press <Enter> to continue...", {kEnter});
  try {
    run_program(program, {"V:\\VELM.EXE"});
  } catch (const ProgramEnd& end) {
    return end.exit_code;
  } catch (const kit::NoMoreKeys&) {
    std::fprintf(stderr, "velm_menu_restore: a screen waited for a key:\n%s", keys.screen_text().c_str());
    return 99;
  }
}
