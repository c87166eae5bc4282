// Title lines, message pop-ups, tunes and the two frame hot keys.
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
  ScreenFrame() { kit.w_set_colours(0, 0x1B, 0x1E, 0x1F, 0x1E); }
  std::string row(int r) const { return kit.screen().row_text(r); }
  void give_id(const char* id) {
    std::copy(id, id + 4, program.frame.id);
    program.frame.id_given = true;
  }
};

TEST_F(ScreenFrame, ScreenTitleCentresTheTextUnderF1Help) {
  set_screen_title(program, "Restore Files");
  std::string expected(80, ' ');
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

  give_id("ABC");
  set_title_line(program, "");
  EXPECT_EQ(row(0), " VELMORIX " + std::string(62, ' ') + "ID=ABC  ");
}

TEST_F(ScreenFrame, ErrorBoxDosShowsTwoPopUpsWithTheErrorNumberAndText) {
  dos.set_last_error(platform::kErrAccessDenied);
  const kit::Screen before = kit.screen();
  keys.when("Error opening file VLXFILIX.DAT", {kit::kKeyEnter});
  keys.when("DOS Explanation of error 5 is: " + std::string(platform::error_text(5)), {kit::kKeyEnter});
  error_box_dos(program, "Error opening file %s", "VLXFILIX.DAT");
  EXPECT_EQ(keys.keys_left(), 0u);
  EXPECT_EQ(kit.screen(), before);
}

TEST_F(ScreenFrame, AMessageLongerThanItsBufferIsCutAt79Characters) {
  const std::string long_text(100, 'm');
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
  ASSERT_LT(line, 23);
  EXPECT_EQ(keys.row_text(line + 1).find_first_not_of(" \xBA"), std::string::npos);
  EXPECT_NE(keys.row_text(line + 2).find("Explanation:  "), std::string::npos);
}

TEST_F(ScreenFrame, WorkingIndicatorBlinksAtRow24Column32) {
  const kit::Screen before = kit.screen();
  working_indicator(program, 1);
  EXPECT_EQ(row(24).substr(32, 10), "Working...");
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
  for (std::size_t i = 0; i < std::min(expected.size(), dos.notes_played().size()); ++i) {
    EXPECT_EQ(dos.notes_played()[i].hz, expected[i].hz) << i;
    EXPECT_EQ(dos.notes_played()[i].ms, expected[i].ms) << i;
  }
  click(program);
  beep(program);
  EXPECT_EQ(dos.notes_played().size(), expected.size() + 2);
  EXPECT_EQ(dos.notes_played().back().hz, 750u);
}

TEST_F(ScreenFrame, SoundsOffSilencesTunesClickBeepAndTheKit) {
  attach_speaker(program);
  program.options.sounds = {'N', 0};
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
  EXPECT_EQ(dos.notes_played().size(), 2u);
}

TEST_F(ScreenFrame, DosCommandRunsAndTheScreenComesBack) {
  kit.w_fill(0, 0, 24, 79, 176, 0x1B);
  const kit::Screen before = kit.screen();
  program.frame.help_context = 6;
  program.frame.program_directory = "V:";
  log_write(program, kLogOpen, "%s", "");
  int16_t help_while_asking = 0;
  kit.w_hot_key(kit::kKeyF1, [&] { help_while_asking = program.frame.help_context; });
  keys.when("Enter DOS command to execute:              Memory available:  ", {kit::kKeyF1});
  keys.when("Memory available:", "true\r");
  keys.when("Press any key to continue...", "x");
  dos_shell(program);
  EXPECT_EQ(help_while_asking, 43);
  EXPECT_EQ(program.frame.help_context, 6);
  EXPECT_EQ(program.frame.dos_command, "true");
  log_write(program, kLogClose, "%s", "");
  EXPECT_NE(testing::read_file(data_dir() / "VELMORIX.LOG").find("  DOSCMD:true\n"), std::string::npos);
  EXPECT_EQ(kit.screen(), before);
  EXPECT_EQ(keys.keys_left(), 0u);
}

TEST_F(ScreenFrame, EmptyDosCommandOrEscReturnsWithoutClearing) {
  kit.w_fill(0, 0, 24, 79, 176, 0x1B);
  const kit::Screen before = kit.screen();
  program.frame.dos_command = "dir";
  keys.type({kit::kKeyEsc});
  dos_shell(program);
  EXPECT_EQ(program.frame.dos_command, "dir");
  keys.type({kit::kKeyEnd, kit::kKeyBackspace, kit::kKeyBackspace, kit::kKeyBackspace, kit::kKeyEnter});
  dos_shell(program);
  EXPECT_EQ(program.frame.dos_command, "");
  EXPECT_EQ(kit.screen(), before);
}

TEST_F(ScreenFrame, RecordDumpShowsTheRecordsInTheirColumnsAndChangesNothing) {
  program.options.arcdrive = 'B';
  program.options.lastleft = 123456;
  program.indexes.file_record.disknbr = 7;
  program.indexes.file_record.filename = {'M', 'E', 'M', 'O', '.', 'T', 'X', 'T'};
  program.indexes.volume_record.tspace = 900000;
  program.media.label.volser = 12;
  program.media.label.oseq = 3;
  program.media.ARCSPACE = 1457664;
  const kit::Screen before = kit.screen();
  keys.when("AOPTREC              LABELFIL       FILEINDX                VOLINDX", {kit::kKeyEsc});
  record_dump(program);
  EXPECT_EQ(kit.screen(), before);
  EXPECT_EQ(keys.row_text(1).substr(3, 7), "AOPTREC");
  EXPECT_EQ(keys.row_text(2).substr(3, 10), "arcdrive B");
  EXPECT_EQ(keys.row_text(6).substr(3, 16), "lastleft: 123456");
  EXPECT_EQ(keys.row_text(2).substr(39, 10), "disknbr: 7");
  EXPECT_EQ(keys.row_text(5).substr(39, 18), "filename: MEMO.TXT");
  EXPECT_EQ(keys.row_text(6).substr(63, 14), "tspace: 900000");
  EXPECT_EQ(keys.row_text(13).substr(3, 11), "auto-rest N");
  EXPECT_EQ(keys.row_text(2).substr(24, 10), "volser: 12");
  EXPECT_EQ(keys.row_text(20).substr(24, 9), "oseq:  3 ");
  EXPECT_EQ(keys.row_text(22).substr(1, 17), "ARCSPACE: 1457664");
}

TEST_F(ScreenFrame, HotKeysRunInsideAFormAndLeaveItAsItWas) {
  kit.w_hot_key(kit::kKeyAltF2, [this] { record_dump(program); });
  std::vector<kit::FormField> fields = {{1, 24, kit::FieldKind::text, 12, "Pattern to archive", "*.*"}};
  keys.type({kit::kKeyAltF2});
  keys.when("VOLINDX", {kit::kKeyEsc, 'a', kit::kKeyF10});
  const std::vector<int> exits = {kit::kKeyEsc, kit::kKeyF10};
  EXPECT_EQ(kit.w_form(4, kit::kCentre, fields, exits, {}, "Press F10 to begin"), kit::kKeyF10);
  EXPECT_EQ(fields[0].text, "a");
  EXPECT_FALSE(keys.shows("VOLINDX"));
  EXPECT_TRUE(keys.shows("Pattern to archive a"));
}

}  // namespace
}  // namespace velm
