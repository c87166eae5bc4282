/*
 * Exercises path splitting, directory creation, searches and drive queries against an emulated DOS
 * whose drive C: is a temporary host directory. Files are put there through the host file system,
 * then the function under test is called, and the result is checked both as DOS text and as what
 * exists on the host. The current drive and directory are shared state: relative specs resolve
 * against them, so the splitting tests check after each call that they were left as they were.
 */
#include "frame/paths.hpp"

#include <gtest/gtest.h>

#include "frame/program.hpp"
#include "frame/utilities.hpp"
#include "platform/names.hpp"
#include "support/program_fixture.hpp"

namespace velm {
namespace {

namespace fs = std::filesystem;
using testing::ProgramFixture;

struct Paths : ::testing::Test, ProgramFixture {
  Paths() {
    fs::create_directories(c_dir() / "DOCS" / "OLD");
    testing::write_file(c_dir() / "DOCS" / "MEMO.TXT", "memo");
    dos.set_current_drive(2);
    EXPECT_EQ(dos.change_directory("C:\\DOCS"), 0);
  }
  // Drive 0 asks for the current drive. The tail comes back without a letter or leading backslash,
  // so both are put in front: DOCS on drive 2 becomes C:\DOCS.
  std::string cwd() {
    std::string tail;
    EXPECT_EQ(dos.get_current_directory(0, tail), 0);
    return std::string(1, char('A' + dos.current_drive())) + ":\\" + tail;
  }
};

TEST_F(Paths, SplitPathNamesDirectoryAndPattern) {
  struct Case {
    const char* spec;
    const char* directory;
    const char* pattern;
  };
  // A spec that names an existing directory, with or without a trailing backslash, means
  // everything in it, so the pattern becomes *.*. Otherwise the last part is the pattern.
  const Case cases[] = {
      {"C:\\DOCS\\*.TXT", "C:\\DOCS", "*.TXT"},
      {"C:\\*.TXT", "C:\\", "*.TXT"},
      {"C:\\DOCS", "C:\\DOCS", "*.*"},
      {"C:\\DOCS\\", "C:\\DOCS", "*.*"},
      {"OLD", "C:\\DOCS\\OLD", "*.*"},
      {"*.TXT", "C:\\DOCS", "*.TXT"},
      {"", "C:\\DOCS", "*.*"},
      {".", "C:\\", "*.*"},
      {"..", "C:\\", "*.*"},
      {"C:", "C:\\DOCS", "*.*"},
      {"C:MEMO.TXT", "C:\\DOCS", "MEMO.TXT"},
      {"V:\\", "V:\\", "*.*"},
  };
  for (const auto& c : cases) {
    std::string directory, pattern;
    ASSERT_NE(split_path(program, c.spec, directory, pattern), -1) << c.spec;
    EXPECT_EQ(directory, c.directory) << c.spec;
    EXPECT_EQ(pattern, c.pattern) << c.spec;
    // A directory left changed would also make the next relative spec, such as OLD, resolve from
    // the wrong place.
    EXPECT_EQ(cwd(), "C:\\DOCS") << "after " << c.spec;
  }
}

TEST_F(Paths, SplitPathRefusesWhatDoesNotExist) {
  // In turn a missing directory, a missing drive and a last part that matches nothing. The refusal
  // must still put back both drive and directory.
  for (const char* spec : {"C:\\NOWHERE\\*.TXT", "Q:\\*.*", "C:\\DOCS\\ABCDEFGHIJKLM"}) {
    std::string directory = "unchanged", pattern;
    EXPECT_EQ(split_path(program, spec, directory, pattern), -1) << spec;
    EXPECT_EQ(cwd(), "C:\\DOCS") << spec;
    EXPECT_EQ(dos.current_drive(), 2) << spec;
  }
}

// A directory, or a file, named as the host shows it, where DOS finds
// nothing under the name typed; the DOS reading wins where there is one.
TEST_F(Paths, SplitPathTakesHostNamesOfWhatIsThere) {
  fs::create_directories(c_dir() / "DOCS" / "Quarterly Reports" / "coreutils");
  testing::write_file(c_dir() / "DOCS" / "Quarterly Reports" / "Report 2026.txt", "q");
  // Both names exist here, and DOS cuts COREUTILS to COREUTIL, so the short directory wins. Under
  // Quarterly Reports only the long name exists, so there the same spelling yields its alias.
  fs::create_directories(c_dir() / "DOCS" / "COREUTIL");
  fs::create_directories(c_dir() / "DOCS" / "coreutils");
  testing::write_file(c_dir() / "DOCS" / "notes file", "n");
  const std::string quarterly = "C:\\DOCS\\" + platform::alias_for("Quarterly Reports");
  struct Case {
    const char* spec;
    std::string directory;
    std::string pattern;
  };
  const Case cases[] = {
      {"C:\\DOCS\\QUARTERLY REPORTS\\*.*", quarterly, "*.*"},
      {"C:\\DOCS\\Quarterly Reports", quarterly, "*.*"},
      {"QUARTERLY REPORTS\\*.TXT", quarterly, "*.TXT"},
      {"C:\\DOCS\\QUARTERLY REPORTS\\REPORT 2026.TXT", quarterly, platform::alias_for("Report 2026.txt")},
      {"C:\\DOCS\\QUARTERLY REPORTS\\COREUTILS\\", quarterly + "\\" + platform::alias_for("coreutils"),
       "*.*"},
      {"C:\\DOCS\\COREUTILS\\*.*", "C:\\DOCS\\COREUTIL", "*.*"},  // as DOS reads it: cut to eight
  };
  for (const auto& c : cases) {
    std::string directory, pattern;
    ASSERT_EQ(split_path(program, c.spec, directory, pattern), 0) << c.spec;
    EXPECT_EQ(directory, c.directory) << c.spec;
    EXPECT_EQ(pattern, c.pattern) << c.spec;
    EXPECT_EQ(cwd(), "C:\\DOCS") << "after " << c.spec;
  }
  // A file cannot serve as a directory, a host name must match in full (the S of REPORTS is
  // missing), and wildcards are not accepted in the directory part.
  for (const char* spec :
       {"C:\\DOCS\\NOTES FILE\\*.*", "C:\\DOCS\\QUARTERLY REPORT\\*.*", "C:\\DOCS\\QUARTERLY*\\*.*"}) {
    std::string directory, pattern;
    EXPECT_EQ(split_path(program, spec, directory, pattern), -1) << spec;
  }
}

// The look-ups that find host names meet a drive that is not ready without
// a pop-up: the caller's own call shows it.
TEST_F(Paths, HostNameLookUpsRaiseNoCriticalError) {
  int asked = 0;
  dos.set_critical_handler([&](const platform::CriticalError&) {
    ++asked;
    return platform::CriticalAnswer::fail;
  });
  dos.drives().request_volume('A', 9, false);  // no such medium: the drive is empty
  EXPECT_EQ(with_dos_names(program, "A:\\LONG NAME\\*.*"), "A:\\LONG NAME\\*.*");
  EXPECT_EQ(asked, 0);
  // An ordinary call on the same empty drive must reach the handler exactly once, which proves the
  // look-up silenced it only for its own duration.
  EXPECT_NE(dos.change_directory("A:\\DATA"), 0);
  EXPECT_EQ(asked, 1) << "the handler is back in place";
}

// Where archived files were: a directory gone since is taken as written.
TEST_F(Paths, SplitArchivedPathTakesMissingDirectoriesAsWritten) {
  struct Case {
    const char* spec;
    const char* directory;
    const char* pattern;
  };
  const Case cases[] = {
      {"C:\\DOCS\\*.TXT", "C:\\DOCS", "*.TXT"},  // there: as split_path has it
      {"C:\\GONE\\DEEP\\NEWS.GZ", "C:\\GONE\\DEEP", "NEWS.GZ"},
      {"GONE\\..\\AWAY\\", "C:\\DOCS\\AWAY", "*.*"},
      {"C:\\..\\GONE\\.\\COPYRIGHT-NOTICE", "C:\\GONE", "COPYRIGHT-NOTICE"},
      {"C:\\QUARTERLY REPORTS\\*.*", "C:\\QUARTERLY REPORTS", "*.*"},
  };
  for (const auto& c : cases) {
    std::string directory, pattern;
    ASSERT_EQ(split_archived_path(program, c.spec, directory, pattern), 0) << c.spec;
    EXPECT_EQ(directory, c.directory) << c.spec;
    EXPECT_EQ(pattern, c.pattern) << c.spec;
    EXPECT_EQ(cwd(), "C:\\DOCS") << "after " << c.spec;
  }
  // Taking names as written still has limits: the drive must exist, and an empty part, a wildcard
  // in a directory or a control character is refused.
  for (const char* spec : {"Q:\\GONE\\*.*", "C:\\GONE\\\\X", "C:\\G?NE\\*.*", "C:\\GONE\\A\x01B"}) {
    std::string directory, pattern;
    EXPECT_EQ(split_archived_path(program, spec, directory, pattern), -1) << spec;
  }
}

TEST_F(Paths, CreatePathMakesEveryMissingLevel) {
  create_path(program, "C:\\A\\B\\C");
  EXPECT_TRUE(fs::is_directory(c_dir() / "A" / "B" / "C"));
  create_path(program, "C:\\A\\B\\C");  // all there: nothing to do
}

TEST_F(Paths, CreatePathEndsTheProgramWhenALevelCannotBeMade) {
  testing::write_file(c_dir() / "FILE", "x");
  // A file in the way: DOS refuses the directory with access denied, which is
  // passed over; the level below then cannot be made.
  int code = exit_code_of([&] { create_path(program, "C:\\FILE\\SUB"); });
  EXPECT_EQ(code, 1);
  EXPECT_NE(console.find("creating directory C:\\FILE\\SUB"), std::string::npos) << console;
}

TEST_F(Paths, EnsureDirectoryLooksOnceAgainAtTheSamePath) {
  EXPECT_EQ(ensure_directory(program, "C:\\NEW\\DIR\\"), 0);
  EXPECT_TRUE(fs::is_directory(c_dir() / "NEW" / "DIR"));
  int looks = 0;
  // Counts every file operation, so the repeat call may cost a single one.
  dos.set_operation_observer([&](int, platform::Op) { ++looks; });
  EXPECT_EQ(ensure_directory(program, "C:\\NEW\\DIR\\"), 0);
  EXPECT_EQ(looks, 1) << "one look at the directory of the previous call";
  // Removed through the host, behind the emulated DOS, so a remembered path alone would wrongly
  // report the directory as present.
  fs::remove_all(c_dir() / "NEW");
  EXPECT_EQ(ensure_directory(program, "C:\\NEW\\DIR\\"), 0);
  EXPECT_TRUE(fs::is_directory(c_dir() / "NEW" / "DIR")) << "removed since: made again";
  EXPECT_EQ(ensure_directory(program, "C:\\"), 0);
  EXPECT_EQ(cwd(), "C:\\DOCS");
}

TEST_F(Paths, EnsureDirectoryNeedsRoomForTheDirectory) {
  dos.drives().find(2)->capacity = 4096;  // two clusters
  // Space goes in whole clusters of 2048 bytes: BIG takes one and MEMO.TXT the other, leaving none
  // for a new directory.
  testing::write_file(c_dir() / "BIG", std::string(2000, 'x'));
  bool boxed = false;
  // The box is gone once its key is answered, so its text has to be caught while it is on screen.
  keys.on_present = [&](const kit::Screen&) {
    boxed = boxed || keys.shows("Insufficient space on disk to hold directory C:\\FULL");
  };
  keys.when("Insufficient space on disk to hold directory", {kit::kKeyEnter});
  EXPECT_EQ(ensure_directory(program, "C:\\FULL"), -1);
  EXPECT_TRUE(boxed);
  // Unlike create_path, a failure here is a pop-up and a -1 for the caller, with nothing on the
  // console and the program still running.
  EXPECT_EQ(console, "");
  EXPECT_FALSE(fs::exists(c_dir() / "FULL"));
}

TEST_F(Paths, FindFirstAndNextUnpackTheSearchArea) {
  FoundEntry found;
  // Attribute 0x10 adds directories to the ordinary files. With 0, as below, only ordinary files
  // match.
  ASSERT_EQ(find_first(program, "C:\\DOCS\\*.*", 0x10, found), 0);
  std::vector<std::string> names{found.name};
  while (find_next(program, found) == 0) names.push_back(found.name);
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "MEMO.TXT", "OLD"}));
  ASSERT_EQ(find_first(program, "C:\\DOCS\\MEMO.TXT", 0, found), 0);
  EXPECT_EQ(found.fsize, 4u);
  EXPECT_NE(found.fdate, 0);
  EXPECT_EQ(find_first(program, "C:\\DOCS\\*.DOC", 0, found), platform::kErrNoMoreFiles);
}

TEST_F(Paths, DriveTestsAndSpace) {
  EXPECT_EQ(drive_valid(dos, 'c'), 1);
  EXPECT_EQ(drive_valid(dos, 'Q'), 0);
  EXPECT_EQ(dos.current_drive(), 2);
  uint64_t total, used, free;
  drive_space(dos, 2, total, used, free);
  // Only whole clusters count: 20,000,000 / 2048 gives 9765, so the total is 19,998,720 bytes.
  EXPECT_EQ(total, 20'000'000u / 2048 * 2048);
  EXPECT_EQ(used + free, total);
  EXPECT_EQ(cluster_size(dos, 2), 2048u);
  // Three ways to name the same drive: its letter, its number counted from 1, and 0 for the
  // current drive. drive_space and cluster_size count from 0 instead, so there C: is 2.
  EXPECT_EQ(drive_free_bytes(dos, 'C'), free);
  EXPECT_EQ(drive_free_bytes(dos, 3), free);
  EXPECT_EQ(drive_free_bytes(dos, 0), free);
}

}  // namespace
}  // namespace velm
