#pragma once
// The archived-file browser on the restore work file: its keys, the
// re-sort of the list, the printed listing and the statistics panel below
// the list.

#include <cstdint>
#include <span>
#include <string_view>

#include "kit/kit.hpp"

namespace velm {
struct Program;
}

namespace velm::restore {

// Browser results besides the exit keys' and item numbers.
inline constexpr int kSwitchGroups = -2;

// Browses the work file in a box at `rect`; answers as list_browser does:
// an exit key's result, -2 for F9, or the current item (from 1) after a
// zoom or locate request.
int list_work_file(Program& program, std::string_view title, kit::Rect rect, std::span<const int> exit_keys);

// Re-sorts the work file in an order the user picks; false when left with
// Esc. Failures leave the program.
bool SORTRESTLIST(Program& program);

// F8: the printer choice and the listing of every record in its order.
void print_list(Program& program);

// Statistics panel actions.
enum StatisticsAction { kOpenPanel = 0, kUntagged = 1, kTagged = 2 };
void list_statistics(Program& program, int action, uint32_t size = 0);
void close_list_statistics(Program& program);

}  // namespace velm::restore

namespace velm::restore {

// How the browsing of a restore, verify or list activity ends: with the
// activity's result, back to reading the selection (a description to
// locate), or back to the group choice before it.
enum class BrowseEnd { finished, select_again, switch_groups };
// Rows 1 to 24 of the screen blank (or textured) again.
void clear_work_area(Program& program);
BrowseEnd browse_work_list(Program& program, int& result);

}  // namespace velm::restore
