// The spine's hot keys: F3 a DOS command, Alt-F2 the record dump.
#include "app/hotkeys.hpp"

#include <gtest/gtest.h>

#include "frame/log.hpp"
#include "frame/program.hpp"
#include "kit/kit.hpp"
#include "store/host_status.hpp"
#include "support/program_fixture.hpp"

namespace velm {
namespace {

using testing::ProgramFixture;

struct HotKeys : ProgramFixture, ::testing::Test {
  HotKeys() { kit.w_set_colours(0, 0x1B, 0x1E, 0x1F, 0x1E); }
};

TEST_F(HotKeys, DosCommandRunsAndTheScreenComesBack) {
  // A pattern over the whole screen makes anything the shell leaves behind show up in the
  // comparison with before.
  kit.w_fill(0, 0, 24, 79, 176, 0x1B);
  const kit::Screen before = kit.screen();
  program.frame.help_context = 6;
  program.frame.program_directory = "V:";
  // The log must be open for the command to be recorded, and it is closed again before the file is
  // read below.
  log_write(program, kLogOpen, "%s", "");
  int16_t help_while_asking = 0;
  // F1 is bound to a probe that notes the help context while the prompt is open. It has to be 43
  // there and 6 again after the shell returns.
  kit.w_hot_key(kit::kKeyF1, [&] { help_while_asking = program.frame.help_context; });
  // The first answer matches the prompt with its entry field still blank and presses F1; the
  // second types the command into the same prompt.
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

TEST_F(HotKeys, EmptyDosCommandOrEscReturnsWithoutClearing) {
  kit.w_fill(0, 0, 24, 79, 176, 0x1B);
  const kit::Screen before = kit.screen();
  program.frame.dos_command = "dir";
  // Esc drops the prompt and keeps the remembered command.
  keys.type({kit::kKeyEsc});
  dos_shell(program);
  EXPECT_EQ(program.frame.dos_command, "dir");
  // The field opens with "dir" in it, so End and three backspaces empty it. Enter then stores the
  // empty text but runs nothing, and the screen is untouched.
  keys.type({kit::kKeyEnd, kit::kKeyBackspace, kit::kKeyBackspace, kit::kKeyBackspace, kit::kKeyEnter});
  dos_shell(program);
  EXPECT_EQ(program.frame.dos_command, "");
  EXPECT_EQ(kit.screen(), before);
}

TEST_F(HotKeys, RecordDumpShowsTheRecordsInTheirColumnsAndChangesNothing) {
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
  // The real screen is already back as it was, while row_text below still reads the dump as it
  // stood when Esc was pressed.
  EXPECT_EQ(kit.screen(), before);
  // The heading text fixes where the four columns begin: 3 for AOPTREC, 24 for LABELFIL, 39 for
  // FILEINDX and 63 for VOLINDX. The offsets in the checks below are these positions.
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

TEST_F(HotKeys, RecordDumpShowsHostNamesOnlyWhereARecordCarriesThem) {
  const std::string heading = "AOPTREC              LABELFIL       FILEINDX                VOLINDX";
  keys.when(heading, {kit::kKeyEsc});
  record_dump(program);
  // Without host names the row stays blank, with no label either.
  EXPECT_EQ(keys.row_text(17).substr(39, 20), std::string(20, ' '));

  program.indexes.file_record.extra1 = "Quarterly Report 2026.pdf";
  program.indexes.file_record.extra2 = "/Long Directory";
  keys.when(heading, {kit::kKeyEsc});
  record_dump(program);
  // A cell is 24 wide: the label takes 8, the value at most 15 and a blank closes it. "Quarterly
  // Report 2026.pdf" is therefore cut after "Quarterly Repor", while "/Long Directory" has exactly
  // 15 characters and fits.
  EXPECT_EQ(keys.row_text(17).substr(39, 24), "extra1: Quarterly Repor ");
  EXPECT_EQ(keys.row_text(18).substr(39, 24), "extra2: /Long Directory ");
  EXPECT_EQ(keys.row_text(19).substr(39, 24), std::string(24, ' '));

  // Mode, time and whether the arc header keeps the owner, beneath them.
  program.indexes.file_record.reserve =
      store::encode_index_status(platform::HostStatus{04755, 1'700'000'001'000'000'042, true, 1000, 100});
  keys.when(heading, {kit::kKeyEsc});
  record_dump(program);
  // The mode is shown in octal, as it was given.
  EXPECT_EQ(keys.row_text(19).substr(39, 24), "mode: 4755              ");
  EXPECT_EQ(keys.row_text(20).substr(39, 24), "mtime: 1700000001       ");
  // The time is split at the second: 1700000001000000042 nanoseconds give 1700000001 and a rest of
  // 42, padded to nine digits so that it reads as a fraction.
  EXPECT_EQ(keys.row_text(21).substr(39, 24), "mtime ns: 000000042     ");
  EXPECT_EQ(keys.row_text(22).substr(39, 24), "owner: in arc header    ");
}

TEST_F(HotKeys, HotKeysRunInsideAFormAndLeaveItAsItWas) {
  kit.w_hot_key(kit::kKeyAltF2, [this] { record_dump(program); });
  std::vector<kit::FormField> fields = {{1, 24, kit::FieldKind::text, 12, "Pattern to archive", "*.*"}};
  keys.type({kit::kKeyAltF2});
  // Esc closes the dump, and the next two keys must reach the form beneath it: 'a' replaces the
  // preset *.* and F10 leaves the form.
  keys.when("VOLINDX", {kit::kKeyEsc, 'a', kit::kKeyF10});
  const std::vector<int> exits = {kit::kKeyEsc, kit::kKeyF10};
  EXPECT_EQ(kit.w_form(4, kit::kCentre, fields, exits, {}, "Press F10 to begin"), kit::kKeyF10);
  EXPECT_EQ(fields[0].text, "a");
  EXPECT_FALSE(keys.shows("VOLINDX"));
  EXPECT_TRUE(keys.shows("Pattern to archive a"));
}

}  // namespace
}  // namespace velm
