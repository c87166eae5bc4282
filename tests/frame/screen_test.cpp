// Title lines, message pop-ups and tunes.
#include "frame/screen.hpp"

#include <gtest/gtest.h>

#include "frame/log.hpp"
#include "frame/program.hpp"
#include "frame/utilities.hpp"
#include "platform/errors.hpp"
#include "support/program_fixture.hpp"

namespace velm {
namespace {

using testing::ProgramFixture;

struct ScreenFrame : ProgramFixture, ::testing::Test {
  // Gives the tests known attributes to compare with; the title lines are expected in 0x1E.
  ScreenFrame() { kit.w_set_colours(0, 0x1B, 0x1E, 0x1F, 0x1E); }
  std::string row(int r) const { return kit.screen().row_text(r); }
  void give_id(const char* id) {
    // Copies three characters and the terminator, so the ID must be exactly three long.
    std::copy(id, id + 4, program.frame.id);
    program.frame.id_given = true;
  }
};

TEST_F(ScreenFrame, ScreenTitleCentresTheTextUnderF1Help) {
  set_screen_title(program, "Restore Files");
  std::string expected(80, ' ');
  // The start column agrees with (79 - length) / 2 rounded down: 13 characters start at 33, and
  // the 10 of the next test at 34.
  expected.replace(33, 13, "Restore Files");
  expected.replace(1, 7, "F1=HELP");
  EXPECT_EQ(row(0), expected);
  EXPECT_EQ(row(1), " " + format_date_today(dos) + "                        V E L M O R I X                          " +
                        format_time_now(dos) + " ");
  EXPECT_EQ(row(2), " " + std::string(78, '\xC4') + " ");
  for (int c = 0; c < 80; ++c) EXPECT_EQ(kit.screen().at(0, c).attr, 0x1E) << c;
}

TEST_F(ScreenFrame, ScreenTitleWithAnIdAndATitleOfEightyCharacters) {
  give_id("ABC");
  set_screen_title(program, "Pack Index");
  EXPECT_EQ(row(0).substr(70, 10), "ID=ABC    ");
  EXPECT_EQ(row(0).substr(34, 10), "Pack Index");

  const std::string long_title(80, 'x');
  set_screen_title(program, long_title);
  // A title of 80 characters starts at column 0 and covers the place of the ID, but F1=HELP still
  // lies over it in columns 1 to 7.
  EXPECT_EQ(row(0), "xF1=HELP" + std::string(72, 'x'));
}

TEST_F(ScreenFrame, TitleLineShowsF1HelpOrTheId) {
  set_title_line(program, "Customize colors");
  std::string expected = " VELMORIX ";
  expected.resize(31, ' ');
  expected += "Customize colors";
  expected.resize(72, ' ');
  expected += "F1=HELP ";
  EXPECT_EQ(row(0), expected);

  // On this line the ID takes the place of F1=HELP at column 72, while set_screen_title has room
  // for both.
  give_id("ABC");
  set_title_line(program, "");
  EXPECT_EQ(row(0), " VELMORIX " + std::string(62, ' ') + "ID=ABC  ");
}

TEST_F(ScreenFrame, ErrorBoxDosShowsTwoPopUpsWithTheErrorNumberAndText) {
  // The second pop-up explains the last DOS error, so it has to be set before the call; access
  // denied is error 5.
  dos.set_last_error(platform::kErrAccessDenied);
  const kit::Screen before = kit.screen();
  keys.when("Error opening file VLXFILIX.DAT", {kit::kKeyEnter});
  keys.when("DOS Explanation of error 5 is: " + std::string(platform::error_text(5)), {kit::kKeyEnter});
  error_box_dos(program, "Error opening file %s", "VLXFILIX.DAT");
  // No key left over means both pop-ups came up and each took its Enter.
  EXPECT_EQ(keys.keys_left(), 0u);
  EXPECT_EQ(kit.screen(), before);
}

TEST_F(ScreenFrame, AMessageLongerThanItsBufferIsCutAt79Characters) {
  const std::string long_text(100, 'm');
  // A longer run of m would contain these 79 too, so the check for 80 below is what proves the
  // cut.
  keys.when(std::string(79, 'm'), {kit::kKeyEnter});
  EXPECT_EQ(error_box(program, "%s", long_text.c_str()), kit::kKeyEnter);
  EXPECT_FALSE(keys.shows(std::string(80, 'm')));
}

TEST_F(ScreenFrame, ErrorBoxExplainedIsOnePopUpOfThreeLines) {
  dos.set_last_error(platform::kErrFileNotFound);
  keys.when("Explanation:  " + std::string(platform::error_text(2)), {'x'});
  EXPECT_EQ(error_box_explained(program, "Cannot open %s", "A:\\ARCHIVE.DAT"), 'x');
  int line = 0;
  while (line < 25 && keys.row_text(line).find("Cannot open A:\\ARCHIVE.DAT") == std::string::npos) ++line;
  // Two more rows are read below, so the message must sit at row 22 or higher on the 25-row
  // screen.
  ASSERT_LT(line, 23);
  // The middle line holds nothing but blanks and the box's side border, 0xBA in the DOS character
  // set.
  EXPECT_EQ(keys.row_text(line + 1).find_first_not_of(" \xBA"), std::string::npos);
  EXPECT_NE(keys.row_text(line + 2).find("Explanation:  "), std::string::npos);
}

TEST_F(ScreenFrame, WorkingIndicatorBlinksAtRow24Column32) {
  const kit::Screen before = kit.screen();
  working_indicator(program, 1);
  EXPECT_EQ(row(24).substr(32, 10), "Working...");
  // 0x9B is the colour 0x1B with the blink bit 0x80 set.
  EXPECT_EQ(kit.screen().at(24, 32).attr, 0x9B);
  working_indicator(program, 0);
  EXPECT_EQ(kit.screen(), before);
}

TEST_F(ScreenFrame, TunesPlayTheNotesOfTheTableUnlessSoundsAreOff) {
  using Notes = std::vector<platform::Note>;
  play_tune(program, 2);
  play_tune(program, 5);
  play_tune(program, 11);  // not in the table
  const Notes expected = {{1600, 150}, {0, 100}, {1600, 150}, {0, 100}, {1900, 200}, {1100, 200},
                          {1900, 200}, {1100, 200}, {1900, 200}};
  EXPECT_EQ(dos.notes_played().size(), expected.size());
  // The loop stops at the shorter list, because a wrong count above is reported without ending the
  // test.
  for (std::size_t i = 0; i < std::min(expected.size(), dos.notes_played().size()); ++i) {
    EXPECT_EQ(dos.notes_played()[i].hz, expected[i].hz) << i;
    EXPECT_EQ(dos.notes_played()[i].ms, expected[i].ms) << i;
  }
  click(program);
  beep(program);
  // Click and beep add two notes between them.
  EXPECT_EQ(dos.notes_played().size(), expected.size() + 2);
  EXPECT_EQ(dos.notes_played().back().hz, 750u);
}

TEST_F(ScreenFrame, SoundsOffSilencesTunesClickBeepAndTheKit) {
  // Connects the kit to the speaker, so that w_flush_keys(true) can sound at all.
  attach_speaker(program);
  program.options.sounds = {'N', 0};
  // The switch is set along with the option, so the program's own sounds and the kit's are both
  // covered.
  set_sound_switch(program, 'N');
  play_tune(program, 1);
  click(program);
  beep(program);
  kit.w_flush_keys(true);
  EXPECT_TRUE(dos.notes_played().empty());
  program.options.sounds = {'Y', 0};
  set_sound_switch(program, 'Y');
  play_tune(program, 1);
  kit.w_flush_keys(true);
  // Tune 1 and the kit's flush together, which shows that the silence above came from the switch.
  EXPECT_EQ(dos.notes_played().size(), 2u);
}

}  // namespace
}  // namespace velm
