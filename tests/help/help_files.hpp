#pragma once
// Small help files for the viewer's tests, built with the compiler's
// library, and the program they run in.

#include <string>
#include <vector>

#include "frame/program.hpp"
#include "help_compiler.hpp"
#include "kit/kit.hpp"
#include "support/program_fixture.hpp"

namespace velm::help::testing {

inline std::string lines_of(int count) {
  std::string text = "#4 many\n";
  for (int i = 1; i < count; ++i) text += " line " + std::to_string(i) + "\n";
  return text;
}

// Panels for the edge cases: 0 the full-screen index, 5 a window with three
// key links, 3 with no link line, 4 with 52 lines, 8 with 81 columns.
inline std::vector<helpc::Panel> edge_panels() {
  return {
      {0, "#0 index\n Index line\n Press %F1+ for help\n"},
      {1, "#1 one -1 top -1 left -1 bottom -1 right 0 enter\n Panel one\n"},
      {2, "#2 two 2 top 3 left 8 bottom 40 right\n Panel two\n"},
      {3, " no link line\n"},
      {4, lines_of(52)},
      {5, "#5 five 5 top 10 left 15 bottom 60 right -1 enter 1 pgup 1 2 -1\n"
          ".a hidden note\n First shown\n^Bar <kept\n+<Second\n"},
      {8, "#8 wide\n" + std::string(81, 'w') + "\n"},
  };
}

// The fixture's program with the help colours set and messages noted;
// every message is answered.
struct HelpProgram : velm::testing::ProgramFixture {
  std::vector<std::string> messages;

  HelpProgram() {
    program.frame.program_directory = "V:";
    program.options.colours[11] = {0x1E, 0x1F, 0x17, 0x71, 0, 0};
    kit.set_observer([this](const kit::Lines& text, bool) { messages.push_back(text.empty() ? "" : text[0]); });
  }
  void install(const std::string& file) { velm::testing::write_file(data_dir() / "VELM.HLP", file); }
  void install(const std::vector<helpc::Panel>& panels) { install(helpc::build_help_file(panels)); }
  void answer_messages() { keys.always("", {13}); }
};

}  // namespace velm::help::testing
