#pragma once
// What must hold for any bytes taken as VELM.HLP: every panel opens (or
// fails with its message) without reading or drawing outside a buffer or the
// screen (the sanitizers watch), no panel holds more lines or columns than
// the viewer allows, and leaving help gives the screen back as it was.

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "frame/program.hpp"
#include "help/help.hpp"
#include "kit/headless.hpp"
#include "kit/kit.hpp"
#include "platform/dos.hpp"

namespace velm::help::fuzzing {

namespace fs = std::filesystem;

class HelpRig {
 public:
  HelpRig() : root_(make_root()) {}
  ~HelpRig() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  HelpRig(const HelpRig&) = delete;
  HelpRig& operator=(const HelpRig&) = delete;

  // A fresh program for each input: a failure disables help for its run.
  bool check(const std::string& bytes) {
    std::ofstream(root_ / "VELM.HLP", std::ios::binary | std::ios::trunc) << bytes;
    platform::Dos dos(drives(root_));
    kit::HeadlessBackend keys;
    kit::Kit kit(keys);
    Program program(dos, kit);
    program.frame.program_directory = "V:";
    kit.w_fill(0, 0, kit::kRows - 1, kit::kColumns - 1, 176, 0x1B);
    const kit::Screen before = kit.screen();
    // Every message is answered; in help, every key goes through its
    // movements once and then leaves.
    keys.always(" VELMORIX HELP #", {kit::kKeyUp, kit::kKeyLeft, kit::kKeyAltDown, kit::kKeyAltUp, kit::kKeyEsc});
    keys.always("", {13});
    for (int panel = -1; panel <= kPanels && !program.help.disabled; ++panel) {
      program.frame.help_context = int16_t(panel);
      help_viewer(program);
      if (!(kit.screen() == before) || !lines_fit(program)) return false;
    }
    return true;
  }

 private:
  static fs::path make_root() {
    std::string pattern = (fs::temp_directory_path() / "velm-fuzz-XXXXXX").string();
    return mkdtemp(pattern.data());
  }
  static platform::DriveTable drives(const fs::path& root) {
    platform::DriveTable table;
    table.set('V', {platform::DriveKind::fixed, root});
    table.initial_drive = 21;
    return table;
  }
  static bool lines_fit(const Program& program) {
    if (!program.help.lines) return true;
    for (int n = 0; n < kLineSlots; ++n) {
      const auto& line = (*program.help.lines)[std::size_t(n)];
      if (line && (n >= kMaxLines || strnlen(line->data(), kLineSize) > std::size_t(kMaxColumns))) return false;
    }
    return true;
  }

  fs::path root_;
};

}  // namespace velm::help::fuzzing
