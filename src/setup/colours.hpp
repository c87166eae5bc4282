#pragma once
// The colour set-up: the user's choice of each element's colours on the
// picker (the colours themselves are loaded by frame/colours.hpp).

#include <cstdint>
#include <string_view>

namespace velm {
struct Program;
}

namespace velm::setup {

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
