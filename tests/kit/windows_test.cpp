// Windows, boxes, colours and drawing.
#include <algorithm>

#include "kit_fixture.hpp"

namespace velm::kit {
namespace {

using WindowsTest = KitTest;

// Closing takes no id, so boxes come off in the reverse of the order they were opened. Each close
// must bring back both the cells and the selection that the box had replaced.
TEST_F(WindowsTest, NestedBoxesRestoreWhatLayUnderThemAndTheSelection) {
  // A patterned fill makes a close that merely blanks the area fail the comparison.
  kit.w_fill(0, 0, 24, 79, 176, 0x1B);
  const Screen before = kit.screen();
  const int outer = kit.w_open_box(5, 10, 15, 50, "Outer", kStylePopup);
  kit.w_print_at(1, 2, kit.colours().normal, "%s %d", "inside", 7);
  const Screen with_outer = kit.screen();
  // With kCentre the far edge counts from zero, so 2 and 19 ask for 3 rows by 20 columns: (25 - 3)
  // / 2 = 11 and (80 - 20) / 2 = 30.
  const int inner = kit.w_open_box(kCentre, kCentre, 2, 19, " In ", kStyleMenu);
  EXPECT_EQ(kit.selected(), inner);
  EXPECT_EQ(kit.window_rect(inner).top, 11);
  EXPECT_EQ(kit.window_rect(inner).left, 30);
  kit.w_close_box();
  EXPECT_EQ(kit.screen(), with_outer);
  EXPECT_EQ(kit.selected(), outer);
  kit.w_close_box();
  EXPECT_EQ(kit.screen(), before);
  EXPECT_EQ(kit.selected(), 0);
}

TEST_F(WindowsTest, BoxDrawsBorderTitleAndStyleColours) {
  kit.w_set_colours(kStylePopup, 0x4E, 0x70, 0x4F, 0x4F);
  kit.w_open_box(2, 4, 6, 23, " DOS Error ", kStylePopup);
  // The 11-character title leaves 7 of the 18 cells between the corners; the odd one goes to the
  // right, giving 3 and 4.
  EXPECT_EQ(row(2).substr(4, 20), "\xC9\xCD\xCD\xCD DOS Error \xCD\xCD\xCD\xCD\xBB");
  EXPECT_EQ(kit.screen().at(3, 4).ch, 186);
  EXPECT_EQ(kit.screen().at(2, 4).attr, 0x4F);
  EXPECT_EQ(kit.screen().at(3, 5).attr, 0x4E);
  EXPECT_EQ(kit.colours().reverse, 0x70);
}

TEST_F(WindowsTest, ReservedSlotOpensABoxWhenEveryOtherWindowIsTaken) {
  const int reserved = kit.w_reserve_window();
  ASSERT_NE(reserved, 0);
  // w_create answers 0 once no slot is left, which ends the loop.
  std::vector<int> taken;
  while (const int id = kit.w_create(0, 0, 1, 1)) taken.push_back(id);
  EXPECT_EQ(int(taken.size()), kMaxWindows - 2) << "all but the screen and the reserved slot";
  EXPECT_EQ(std::count(taken.begin(), taken.end(), reserved), 0);

  kit.w_fill(0, 0, 24, 79, 176, 0x1B);
  const Screen before = kit.screen();
  // Only the row is centred: 4 rows give (25 - 4) / 2 = 10, rounded down, while columns 30 to 49
  // are taken as given.
  EXPECT_EQ(kit.w_open_reserved_box(reserved, kCentre, 30, 3, 49, " DOS Error ", kStylePopup), reserved);
  EXPECT_EQ(kit.window_rect(reserved).top, 10);
  EXPECT_EQ(row(10).substr(30, 20), "\xC9\xCD\xCD\xCD DOS Error \xCD\xCD\xCD\xCD\xBB");
  EXPECT_EQ(kit.w_open_reserved_box(reserved, 0, 0, 3, 9, {}, kStylePopup), 0) << "already open";
  kit.w_close_box();
  EXPECT_EQ(kit.screen(), before);

  kit.w_delete(taken.back());
  EXPECT_EQ(kit.w_open_reserved_box(taken.back(), 0, 0, 3, 9, {}, kStylePopup), 0) << "not a reserved slot";
  EXPECT_EQ(kit.w_create(0, 0, 1, 1), taken.back()) << "closing the box kept the slot for its holder";
  // The slot is reserved and closed again, so only the rectangle can be refused: row 25 lies below
  // the last row, 24.
  EXPECT_EQ(kit.w_open_reserved_box(reserved, 20, 0, 25, 9, {}, kStylePopup), 0) << "off the screen";
}

// Since zero means "keep", this call cannot set attribute 0, black on black. The first argument is
// different: there 0 is the screen's own window.
TEST_F(WindowsTest, ZeroKeepsAColourInTheSet) {
  kit.w_set_colours(0, 0x1B, 0x1E, 0x1F, 0x1E);
  kit.w_set_colours(0, 0, 0x70, 0, 0);
  const ColourSet set = kit.window_colours(0);
  EXPECT_EQ(set.normal, 0x1B);
  EXPECT_EQ(set.reverse, 0x70);
  EXPECT_EQ(set.highlight, 0x1F);
  EXPECT_EQ(set.border, 0x1E);
}

TEST_F(WindowsTest, ShadowDarkensBesideAndBelowAndGoesWithTheBox) {
  kit.w_fill(0, 0, 24, 79, 176, 0x1B);
  const Screen before = kit.screen();
  kit.set_shadows(true);
  kit.w_open_box(5, 10, 8, 20, {}, kStylePopup);
  // The shadow is the box shifted one row down and two columns right, so below the box it starts
  // at column 12 and ends at column 22.
  EXPECT_EQ(kit.screen().at(6, 21).attr, 0x08);
  EXPECT_EQ(kit.screen().at(9, 22).attr, 0x08);
  EXPECT_EQ(kit.screen().at(9, 12).attr, 0x08);
  EXPECT_EQ(kit.screen().at(9, 11).attr, 0x1B);
  EXPECT_EQ(kit.screen().at(9, 12).ch, 176);
  // The shadow lies outside the box's rectangle, so the close has to restore more than the box
  // itself covered.
  kit.w_close_box();
  EXPECT_EQ(kit.screen(), before);
}

TEST_F(WindowsTest, DrawingIsRelativeToTheSelectedWindowAndClipped) {
  const int id = kit.w_create(14, 12, 20, 68);
  ASSERT_EQ(id, 1);
  kit.w_select(id);
  kit.w_set_colours(id, 0x30, 0x03, 0x31, 0x3F);
  kit.w_clear();
  kit.w_print_center(1, kit.colours().normal, "Insert archive disk 2 into drive A.");
  // Column 50 of the window is screen column 62, and the window ends at 68, so seven characters
  // fit.
  kit.w_put_string(3, 50, 0x30, "cut off here");
  EXPECT_EQ(row(15).substr(12, 57), std::string(11, ' ') + "Insert archive disk 2 into drive A." + std::string(11, ' '));
  EXPECT_EQ(row(17).substr(62, 8), "cut off ");
  EXPECT_EQ(row(17)[69], ' ');
  // The eighth character of the text is itself a space, so only the attribute proves that column
  // 69 was not written.
  EXPECT_EQ(kit.screen().at(17, 69).attr, 0x07);
  // A window reaching past the screen is refused, not clipped as text is.
  EXPECT_EQ(kit.w_create(20, 0, 25, 10), 0);
}

TEST_F(WindowsTest, SavedWindowMovesWithItsContents) {
  kit.w_fill(0, 0, 24, 79, '.', 0x07);
  const int id = kit.w_create(2, 2, 4, 10);
  // The save must come before the clear, or blanks would be put back in place of the dots.
  kit.w_save_under(id);
  kit.w_select(id);
  kit.w_clear();
  kit.w_put_string(1, 1, 0x1E, "help");
  // The move puts back the dots at the old place and keeps those at the new one, which
  // w_restore_under later returns.
  kit.w_goto(id, 10, 20);
  EXPECT_EQ(row(3), std::string(80, '.'));
  EXPECT_EQ(row(11).substr(20, 9), " help    ");
  kit.w_restore_under(id);
  EXPECT_EQ(row(11), std::string(80, '.'));
}

TEST_F(WindowsTest, PrintHotScrollAndField) {
  // The capital letter marks the hot key: E at column 2 takes the second attribute.
  kit.w_print_hot(0, 0, "prEpare files", 0x71, 0x74);
  EXPECT_EQ(kit.screen().at(0, 2).attr, 0x74);
  EXPECT_EQ(kit.screen().at(0, 3).attr, 0x71);
  kit.w_print_field(1, 0, 0x07, 5, "abcdefgh");
  kit.w_print_field(2, 0, 0x07, 5, "ab");
  EXPECT_EQ(row(1).substr(0, 6), "abcde ");
  kit.w_scroll_up(0, 2, 1);
  EXPECT_EQ(row(0).substr(0, 5), "abcde");
  EXPECT_EQ(row(1).substr(0, 5), "ab   ");
  // Moving rows 0 to 2 down by two carries row 0 to row 2, drops "ab" and blanks the rows left
  // above.
  kit.w_scroll_down(0, 2, 2);
  EXPECT_EQ(row(2).substr(0, 5), "abcde");
  EXPECT_EQ(row(0).substr(0, 5), "     ");
}

TEST_F(WindowsTest, ScrollMarkerFollowsThePositionUnlessSwitchedOff) {
  kit.w_open_box(0, 0, 11, 20, {}, kStylePopup);
  kit.w_scroll_mark(0, 100);
  EXPECT_EQ(kit.screen().at(1, 20).ch, 254);
  // Position 99 is the last of 100, so the marker goes to the last row inside the border, and its
  // old cell turns back into track, 177.
  kit.w_scroll_mark(99, 100);
  EXPECT_EQ(kit.screen().at(10, 20).ch, 254);
  EXPECT_EQ(kit.screen().at(1, 20).ch, 177);
  kit.w_close_box();
  kit.set_scroll_marker(false);
  kit.w_open_box(0, 0, 11, 20, {}, kStylePopup);
  kit.w_scroll_mark(0, 100);
  EXPECT_EQ(kit.screen().at(1, 20).ch, 186);
}

}  // namespace
}  // namespace velm::kit
