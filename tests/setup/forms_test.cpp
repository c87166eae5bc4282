// The settings forms typed at on the headless kit, and the options record's
// save, which never leaves a short or half-new record behind.
#include "setup/forms.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/log.hpp"
#include "kit/keys.hpp"
#include "media/capacity.hpp"
#include "store/data_files.hpp"
#include "store/index_strings.hpp"
#include "support/program_fixture.hpp"

namespace velm {
namespace {

using kit::kKeyEnter;
using kit::kKeyEsc;
using kit::kKeyF10;
using kit::kKeyTab;
namespace fs = std::filesystem;
using testing::read_file;

// Types at the system defaults and advanced options forms and checks what reaches program.options,
// the log and the options file. The two differ in who saves: system_defaults changes the record in
// memory and leaves the writing to its caller, while advanced_options writes the file itself. Both
// return 0 once saved and -1 when left without saving. The last tests write the record under
// injected faults and a full drive, and look for the old record whole, or no file at all, with no
// VLXMORIX.NEW left over.
struct SettingsForms : ::testing::Test, testing::ProgramFixture {
  SettingsForms() {
    program.frame.program_directory = "V:";
    EXPECT_EQ(store::open_data_files(program, "V:\\VELM.EXE"), 0);
  }
  std::string options_file() const { return read_file(data_dir() / "VLXMORIX.DAT"); }
  // Closes the log before reading it, so that the entries are in the file.
  std::string log() {
    (void)log_write(program, kLogClose, "%s", "");
    return read_file(data_dir() / "VELMORIX.LOG");
  }
  // Tab `fields` times, then the keys; F10 and the save question's answer.
  void type_in_field(int fields, std::vector<int> typed, int answer = 'Y') {
    // The Tabs go in front of the typed keys: two fields and 'M' become Tab, Tab, M, F10.
    for (int i = 0; i < fields; ++i) typed.insert(typed.begin(), kKeyTab);
    typed.push_back(kKeyF10);
    for (int key : typed) keys.type({key});
    keys.when("Do you want to save the options to disk?", std::vector<int>{answer});
  }
};

// The forms show words but store one-letter or one-digit codes. Three Spaces step the compression
// field from N to Maximum, stored as '1', while the letter M goes straight to Minimum, stored as
// '3'.
TEST_F(SettingsForms, SystemDefaultsStoreTheCodesOfTheWordsAndLettersTyped) {
  struct Case {
    const char* name;
    int field;
    std::vector<int> typed;
    // A pointer to member lets one table check different fields of the options record.
    char store::AOPTREC::*member;
    char expected;
  };
  const std::vector<Case> cases = {
      {"Maximum by Space", 1, {' ', ' ', ' '}, &store::AOPTREC::ctype, '1'},
      {"Minimum by its letter", 1, {'M'}, &store::AOPTREC::ctype, '3'},
      {"1.44M", 2, {' ', ' ', ' '}, &store::AOPTREC::capacity, '3'},
      {"Keep", 9, {'K'}, &store::AOPTREC::delete_, '4'},
      {"group archive No", 4, {'n'}, &store::AOPTREC::grouparc, 'N'},
      {"overlay Update", 10, {'u'}, &store::AOPTREC::overlay, 'U'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set back for each case, so that the Maximum stored by the first does not move the starting
    // point of the second.
    program.options.ctype = 'N';
    type_in_field(c.field, c.typed);
    ASSERT_EQ(setup::system_defaults(program), 0);
    EXPECT_EQ(program.options.*c.member, c.expected);
  }
  EXPECT_NE(log().find("  OPTIONS:SAVED\n"), std::string::npos);
}

TEST_F(SettingsForms, ACodeTheListDoesNotKnowShowsBlankAndStaysUnlessAWordIsPicked) {
  // '2' is known and shows as Standard; '7' is no code in the capacity list, so the field has no
  // word to show.
  program.options.ctype = '2';
  program.options.capacity = '7';
  keys.when("Specify system defaults", std::vector<int>{kKeyF10});
  keys.when("Do you want to save the options to disk?", "Y");
  std::string shown;
  keys.on_present = [&](const kit::Screen& screen) {
    if (shown.empty()) shown = kit::dump(screen);
  };
  ASSERT_EQ(setup::system_defaults(program), 0);
  EXPECT_NE(shown.find("Standard"), std::string::npos) << shown;
  for (const char* word : {"360K", "1.2M", "720K", "1.44M"}) EXPECT_EQ(shown.find(word), std::string::npos) << word;
  // Saved with F10 and Yes, yet the unknown code is not replaced by a blank or by the first word
  // of the list.
  EXPECT_EQ(program.options.capacity, '7');
}

TEST_F(SettingsForms, ACapacityNeverChosenShowsWhatTheDriveFormatsAndIsChosenOnceSaved) {
  platform::DriveSpec spec;
  spec.kind = platform::DriveKind::removable;
  spec.diskette = platform::DisketteType::k1440K;
  dos.drives().set('A', spec);
  // The test means something only while no capacity has been chosen; the word shown must then come
  // from the type of drive A.
  ASSERT_FALSE(media::capacity_chosen(program.options));
  keys.when("Specify system defaults", std::vector<int>{kKeyF10});
  keys.when("Do you want to save the options to disk?", "Y");
  std::string shown;
  keys.on_present = [&](const kit::Screen& screen) {
    if (shown.empty()) shown = kit::dump(screen);
  };
  ASSERT_EQ(setup::system_defaults(program), 0);
  EXPECT_NE(shown.find("1.44M"), std::string::npos) << shown;
  // The same code as picking 1.44M by hand: saving the form stores the proposed value, though
  // nothing was typed in that field.
  EXPECT_EQ(program.options.capacity, '3');
  EXPECT_TRUE(media::capacity_chosen(program.options));
}

TEST_F(SettingsForms, RefusedEntriesKeepTheCursorWithTheirMessages) {
  // One bad entry: the field it is typed in, the message it brings up and the help context in
  // force while that message shows.
  struct Case {
    const char* name;
    int field;
    int typed;
    const char* message;
    int16_t help_context;
  };
  const std::vector<Case> cases = {
      {"no such drive", 0, 'Q', "Invalid drive entered", 6},
      {"group archive X", 4, 'X', "Valid settings are (Y)es, (N)o, and (A)sk", 26},
      {"overlay X", 10, 'X', "Valid settings are (Y)es, (N)o, (A)sk, and (U)pdate.", 26},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const char before = program.options.arcdrive;
    const int drive_before = dos.current_drive();
    // -1 stands for a message not seen yet, so only the context at its first showing is recorded.
    int16_t context = -1;
    for (int i = 0; i < c.field; ++i) keys.type({kKeyTab});
    // The Tab after the entry makes the form check it; a refusal shows the message instead of
    // moving on.
    keys.type({c.typed, kKeyTab});
    keys.when(c.message, std::vector<int>{kKeyEnter});
    keys.on_present = [&](const kit::Screen& screen) {
      if (context == -1 && kit::dump(screen).find(c.message) != std::string::npos)
        context = program.frame.help_context;
    };
    // After the message is dismissed the form is still open, and Esc leaves it without saving,
    // hence the -1.
    keys.when("Specify system defaults", std::vector<int>{kKeyEsc});
    // Set beforehand so that a message which changes the context to 26 can be seen to put it back.
    program.frame.help_context = 6;
    EXPECT_EQ(setup::system_defaults(program), -1);
    EXPECT_EQ(context, c.help_context);
    EXPECT_EQ(program.frame.help_context, 6);
    EXPECT_EQ(program.options.arcdrive, before);
    // Typing a drive letter must not change the current drive, even if the form tries the drive
    // out to check it.
    EXPECT_EQ(dos.current_drive(), drive_before);
    keys.on_present = nullptr;
  }
}

TEST_F(SettingsForms, NoAtTheSaveQuestionChangesNothingAndYesActsAtOnce) {
  const store::AOPTREC before = program.options;
  const std::string file_before = options_file();
  // Y in field 7 asks for DOS verify and N in the next for a silent kit. Refused at the question,
  // they leave the record equal to the copy taken before.
  type_in_field(7, {'Y', kKeyTab, 'N'}, 'N');
  EXPECT_EQ(setup::system_defaults(program), -1);
  EXPECT_EQ(program.options, before);

  // The same keys with Yes act at once on dos and kit, with no restart needed.
  type_in_field(7, {'Y', kKeyTab, 'N'});
  EXPECT_EQ(setup::system_defaults(program), 0);
  EXPECT_TRUE(dos.verify());
  EXPECT_TRUE(kit.silent());
  EXPECT_EQ(options_file(), file_before) << "the record is written by the caller";
  // Both attempts are in one log, the refused one as ABORT and the accepted one as SAVED.
  const std::string text = log();
  EXPECT_NE(text.find("  OPTIONS:ABORT\n"), std::string::npos);
  EXPECT_NE(text.find("  OPTIONS:SAVED\n"), std::string::npos);
}

TEST_F(SettingsForms, AdvancedOptionsCheckTheDirectoryAndSaveTheRecord) {
  // ARCHIVE is refused; \ARCHIVE becomes \ARCHIVE\ once saved; Volume;
  // verbose logging.
  keys.type({kKeyTab});
  keys.type("ARCHIVE");
  // Tab brings the refusal and Enter dismisses it. The backslash then starts the entry afresh, so
  // the field ends as \ARCHIVE and not as ARCHIVE\ARCHIVE.
  keys.type({kKeyTab, kKeyEnter, '\\'});
  keys.type("ARCHIVE");
  keys.type({kKeyTab, kKeyTab, ' ', ' ', kKeyTab, kKeyTab, 'Y', kKeyF10});
  keys.when("Do you want to save the options to disk?", "Y");
  std::string refusal;
  keys.on_present = [&](const kit::Screen& screen) {
    const std::string text = kit::dump(screen);
    if (text.find("Backup path MUST begin with a '\\'") != std::string::npos) refusal = text;
  };
  ASSERT_EQ(setup::advanced_options(program), 0);
  EXPECT_FALSE(refusal.empty());
  EXPECT_EQ(store::fixed_text(program.options.arcpath), "\\ARCHIVE\\");
  EXPECT_EQ(program.options.sortseq, '3');
  EXPECT_TRUE(program.log.verbose);
  const std::string saved = options_file();
  // The path lies at offset 11 of the record: nine characters and a closing zero. The explicit
  // length of 10 keeps that zero in the expected string.
  EXPECT_EQ(saved.substr(11, 10), std::string("\\ARCHIVE\\\0", 10));

  // No leaves the file as it was.
  keys.type({kKeyF10});
  keys.when("Do you want to save the options to disk?", "N");
  EXPECT_EQ(setup::advanced_options(program), -1);
  EXPECT_EQ(options_file(), saved);

  // A lone backslash stays as it is; Optical media.
  keys.type({'O', kKeyTab, '\\', kKeyF10});
  keys.when("Do you want to save the options to disk?", "Y");
  ASSERT_EQ(setup::advanced_options(program), 0);
  EXPECT_EQ(store::fixed_text(program.options.arcpath), "\\");
  EXPECT_EQ(program.options.media, '4');
  EXPECT_NE(log().find("  ADVANCED OPTIONS:SAVED\n"), std::string::npos);
}

// A failed write, commit or replace of the options record, or a drive
// too full for a second copy, leaves the old 430 bytes whole.
TEST_F(SettingsForms, AFailedSaveKeepsTheOldRecordWhole) {
  // One step of the save that is made to fail; after is the number of such operations let through
  // first.
  struct Case {
    const char* name;
    platform::Op op;
    int after;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"create", platform::Op::create, 0, "Error 31 creating options file..."},
      {"write", platform::Op::write, 0, "Error 31 creating options file..."},
      {"replace", platform::Op::rename, 0, "Error 31 creating options file..."},
  };
  const std::string before = options_file();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Makes the record in memory differ from the one on disk, so that any part of it reaching the
    // file would be noticed.
    program.options.volumes = 77;
    dos.inject_fault({'V', c.op, platform::kCritGeneralFailure, 1, c.after});
    keys.when(c.message, std::vector<int>{kKeyEnter});
    EXPECT_EQ(store::write_options(program), 8);
    dos.clear_faults();
    EXPECT_EQ(options_file(), before);
    // The new record is built under this name before it takes the old one's place, so a failed
    // save must also clear it away.
    EXPECT_FALSE(fs::exists(data_dir() / "VLXMORIX.NEW"));
  }
  // A drive with no room for the second copy.
  platform::DiskFree space;
  // disk_free counts drives from 1 (V is 22), while the drive table counts from 0 (V is 21).
  ASSERT_EQ(dos.disk_free('V' - 'A' + 1, space), 0);
  auto spec = *dos.drives().find('V' - 'A');
  spec.capacity = 100'000'000;
  dos.drives().set('V', spec);
  ASSERT_EQ(dos.disk_free('V' - 'A' + 1, space), 0);
  // Works out the bytes in use: with 100,000,000 as capacity and 99,990,000 free, 10,000 are used.
  // A capacity of just that leaves nothing free for a second copy.
  spec.capacity = 100'000'000 - space.free_bytes();
  dos.drives().set('V', spec);
  keys.when("Disk full writing options file", std::vector<int>{kKeyEnter});
  EXPECT_EQ(store::write_options(program), 8);
  EXPECT_EQ(options_file(), before);
  EXPECT_FALSE(fs::exists(data_dir() / "VLXMORIX.NEW"));

