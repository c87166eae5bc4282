/*
 * Puts default colours into the options record on request, then copies the first six entries into
 * the kit; load_colours does neither without a colour display.
 */
#include "frame/colours.hpp"

#include <cstddef>

#include "frame/program.hpp"
#include "kit/kit.hpp"

namespace velm {

namespace {

// Entries 6 to 10 are passed over by a reset and keep what they hold.
constexpr bool has_default(int entry) { return entry <= 5 || entry >= 11; }

}  // namespace

// The kit takes normal, reverse, highlight, border: bytes 0, 3, 1, 2.
void load_colour_entry(Program& program, int entry, int target) {
  const store::ColourEntry& e = program.options.colours[std::size_t(entry)];
  program.kit.w_set_colours(target, e[0], e[3], e[1], e[2]);
}

void load_colours(Program& program, int reset) {
  if (!program.kit.colour_display()) return;
  auto& entries = program.options.colours;
  if (reset == 1) {
    for (int i = 0; i < store::kColourEntries; ++i) {
      if (!has_default(i)) continue;
      for (int b = 0; b < 4; ++b) entries[i][b] = store::kDefaultColours[i][b];
    }
    entries[0][4] = store::kDefaultColours[0][4];
    entries[0][5] = store::kDefaultColours[0][5];
  }
  // The position is the entry number, so entry 3 goes to the menu style.
  constexpr int kTargets[] = {0, 1, 2, kit::kStyleMenu, kit::kStylePopup, kit::kStyleForm};
  for (int i = 0; i < 6; ++i) load_colour_entry(program, i, kTargets[i]);
}

}  // namespace velm
