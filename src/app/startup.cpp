/*
 * Takes the program from its arguments to the main loop, or to an index rebuild that needs no
 * menu. Both entries install the exit path first and settle the /ID: switch before the data files
 * are opened, because the ID selects the set. The interactive entry then starts the screen, opens
 * the files, lets INPARM preset the run state and fills what is still unset from the stored
 * options. After that it either shows the options form and ends, or goes on to the automatic job
 * and the menu. Neither entry returns: each ends by an exception or through the exit path.
 */
#include "app/startup.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/automatic.hpp"
#include "app/exit_path.hpp"
#include "app/hotkeys.hpp"
#include "app/inparm.hpp"
#include "frame/colours.hpp"
#include "frame/critical.hpp"
#include "frame/exit.hpp"
#include "frame/paths.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "help/help.hpp"
#include "kit/kit.hpp"
#include "platform/program_end.hpp"
#include "restore/index_rebuild.hpp"
#include "setup/forms.hpp"
#include "store/data_files.hpp"

namespace velm {

namespace {

// The handlers hold a reference to program, so they see its state at the moment of the key press,
// and program must outlive the reading of keys.
void register_hot_keys(Program& program) {
  program.kit.w_hot_key(kit::kKeyF1, [&program] { help::help_viewer(program); });
  program.kit.w_hot_key(kit::kKeyF3, [&program] { dos_shell(program); });
  program.kit.w_hot_key(kit::kKeyAltF2, [&program] { record_dump(program); });
}

// The result has no closing backslash: "C:\VELM\VELM.EXE" gives "C:\VELM". A path without a
// backslash, or with its only one in front, gives an empty string.
std::string directory_part(const std::string& path) {
  auto cut = path.find_last_of('\\');
  return cut != std::string::npos && cut >= 1 ? path.substr(0, cut) : std::string();
}

// The DOS prompt of a command shell started from the program reminds the
// user how to come back.
void extend_prompt(Program& program) {
  // $_ is the prompt code for a new line, so the reminder stands above the user's own prompt.
  // Without a PROMPT variable nothing is set.
  auto prompt = program.dos.getenv("PROMPT");
  if (prompt) program.dos.setenv("PROMPT", "Type 'EXIT' to return to VELMORIX$_" + *prompt);
}

// Called before the data files are opened, so the critical handler is already in place for that
// disk access.
void start_screen(Program& program) {
  program.kit.w_screen_init();
  attach_speaker(program);
  install_critical_handler(program);
  program.kit.w_save_screen();
}

// The sizes are 16384, 63488 and 32768 bytes; an unset level 0 gets the last. A full 65536 would
// not fit the 16-bit result.
uint16_t output_buffer_size(int level) {
  switch (level) {
    case 1: return 0x4000;
    case 3: return 0xF800;
    default: return 0x8000;
  }
}

// Has to follow INPARM: a zero field means that no switch set it, and only then does the stored
// option, or 'N' for backup_only, fill it.
void apply_options(Program& program) {
  auto& run = program.run;
  auto& options = program.options;
  program.frame.output_buffer_size = output_buffer_size(run.output_buffer_level);
  if (!run.delete_override) run.delete_override = options.delete_;
  set_sound_switch(program, options.sounds[0]);
  if (!run.backup_only) run.backup_only = 'N';
  if (!run.overlay_mode) run.overlay_mode = options.overlay;
  run.auto_pattern = "*.*";
  run.auto_path = current_directory(program.dos, program.dos.current_drive()).substr(0, 50);
}

// /C: set up the options and end. The options form needs someone at the
// keyboard, so a run without a terminal is refused instead.
[[noreturn]] void configure_only(Program& program, const std::string& program_path) {
  // Tested before the form is shown, and the text goes to the error console; job_failed marks the
  // run as refused.
  if (program.frame.no_one_there) {
    program.frame.error_console("velm: /C needs a terminal\n");
    program.frame.job_failed = true;
    exit_program(program);
  }
  program.frame.help_context = 6;
  (void)setup::system_defaults(program);  // the record is written as the files close
  // The data files are read afresh, as after every set-up; files that
  // would not close are not opened over themselves.
  if (close_data_files(program) == 0) (void)store::open_data_files(program, program_path);
  exit_program(program);
}

}  // namespace

// The pieces are joined without a separator, so "/c" and "/id:abc" become "/C/ID:ABC"; the slash
// of the next switch ends the one before.
std::string switch_string(const Program& program, const std::vector<std::string>& args) {
  std::string text;
  for (std::size_t i = 1; i < args.size(); ++i)
    if (!args[i].empty() && args[i][0] == '/') text += args[i];
  // Added last, so that a search from the front finds a switch of the command line before the same
  // one in the variable.
  if (auto velm = program.dos.getenv("VELM")) text += *velm;
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Only the first /ID counts, and its value runs to a blank, a slash or the end. "/ID:ABC/C" yields
// ABC, while "/ID:AB" and "/ID:ABCD" are refused.
void take_id_switch(Program& program, const std::string& switches) {
  auto at = switches.find("/ID");
  if (at == std::string::npos) return;
  // A refused switch fails the run, so that a batch file sees it.
  auto refuse = [&program](const char* message) {
    program.frame.console(message);
    program.frame.job_failed = true;
    // The throw leaves take_id_switch as well, so the code after a call to refuse runs only for
    // input that passed.
    throw ProgramEnd{8};
  };
  std::size_t i = at + 3;
  if (i >= switches.size() || switches[i] != ':') refuse("Invalid /ID: specification\n");
  char id[4] = {};
  int copied = 0;
  for (++i; i < switches.size() && switches[i] != ' ' && switches[i] != '/'; ++i) {
    // Tested before the store, so the fourth byte of id stays zero and ends the string.
    if (copied == 3) refuse("Invalid /ID: specification.  Limit the ID to 3 letters\n");
    id[copied++] = switches[i];
  }
  if (copied < 3) refuse("Invalid ID specification.  ID must be exactly three letters\n");
  // Reached only with a complete ID; a refused one leaves frame.id as it was.
  std::memcpy(program.frame.id, id, 4);
  program.frame.id_given = true;
}

// All handles are held at once, since the question is how many can be open together. A count of 0
// gives 0, and one above 20 stops at 20.
int check_file_handles(Program& program, int count) {
  std::vector<platform::Handle> handles;
  bool failed = false;
  for (int i = 0; i < count && handles.size() < 20; ++i) {
    platform::Handle handle = 0;
    if (program.dos.open("PRN", platform::Access::read, handle) != 0) {
      // Leaves the loop rather than the function, so that the handles already opened are still
      // closed.
      failed = true;
      break;
    }
    handles.push_back(handle);
  }
  // Handles opened only to count them: nothing was written through them.
  for (auto handle : handles) (void)program.dos.close(handle);
  return failed ? -1 : static_cast<int>(handles.size());
}

// "720K" gives 720000 and text without digits gives 0. Too large a value wraps: "5000M" becomes
// 705032704.
uint32_t parse_free_space(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  uint32_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
  if (negative) value = 0u - value;
  // The letter must be upper case and follow the last digit directly; otherwise the number stays
  // unscaled.
  if (i < text.size() && text[i] == 'M') value *= 1000000u;
  else if (i < text.size() && text[i] == 'K') value *= 1000u;
  return value;
}

void run_index_rebuild(Program& program, const std::vector<std::string>& args, char drive) {
  install_exit_path(program);
  const std::string program_path = args.empty() ? std::string() : args[0];
  program.frame.program_directory = directory_part(program_path);
  take_id_switch(program, switch_string(program, args));
  if (store::open_data_files(program, program_path) != 0) throw ProgramEnd{8};
  // The indexes are about to be replaced under their handles.
  if (close_data_files(program) != 0) throw ProgramEnd{8};
  // The answer of the rebuild becomes the exit code of the program.
  throw ProgramEnd{restore::rebuild_without_menu(program, drive)};
}

void run_program(Program& program, const std::vector<std::string>& args) {
  install_exit_path(program);
  auto& frame = program.frame;
  auto& dos = program.dos;
  const std::string program_path = args.empty() ? std::string() : args[0];
  frame.program_directory = directory_part(program_path);
  // Drives count from 0, so 2 becomes 'C'.
  frame.start_drive_letter = static_cast<char>('A' + dos.current_drive());
  register_hot_keys(program);

  const std::string switches = switch_string(program, args);
  // Done before start_screen, so a refusal is printed while the console is still untouched.
  take_id_switch(program, switches);

  start_screen(program);
  // The current drive always has a current directory.
  (void)dos.get_current_directory(0, frame.saved_directory);
  frame.saved_drive = dos.current_drive();

  // The lines below and apply_options rely on program.options, so a failed open ends the run here.
  if (store::open_data_files(program, program_path) != 0) exit_program(program);
  if (program.options.dosverify == 'Y') dos.set_verify(true);
  load_colours(program, 0);
  draw_background(program);
  INPARM(program, args);

  // The data files are open by now, so the eight handles are tried on top of theirs.
  if (!program.run.skip_files_test && check_file_handles(program, 8) == -1) {
    error_box(program, "Velmorix requires that FILES=20 be in your CONFIG.SYS.  Edit and reboot");
    exit_program(program);
  }
  apply_options(program);
  extend_prompt(program);
  // Does not return, so a /C run reaches neither the automatic job nor the menu.
  if (program.run.configure_only) configure_only(program, program_path);
  run_automatic_job(program, program_path);
  main_loop(program);
}

}  // namespace velm