  // With capacity 0 the same save succeeds, so 0 does not make the drive full.
  spec.capacity = 0;
  dos.drives().set('V', spec);
  program.options.volumes = 5;
  ASSERT_EQ(store::write_options(program), 0);
  // The low byte of volumes lies at offset 86 of the file, which shows that the new record did
  // take the old one's place.
  EXPECT_EQ(uint8_t(options_file()[86]), 5);
}

// A new options file is made the same way: a failed first write leaves no
// file at all, so the next start makes it afresh.
TEST(OptionsCreation, AFailedFirstWriteLeavesNoOptionsFile) {
  // Uses a fixture of its own, because SettingsForms opens the data files in its constructor, and
  // the options file would then exist before the fault is set.
  testing::ProgramFixture f;
  f.program.frame.program_directory = "V:";
  f.dos.inject_fault({'V', platform::Op::write, platform::kCritGeneralFailure, 1, 0});
  f.keys.when("Error 31 creating options file...", std::vector<int>{kKeyEnter});
  // The failed creation is passed on as 8, the same code write_options returns for a failed save.
  EXPECT_EQ(store::open_data_files(f.program, "V:\\VELM.EXE"), 8);
  EXPECT_FALSE(fs::exists(f.data_dir() / "VLXMORIX.DAT"));
  EXPECT_FALSE(fs::exists(f.data_dir() / "VLXMORIX.NEW"));
}

}  // namespace
}  // namespace velm
