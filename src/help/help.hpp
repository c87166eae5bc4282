#pragma once
// Context help: panels from the compressed help file VELM.HLP in the data
// directory, shown in a movable window that follows each panel's links.

#include <string>
#include <string_view>

#include "help/state.hpp"

namespace velm {
struct Program;
}

namespace velm::help {

inline constexpr const char* kHelpFileName = "VELM.HLP";

// Expands panel n into lines; answers the number of lines (the link line
// included) or -1. A panel missing from the table shows panel 0 instead.
int load_help_panel(Program& program, int panel, LineArray& lines);

// The F1 hot key and the main menu's Help: shows panel help_context and
// returns when the user leaves help, the screen as it was.
void help_viewer(Program& program);

// The link line's fields; what it leaves out keeps these defaults.
struct Links {
  int title = -1;
  int top = -1, left = -1, bottom = -1, right = -1;
  int enter = -1;
  int page_up = -1;
  int keys[10] = {-2, -2, -2, -2, -2, -2, -2, -2, -2, -2};
};
Links parse_link_line(std::string_view line);

}  // namespace velm::help
