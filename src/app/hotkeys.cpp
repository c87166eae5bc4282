// F3: one DOS command, run with the screen put away.
#include <sys/sysinfo.h>

#include "app/hotkeys.hpp"
#include "frame/log.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "frame/utilities.hpp"
#include "kit/kit.hpp"

namespace velm {
namespace {

constexpr int16_t kDosCommandHelp = 43;
constexpr int kDosCommandLength = 73;

// What the host can still hand out, as DOS showed its free memory.
int64_t memory_available() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  return int64_t(info.freeram) * int64_t(info.mem_unit);
}

}  // namespace

void dos_shell(Program& program) {
  FrameState& frame = program.frame;
  kit::Kit& kit = program.kit;
  if (frame.archiving_active || frame.restore_mode) diskette_motor(program.dos, false);

  const int16_t help_context = frame.help_context;
  frame.help_context = kDosCommandHelp;
  const std::string prompt =
      "Enter DOS command to execute:              Memory available:  " + format_number(memory_available());
  const int key = kit.w_input_line(16, 1, prompt, frame.dos_command, kDosCommandLength);
  frame.help_context = help_context;
  if (key == kit::kKeyEsc || frame.dos_command.empty()) return;

  const int previous = kit.selected();
  const int window = kit.w_create(0, 0, kit::kRows - 1, kit::kColumns - 1);
  kit.w_save_under(window);
  kit.w_set_colours(window, 7, 7, 7, 7);
  kit.w_select(window);
  kit.w_clear();
  kit.w_print("\n");
  kit.w_set_cursor(1, 1);
  log_write(program, kLogEntry, "DOSCMD:%s", frame.dos_command.c_str());
  const std::string command = frame.dos_command;
  // The command's own output tells the user how it went.
  kit.w_run_outside([&] { (void)program.dos.run_command(command); }, "Press any key to continue...");
  kit.w_restore_under(window);
  kit.w_delete(window);
  kit.w_select(previous);
}

}  // namespace velm
