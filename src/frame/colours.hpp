#pragma once
// The program's screen colours: fifteen entries in the options record, the
// first six loaded into the window kit, the others read by the windows that
// use them.

namespace velm {

struct Program;

// Entries whose users read them when they create their windows.
inline constexpr int kHelpColours = 11;
inline constexpr int kThermometerColours = 12;
inline constexpr int kMountColours = 13;
inline constexpr int kStatisticsColours = 14;

// On a colour display: with reset 1 the defaults go into the entries first;
// then entries 0 to 5 are loaded into kit windows 0, 1, 2 and the menu,
// pop-up and form styles.
void load_colours(Program& program, int reset);

// Loads colour entry `entry` into kit window or style `target`.
void load_colour_entry(Program& program, int entry, int target);

}  // namespace velm
