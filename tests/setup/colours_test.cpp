// The colour set-up and its picker, typed at on the headless kit.
#include "setup/colours.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "frame/exit.hpp"
#include "kit/keys.hpp"
#include "store/data_files.hpp"
#include "support/program_fixture.hpp"

namespace velm {
namespace {

using kit::kKeyDown;
using kit::kKeyEnter;
using kit::kKeyEsc;
using kit::kKeyLeft;
using kit::kKeyRight;
using kit::kKeyUp;
using testing::read_file;

// Types keys at the colour picker and the colour set-up menu and checks the bytes, the kit's
// styles and the options file they leave behind. The constructor opens the data files on V:, which
// fills program.options with its colour table. Picker tests pass loose attribute bytes by
// reference; set-up tests go through the menu and look at that table. Keys are queued before each
// call, because the call reads them until the picker or menu ends.
struct ColourSetUp : ::testing::Test, testing::ProgramFixture {
  ColourSetUp() {
    program.frame.program_directory = "V:";
    EXPECT_EQ(store::open_data_files(program, "V:\\VELM.EXE"), 0);
  }
  // Returns a reference into the live options, so a test can preset a byte as well as read it.
  store::ColourEntry& entry(int k) { return program.options.colours[std::size_t(k)]; }
};

// An attribute byte holds the foreground in its low four bits, the background in bits 4 to 6 and
// blink in bit 7. Up and Down move the background, Left and Right the foreground: 0x01 with Up
// goes from background 0 to 7 and gives 0x71.
TEST_F(ColourSetUp, ThePickerWrapsStepsThroughItsSettingsAndWritesBackOnlyOnEnter) {
  struct Case {
    const char* name;
    std::vector<int> typed;
    bool border;
    std::array<uint8_t, 4> start;     // normal, reverse, highlight, border
    std::array<uint8_t, 4> expected;  // after the keys
    int result;
  };
  const std::vector<Case> cases = {
      {"Up from background 0 wraps to 7", {kKeyUp, kKeyEnter}, true, {0x01, 0x70, 0x0F, 0x07}, {0x71, 0x70, 0x0F, 0x07}, 1},
      {"Left from foreground 0 wraps to 15", {kKeyLeft, kKeyEnter}, true, {0x10, 0x70, 0x0F, 0x07}, {0x1F, 0x70, 0x0F, 0x07}, 1},
      {"Down from 7 and Right from 15 wrap to 0", {kKeyDown, kKeyRight, kKeyEnter}, true, {0x7F, 0x70, 0x0F, 0x07}, {0x00, 0x70, 0x0F, 0x07}, 1},
      {"Enter unmoved clears bit 7 of normal only", {kKeyEnter}, true, {0x9E, 0xF0, 0x8F, 0x87}, {0x1E, 0xF0, 0x8F, 0x87}, 1},
      {"Space passes over settings, clearing bit 7 of each", {' ', ' ', kKeyEnter}, true, {0x9E, 0xF0, 0x8F, 0x87}, {0x1E, 0x70, 0x0F, 0x87}, 1},
      {"four Spaces come back to normal", {' ', ' ', ' ', ' ', kKeyDown, kKeyEnter}, true, {0x01, 0x70, 0x0F, 0x07}, {0x11, 0x70, 0x0F, 0x07}, 1},
      {"three settings without a border", {' ', ' ', ' ', kKeyDown, kKeyEnter}, false, {0x01, 0x70, 0x0F, 0x07}, {0x11, 0x70, 0x0F, 0x07}, 1},
      {"Esc after moving changes nothing", {kKeyDown, ' ', kKeyUp, kKeyEsc}, true, {0x01, 0x70, 0x0F, 0x07}, {0x01, 0x70, 0x0F, 0x07}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<uint8_t, 4> v = c.start;
    for (int key : c.typed) keys.type({key});
    // A null border leaves three settings to step through, so the third Space is already back at
    // normal, and Down makes 0x01 into 0x11. With a border it takes four.
    EXPECT_EQ(setup::pick_colours(program, "Test", v[0], v[1], v[2], c.border ? &v[3] : nullptr), c.result);
    EXPECT_EQ(v, c.expected);
  }
}

TEST_F(ColourSetUp, TheGridAndTheMarkerStandWhereTheyShould) {
  uint8_t normal = 0x23, reverse = 0x70, highlight = 0x0F, border = 0x07;
  kit::Screen shown;
  // Each presented screen replaces the last, so the one examined is the final picture.
  keys.on_present = [&](const kit::Screen& screen) { shown = screen; };
  keys.type({kKeyEnter});
  ASSERT_EQ(setup::pick_colours(program, "Test", normal, reverse, highlight, &border), 1);
  // The picker is a centred box of 20 rows by 66 columns. Each background takes two rows and each
  // foreground three columns, which the offsets below multiply out.
  const int top = (kit::kRows - 20) / 2, left = (kit::kColumns - 66) / 2;
  // "Aa" of background 5, foreground 9 in its own colours.
  EXPECT_EQ(shown.at(top + 2 * 5 + 4, left + 3 * 9 + 3).ch, 'A');
  EXPECT_EQ(shown.at(top + 2 * 5 + 4, left + 3 * 9 + 3).attr, 0x59);
  // The marker around background 2, foreground 3.
  EXPECT_EQ(shown.at(top + 2 * 2 + 3, left + 3 * 3 + 2).ch, 0xDA);
  // 0xDA and 0xD9 are the top left and bottom right line corners of the PC character set. The
  // start value 0x23 puts them around background 2, foreground 3, in a frame three rows high and
  // four columns wide.
  EXPECT_EQ(shown.at(top + 2 * 2 + 5, left + 3 * 3 + 5).ch, 0xD9);
}

TEST_F(ColourSetUp, AnAcceptedMenusPickReloadsItsStyleAtOnceAndTheBytesAreSaved) {
  keys.type({kKeyEnter, kKeyDown, kKeyEnter});  // Menus; background one down; accept
  keys.when("Select Colors", std::vector<int>{kKeyEsc});
  EXPECT_EQ(setup::colour_setup(program), 0);
  EXPECT_EQ(entry(3)[0], 0x01) << "the default 71 moved down one background row wraps to 0";
  EXPECT_EQ(kit.style_colours(kit::kStyleMenu).normal, 0x01);
  ASSERT_EQ(close_data_files(program), 0);
  // Entries lie six bytes apart from offset 310, so entry 3 starts at 328 with its normal colour.
  // The data files are closed first, so that the bytes are in the file.
  EXPECT_EQ(uint8_t(read_file(data_dir() / "VLXMORIX.DAT")[310 + 6 * 3]), 0x01);
}

TEST_F(ColourSetUp, DefaultColoursEndTheSetUpAndChangeNothingOnMonochrome) {
  // A value other than the default, so that a reset can be told from no change at all.
  entry(4)[0] = 0x12;
  keys.type({'F'});
  EXPECT_EQ(setup::colour_setup(program), 0);
  EXPECT_EQ(entry(4)[0], 0x4E);

  // On a monochrome display the same key still ends the set-up, but the preset 0x12 stays.
  kit.set_colour_display(false);
  entry(4)[0] = 0x12;
  keys.type({'F'});
  EXPECT_EQ(setup::colour_setup(program), 0);
  EXPECT_EQ(entry(4)[0], 0x12);
}

TEST_F(ColourSetUp, TheTextureQuestionSetsTheBackgroundAndShadows) {
  struct Case {
    int answer;
    char texture;
    bool title;
  };
  // Esc comes after No and leaves the texture at N.
  for (const Case c : {Case{'Y', 'Y', true}, Case{'N', 'N', false}, Case{kKeyEsc, 'N', false}}) {
    SCOPED_TRACE(c.answer);
    bool three_line_title = false;
    keys.type({'X'});
    keys.when("Use a textured background?", std::vector<int>{c.answer});
    keys.when("Select Colors", std::vector<int>{kKeyEsc});
    keys.on_present = [&](const kit::Screen& screen) {
      // The three-line title draws a line across row 2.
      if (screen.at(2, 40).ch == 0xC4 && kit::dump(screen).find("Select Colors") != std::string::npos)
        three_line_title = true;
    };
    EXPECT_EQ(setup::colour_setup(program), 0);
    EXPECT_EQ(program.options.texture, c.texture);
    EXPECT_EQ(kit.shadows(), c.texture == 'Y');
    EXPECT_EQ(three_line_title, c.title);
    // The handler refers to this pass's local flag and must not outlive it.
    keys.on_present = nullptr;
  }
}

}  // namespace
}  // namespace velm
