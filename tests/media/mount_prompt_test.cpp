// The mount prompt over a full screen: while it waits its rows show nothing
// of the screen beneath, and the screen comes back whole once it closes.

#include <gtest/gtest.h>

#include "kit/headless.hpp"
#include "media/media_fixture.hpp"

namespace velm::media {
namespace {

struct MountPrompt : MediaFixture {};

TEST_F(MountPrompt, ItsRowsAreItsOwnAndTheScreenComesBack) {
  // Lines reaching across every row, as the run screens' target and drive
  // lines reach past the prompt's middle.
  kit.w_fill(0, 0, kit::kRows - 1, kit::kColumns - 1, 'x', 0x07);
  const kit::Screen before = kit.screen();
  kit::Screen shown;
  keys.on_present = [&shown](const kit::Screen& screen) {
    if (kit::dump(screen).find("Insert archive disk 3 into drive A.") != std::string::npos) shown = screen;
  };
  keys.type({kEnter});
  ASSERT_EQ(new_disk(program, kExistingVolume, 3), 0);
  for (int row = 14; row <= 20; ++row)
    EXPECT_EQ(shown.row_text(row).find('x'), std::string::npos) << row << ": " << shown.row_text(row);
  EXPECT_EQ(shown.row_text(13), before.row_text(13));
  EXPECT_EQ(shown.row_text(21), before.row_text(21));
  EXPECT_EQ(kit.screen(), before);
}

}  // namespace
}  // namespace velm::media
