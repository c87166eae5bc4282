// Menus: bar movement, hot letters and results.
#include "kit_fixture.hpp"

namespace velm::kit {
namespace {

// The second member of an item is the result of choosing it. An empty text makes a separator, -1
// marks an item that cannot be chosen, and kMenuCheck adds a check mark without showing up in the
// result: "Set up" still answers 3.
class MenuTest : public KitTest {
 protected:
  // The keys must be queued before the menu opens, since w_menu returns only when it has an
  // answer. first is a position counted from 1, not a result value: 6 starts on "Exit", which
  // answers 7.
  int run(std::initializer_list<int> typed, int first = 1) {
    keys.type(typed);
    return kit.w_menu(5, 5, items, first, "Main Menu");
  }
  std::vector<MenuItem> items = {
      {"Archive files to diskette...", 1}, {"Restore files from diskette", 2}, {"", 0},
      {"Not now", -1},                     {"Set up", 3 | kMenuCheck},        {"Exit", 7},
  };
};

TEST_F(MenuTest, KeysChooseItems) {
  const struct {
    std::initializer_list<int> keys;
    int result;
  } cases[] = {
      {{kKeyEnter}, 1},
      {{kKeyDown, kKeyEnter}, 2},
      {{kKeyDown, kKeyDown, kKeyEnter}, 3},  // over the separator and the item that cannot be chosen
      {{kKeyUp, kKeyEnter}, 7},              // wraps to the last item
      {{kKeyEnd, kKeyDown, kKeyEnter}, 1},   // and back to the first
      {{kKeyEnd, kKeyUp, kKeyUp, kKeyEnter}, 2},
      {{kKeyDown, kKeyHome, kKeyEnter}, 1},
      {{'e'}, 7},
      {{'S'}, 3},
      {{'N', 'x', kKeyEsc}, 0},  // no hot letter for items that cannot be chosen
      {{kKeyEsc}, 0},
      {{kKeyLeft}, -75},
      {{kKeyRight}, -77},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.keys), c.result) << "case with result " << c.result;
  // A case that ended early would leave keys behind for the next one to read, so the queue has to
  // be empty here.
  EXPECT_EQ(keys.keys_left(), 0u);
}

TEST_F(MenuTest, StartsAtTheGivenItemAndLeavesTheScreenAsItWas) {
  // A patterned background makes any cell the menu fails to restore show up in the comparison.
  kit.w_fill(0, 0, 24, 79, 176, 0x1B);
  const Screen before = kit.screen();
  EXPECT_EQ(run({kKeyEnter}, 6), 7);
  EXPECT_EQ(kit.screen(), before);
}

TEST_F(MenuTest, DrawsTitleHotLettersCheckMarkAndBar) {
  kit.w_set_colours(kStyleMenu, 0x71, 0x07, 0x74, 0x70);
  keys.type({kKeyDown});
  // With the script used up, the next key wait throws, and shown() holds the menu as it stood
  // after the Down. The bar is then on row 7, and labels start at column 7, after the border and
  // the check mark column.
  EXPECT_THROW(kit.w_menu(5, 5, items, 1, "Main Menu"), NoMoreKeys);
  EXPECT_NE(shown(5).find("Main Menu"), std::string::npos);
  EXPECT_EQ(shown(6).substr(5, 32), "\xB3 Archive files to diskette... \xB3");
  EXPECT_EQ(keys.shown().at(6, 7).attr, 0x74);  // hot letter A
  EXPECT_EQ(keys.shown().at(7, 7).attr, 0x07);  // the bar
  EXPECT_EQ(shown(8).substr(5, 3), "\xC3\xC4\xC4");
  EXPECT_EQ(shown(10).substr(5, 9), "\xB3\xFBSet up ");
}

TEST_F(MenuTest, EighteenItemsAtMostAndActionsRun) {
  std::vector<MenuItem> many;
  for (int i = 0; i < 20; ++i) many.push_back({"Item " + std::string(1, char('a' + i)), i + 1});
  // Up from the first item wraps to the last one kept, which is the 18th of the 20 offered.
  keys.type({kKeyUp, kKeyEnter});
  EXPECT_EQ(kit.w_menu(0, 0, many, 1, {}), 18);
  int ran = 0;
  std::vector<MenuItem> one = {{"Go", 4, [&] { ++ran; }}};
  keys.type({'g'});
  EXPECT_EQ(kit.w_menu(0, 0, one, 1, {}), 4);
  EXPECT_EQ(ran, 1);
}

TEST_F(MenuTest, UnknownKeyBeepsUnlessSilenced) {
  run({'z', kKeyEsc});
  EXPECT_EQ(tones.size(), 1u);
  kit.set_silent(true);
  // The second z adds no tone, so the count stays at 1.
  run({'z', kKeyEsc});
  EXPECT_EQ(tones.size(), 1u);
}

TEST_F(MenuTest, ColourPickShowsTheDescriptionOfTheBarItem) {
  std::vector<MenuItem> pick = {{"Menus", 1, {}, "Change all Menu colors"},
                                {"Pop-Ups", 2, {}, "Pop-up file selection, general messages, etc"}};
  kit.w_put_string(24, 0, 0x07, "bottom line");
  const std::string bottom = row(24);
  keys.type({kKeyDown});
  // The Enter is tied to the second item's description, so it comes only after Down has moved the
  // bar there.
  keys.when("Pop-up file selection, general messages, etc", {kKeyEnter});
  EXPECT_EQ(kit.w_colour_pick(3, 11, pick, 1, " Select Colors"), 2);
  EXPECT_EQ(row(24), bottom);
}

}  // namespace
}  // namespace velm::kit
