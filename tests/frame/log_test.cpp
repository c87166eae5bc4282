/*
 * Drives whole program runs with scripted keys, or calls log_write directly, and compares
 * VELMORIX.LOG byte for byte. The header with date, time and ID is written with the first entry
 * after an open, so an open and close without entries leave no trace. Switches reach the log from
 * the arguments, while the logging setting comes from the options record on disk.
 */
#include "frame/log.hpp"

#include <gtest/gtest.h>

#include "app/startup.hpp"
#include "store/options.hpp"
#include "support/program_fixture.hpp"

namespace velm {
namespace {

namespace fs = std::filesystem;
using testing::ProgramFixture;
using testing::read_file;

// A run that logs one DOS command typed at F3, then leaves.
int run_with_command(ProgramFixture& f, const std::string& id_switch, const std::string& command) {
  // F3, the command and Enter (13) answer the first Main Menu; the E below answers the menu that
  // returns after the command.
  std::vector<int> typed{kit::kKeyF3};
  for (char c : command) typed.push_back(c);
  typed.push_back(13);
  f.keys.when("Main Menu", typed);
  f.keys.when("Press any key to continue...", std::vector<int>{' '});
  f.keys.when("Main Menu", "E");
  std::vector<std::string> args{"V:\\VELM.EXE", "/NC"};
  if (!id_switch.empty()) args.push_back(id_switch);
  return f.exit_code_of([&] { run_program(f.program, args); });
}

TEST(ActivityLog, EachRunWritesItsHeaderBeforeItsFirstEntry) {
  ProgramFixture first;
  ASSERT_EQ(run_with_command(first, "", "true"), 0);
  ProgramFixture second;
  // The second run must add to the first one's log, so the files have to be in its data directory
  // before it starts.
  fs::copy(first.data_dir(), second.data_dir(), fs::copy_options::overwrite_existing | fs::copy_options::recursive);
  ASSERT_EQ(run_with_command(second, "/ID:ABC", "echo hi >/dev/null"), 0);
  EXPECT_EQ(read_file(second.data_dir() / "VELMORIX.LOG"),
            "*13DEC26  10:30a   ID=VLX\n"
            "  INPARM:/NC\n"
            "  DOSCMD:true\n"
            "*13DEC26  10:30a   ID=ABC\n"
            "  INPARM:/NC/ID:ABC\n"
            "  DOSCMD:echo hi >/dev/null\n");
}

TEST(ActivityLog, LoggingOffLeavesTheFileEmpty) {
  ProgramFixture f;
  auto rec = store::default_options(0, true);
  rec.logging = 'N';
  auto bytes = store::encode(rec);
  // Written before the run, because the program picks up its options while starting.
  testing::write_file(f.data_dir() / "VLXMORIX.DAT", std::string(bytes.begin(), bytes.end()));
  ASSERT_EQ(run_with_command(f, "", "true"), 0);
  EXPECT_TRUE(fs::exists(f.data_dir() / "VELMORIX.LOG"));
  EXPECT_EQ(fs::file_size(f.data_dir() / "VELMORIX.LOG"), 0u);
}

TEST(ActivityLog, EntriesEndInExactlyOneLineEnd) {
  ProgramFixture f;
  f.program.frame.program_directory = "V:";
  log_write(f.program, kLogOpen, "%s", "");
  EXPECT_EQ(log_write(f.program, kLogClose, "%s", ""), 0);
  // Nothing is open any more, so a second close reports -1.
  EXPECT_EQ(log_write(f.program, kLogClose, "%s", ""), -1);
  log_write(f.program, kLogOpen, "%s", "");
  // This text brings its own line end and the next has none, yet each must fill exactly one line.
  log_write(f.program, kLogEntry, "MOUNT:%d NEW:%s\n", 3, "YES");
  log_write(f.program, kLogEntry, "INDEX:CLEAN");
  log_write(f.program, kLogClose, "%s", "");
  EXPECT_EQ(read_file(f.data_dir() / "VELMORIX.LOG"), "*13DEC26  10:30a   ID=VLX\n  MOUNT:3 NEW:YES\n  INDEX:CLEAN\n");
}

}  // namespace
}  // namespace velm
