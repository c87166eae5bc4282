#pragma once
// The program's screen colours: fifteen entries in the options record, the
// first six loaded into the window kit.

#include <cstdint>
#include <string_view>

namespace velm {
struct Program;
}

namespace velm::setup {

// Entries whose users read them when they create their windows.
inline constexpr int kHelpColours = 11;
inline constexpr int kThermometerColours = 12;
inline constexpr int kMountColours = 13;
inline constexpr int kStatisticsColours = 14;

// On a colour display: with reset 1 the defaults go into the entries first;
// then entries 0 to 5 are loaded into kit windows 0, 1, 2 and the menu,
// pop-up and form styles.
void load_colours(Program& program, int reset);

// The colour set-up of the utilities menu: an element, then its colours
// on the picker; the default colours; the textured background. 0.
int colour_setup(Program& program);

// Edits the colours on a grid of every foreground and background: 1 when
// accepted (the bytes are rewritten), 0 on Esc (nothing changes). Without
// a border three settings are edited.
int pick_colours(Program& program, std::string_view title, uint8_t& normal, uint8_t& reverse, uint8_t& highlight,
                 uint8_t* border);

// The picker's sample window drawn in that window's current colours.
void show_colour_sample(Program& program, int window);

}  // namespace velm::setup
