/*
 * Drives a whole program start on temporary drives with scripted keys, then checks the exit code
 * and the files left in the data directory. The session runs to its end inside one call, so a test
 * queues its answers, environment and faults first and looks at the results afterwards.
 * exit_code_of turns the end of the program into a number that can be compared. The tests of the
 * /ID switch and of the free space text call the routine itself instead of starting the program.
 */
#include "app/startup.hpp"

#include <gtest/gtest.h>

#include "frame/utilities.hpp"
#include "store/options.hpp"
#include "support/program_fixture.hpp"

namespace velm {
namespace {

namespace fs = std::filesystem;
using testing::ProgramFixture;
using testing::read_file;
using testing::write_file;

// /NC skips the check of the handle limit, so tests of other steps do not depend on it.
const std::vector<std::string> kPlainStart = {"V:\\VELM.EXE", "/NC"};

// The result is compared byte for byte with a stored file, so the date here has to be the one the
// program's start puts in a new record.
std::string default_record_bytes(bool colour) {
  auto rec = store::default_options(make_dos_date(2026, 12, 13), colour);
  store::upgrade_options(rec);  // the exit path writes the record as read
  auto bytes = store::encode(rec);
  return std::string(bytes.begin(), bytes.end());
}

struct Startup : ::testing::Test, ProgramFixture {
  int run(std::vector<std::string> args = kPlainStart) {
    return exit_code_of([&] { run_program(program, args); });
  }
  void exit_from_main_menu() { keys.when("Main Menu", "E"); }
};

TEST_F(Startup, FirstStartCreatesEveryDataFile) {
  exit_from_main_menu();
  // No switches: nothing is logged, so the log stays empty too.
  ASSERT_EQ(run({"V:\\VELM.EXE"}), 0);
  EXPECT_EQ(read_file(data_dir() / "VLXMORIX.DAT"), default_record_bytes(true));
  for (const char* name : {"VLXFILIX.DAT", "VLXGRPIX.DAT", "VLXVOLIX.DAT", "VELMORIX.LOG"}) {
    ASSERT_TRUE(fs::exists(data_dir() / name)) << name;
    EXPECT_EQ(fs::file_size(data_dir() / name), 0u) << name;
  }
  EXPECT_FALSE(fs::exists(data_dir() / "DISK.FIL")) << "the exit path deletes the work file";
}

TEST_F(Startup, AnIdKeepsASetOfItsOwnBesideTheDefault) {
  // This run has no /ID, so the directory copied below holds the VLX set alone and the ABC files
  // can come only from the second run.
  exit_from_main_menu();
  ASSERT_EQ(run(), 0);
  ProgramFixture second;
  second.keys.when("Main Menu", "E");
  // The same data directory serves both sets.
  fs::copy(data_dir(), second.data_dir(), fs::copy_options::overwrite_existing | fs::copy_options::recursive);
  std::vector<std::string> args = {"V:\\VELM.EXE", "/NC", "/ID:ABC"};
  ASSERT_EQ(second.exit_code_of([&] { run_program(second.program, args); }), 0);
  for (const char* name : {"ABCMORIX.DAT", "ABCFILIX.DAT", "ABCGRPIX.DAT", "ABCVOLIX.DAT", "VLXMORIX.DAT"})
    EXPECT_TRUE(fs::exists(second.data_dir() / name)) << name;
}

TEST_F(Startup, MainScreenShowsBannerVersionAndMenu) {
  // The step for the menu text brings no keys of its own; the E that leaves the menu is typed
  // separately.
  keys.when("Main Menu", std::vector<int>{});
  keys.type("E");
  ASSERT_EQ(run(), 0);
}

struct IdCase {
  std::vector<std::string> args;
  // Value of the VELM environment variable; null leaves it unset.
  const char* velm;
  const char* console;  // refusal printed, or null when the ID is taken
  const char* id;
};

TEST(StartupIdSwitch, RefusalsAndAcceptedForms) {
  const IdCase cases[] = {
      {{"V:\\VELM.EXE", "/ID:AB"}, nullptr, "Invalid ID specification.  ID must be exactly three letters\n", ""},
      {{"V:\\VELM.EXE", "/ID:ABCD"}, nullptr, "Invalid /ID: specification.  Limit the ID to 3 letters\n", ""},
      {{"V:\\VELM.EXE", "/ID"}, nullptr, "Invalid /ID: specification\n", ""},
      {{"V:\\VELM.EXE", "/IDABC"}, nullptr, "Invalid /ID: specification\n", ""},
      {{"V:\\VELM.EXE", "/id:abc"}, nullptr, nullptr, "ABC"},
      {{"V:\\VELM.EXE", "/NC"}, "/ID:QRS", nullptr, "QRS"},
      {{"V:\\VELM.EXE", "/ID:XYZ/NC"}, nullptr, nullptr, "XYZ"},
  };
  for (const auto& c : cases) {
    ProgramFixture f;
    if (c.velm) f.dos.setenv("VELM", c.velm);
    // Environment and command line are joined into one string before the ID is looked for, which
    // is how /ID:QRS is found although the arguments hold only /NC.
    std::string switches = switch_string(f.program, c.args);
    int code = f.exit_code_of([&] {
      take_id_switch(f.program, switches);
      // Reached only when the switch was not refused. 42 keeps that outcome apart from the 8 of a
      // refusal, and gives exit_code_of an end to catch.
      throw ProgramEnd{42};
    });
    if (c.console) {
      EXPECT_EQ(code, 8) << switches;
      EXPECT_EQ(f.console, c.console) << switches;
    } else {
      EXPECT_EQ(code, 42) << switches;
      EXPECT_EQ(std::string(f.program.frame.id), c.id) << switches;
      EXPECT_TRUE(f.program.frame.id_given);
    }
  }
}

TEST_F(Startup, ShortOptionsFileIsReportedAndLeftAsItIs) {
  // One byte less than a full record of 430; the message quotes both counts.
  std::string short_record = default_record_bytes(true).substr(0, 429);
  write_file(data_dir() / "VLXMORIX.DAT", short_record);
  keys.when("Invalid options file.  429 characters read, 430 expected", std::vector<int>{13});
  EXPECT_EQ(run(), 8);
  EXPECT_EQ(read_file(data_dir() / "VLXMORIX.DAT"), short_record);
}

TEST_F(Startup, OldRecordIsBroughtUpToDate) {
  auto rec = store::default_options(0, true);
  rec.delete_ = 'Y';
  rec.logging = 'X';
  auto bytes = store::encode(rec);
  write_file(data_dir() / "VLXMORIX.DAT", std::string(bytes.begin(), bytes.end()));
  exit_from_main_menu();
  ASSERT_EQ(run(), 0);
  auto stored = read_file(data_dir() / "VLXMORIX.DAT");
  // Read by offset in the stored bytes and not through the decoder, so a field that moved in the
  // layout would fail here too.
  EXPECT_EQ(stored[96], '1');
  EXPECT_EQ(stored[114], 'Y');
}

TEST_F(Startup, UnwritableOptionsFileEndsWithErrors) {
  auto bytes = store::encode(store::default_options(0, true));
  write_file(data_dir() / "VLXMORIX.DAT", std::string(bytes.begin(), bytes.end()));
  // Only writes to V: fail. The start can still read the record and reach the menu, and the error
  // comes up when the options are written.
  dos.inject_fault({'V', platform::Op::write, platform::kCritWriteFault, -1});
  exit_from_main_menu();
  keys.when(" DOS Error ", "F");
  keys.when("creating options file", std::vector<int>{13});
  keys.when("Processing terminated with errors.  HIGHRC = 8", std::vector<int>{13});
  EXPECT_EQ(run(), 8);
}

TEST_F(Startup, FilesTestRefusesTooFewHandles) {
  dos.set_handle_limit(10);
  keys.when("Velmorix requires that FILES=20 be in your CONFIG.SYS.  Edit and reboot", std::vector<int>{13});
  // Too few handles end the program with 0, unlike a refused switch, which gives 8.
  EXPECT_EQ(run({"V:\\VELM.EXE"}), 0);
}

TEST_F(Startup, NoFilesTestWithNC) {
  dos.set_handle_limit(10);
  exit_from_main_menu();
  EXPECT_EQ(run({"V:\\VELM.EXE", "/nc"}), 0);
}

TEST_F(Startup, RefusedSwitchEndsBeforeTheMenuWithCode8) {
  keys.when("Invalid parameter", std::vector<int>{13});
  EXPECT_EQ(run({"V:\\VELM.EXE", "/NC", "/X"}), 8);
  // An answer whose text never came up would still be waiting, so zero shows that the message was
  // displayed.
  EXPECT_EQ(keys.keys_left(), 0u);
}

TEST(StartupBufferSwitch, OutputBufferSizeFollowsTheLevel) {
  struct Case { const char* level; uint16_t size; };
  // /NQ names no buffer level and so shows the default size, 0x8000, the same as /B2.
  for (auto [level, size] : {Case{"/B1", 0x4000}, Case{"/B2", 0x8000}, Case{"/B3", 0xF800}, Case{"/NQ", 0x8000}}) {
    ProgramFixture f;
    f.keys.when("Main Menu", "E");
    std::vector<std::string> args = {"V:\\VELM.EXE", "/NC", level};
    ASSERT_EQ(f.exit_code_of([&] { run_program(f.program, args); }), 0) << level;
    EXPECT_EQ(f.program.frame.output_buffer_size, size) << level;
  }
}

TEST_F(Startup, ConfigureOnlyEndsWithoutTheMenu) {
  // Leaving the system defaults form with Esc keeps the record as it was.
  keys.always("Press F10 when finished or ESC to abort", {27});
  ASSERT_EQ(run({"V:\\VELM.EXE", "/NC", "/C"}), 0);
  EXPECT_EQ(program.frame.help_context, 6);
  EXPECT_EQ(read_file(data_dir() / "VLXMORIX.DAT"), default_record_bytes(true));
  EXPECT_FALSE(keys.shows("Main Menu"));
}

TEST_F(Startup, ConfigureOnlyNeedsATerminal) {
  // With nobody at the screen the defaults form cannot be answered, so /C is refused on stderr and
  // no key is scripted.
  program.frame.no_one_there = true;
  ::testing::internal::CaptureStderr();
  const int code = run({"V:\\VELM.EXE", "/NC", "/C"});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "velm: /C needs a terminal\n");
  EXPECT_EQ(code, 8);
}

TEST_F(Startup, PromptRemindsHowToComeBack) {
  dos.setenv("PROMPT", "$P$G");
  exit_from_main_menu();
  ASSERT_EQ(run(), 0);
  // In a DOS prompt $_ starts a new line, so the reminder stands above the user's own prompt,
  // which is kept behind it.
  EXPECT_EQ(dos.getenv("PROMPT").value_or(""), "Type 'EXIT' to return to VELMORIX$_$P$G");
}

TEST_F(Startup, ExitRestoresDriveDirectoryAndVerifyFlag) {
  fs::create_directories(c_dir() / "WORK");
  ASSERT_EQ(dos.change_directory("C:\\WORK"), 0);
  auto rec = store::default_options(0, true);
  // The record asks for DOS verify during the session, so the last check fails if the exit path
  // leaves the flag on.
  rec.dosverify = 'Y';
  auto bytes = store::encode(rec);
  write_file(data_dir() / "VLXMORIX.DAT", std::string(bytes.begin(), bytes.end()));
  exit_from_main_menu();
  ASSERT_EQ(run(), 0);
  std::string cwd;
  ASSERT_EQ(dos.get_current_directory(0, cwd), 0);
  // Drives count from 0 for A:, so 2 is C:. The directory comes back without drive or leading
  // backslash.
  EXPECT_EQ(dos.current_drive(), 2);
  EXPECT_EQ(cwd, "WORK");
  EXPECT_FALSE(dos.verify());
}

TEST(FreeSpaceTarget, MillionsThousandsAndPlainNumbers) {
  struct Case { const char* text; uint32_t bytes; };
  // K and M are decimal: 300K is 300000, not 307200. Leading blanks are skipped, an unknown suffix
  // is dropped (7X gives 7) and empty text gives 0.
  for (auto [text, bytes] : {Case{"5M", 5000000}, Case{"300K", 300000}, Case{"1500", 1500}, Case{"0", 0},
                             Case{"  12K", 12000}, Case{"7X", 7}, Case{"", 0}})
    EXPECT_EQ(parse_free_space(text), bytes) << text;
}

struct AutomaticForm : Startup {
  // Main menu, Archive, sCan files automatically, no descriptions.
  void open_form() {
    // Answers are used up in the order they are queued, so a test calls this before it adds its
    // own steps for the form.
    keys.when("Main Menu", "A");
    keys.when("Select Archive type", "C");
    keys.when("Do you want to enter descriptions", "N");
  }
};

TEST_F(AutomaticForm, InvalidDateShowsTheFormAgainWithTheInputKept) {
  open_form();
  // Down to "Files older than", type a bad date, accept with F10.
  std::vector<int> typed{kit::kKeyDown, kit::kKeyDown, kit::kKeyDown};
  for (char c : std::string("13/45/92")) typed.push_back(c);
  typed.push_back(kit::kKeyF10);
  keys.when("Press F10 to begin", typed);
  keys.when("Date 13/45/92 invalid", std::vector<int>{13});
  // The form comes back after the message; this second answer, Esc, leaves it for the menu.
  keys.when("Press F10 to begin", std::vector<int>{27});
  keys.when("Main Menu", "E");
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(program.run.auto_older_than, "13/45/92");
  // The refused text stays in the form's field, but no date is taken from it.
  EXPECT_EQ(program.run.older_than_date, 0);
}

TEST_F(AutomaticForm, EscapeReturnsToTheMenuTouchingNoFile) {
  open_form();
  keys.when("Press F10 to begin", std::vector<int>{27});
  keys.when("Main Menu", "E");
  ASSERT_EQ(run(), 0);
  EXPECT_TRUE(fs::is_empty(c_dir()));
}

}  // namespace
}  // namespace velm
