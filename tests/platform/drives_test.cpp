/*
 * Turns setting strings into drive table entries and checks both the entries and the messages for
 * refused strings. A table then feeds the choice of the starting drive and directory, and one
 * default table goes on into a Dos object to show that the DOS path leads back to the host
 * directory. The last two tests cover the data directory taken from the environment and the
 * printer setting. Current directory and environment belong to the whole process, so the tests
 * that change them put them back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dos.hpp"
#include "platform/drives.hpp"
#include "platform/working_directory.hpp"

namespace velm::platform {
namespace {

namespace fs = std::filesystem;

// Gives each test its own existing directory, because a plain drive setting is refused when its
// path is not there.
class DriveSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/velm-drives-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(DriveSettings, GoodSettings) {
  DriveTable table;
  const std::string d = dir.string();
  ASSERT_EQ(apply_drive_setting(table, "d=" + d), "");
  ASSERT_EQ(apply_drive_setting(table, "E=" + d + ",size=900000,cluster=2048,ro"), "");
  ASSERT_EQ(apply_drive_setting(table, "F=" + d + ",size=1440K"), "");
  ASSERT_EQ(apply_drive_setting(table, "B=removable:" + d), "");
  // The blanks around the setting are accepted, and so is a shelf directory that this test never
  // created, unlike the missing path of a plain drive below.
  ASSERT_EQ(apply_drive_setting(table, " A=shelf:" + d + "/shelf,size=650M "), "");

  // find counts drives from zero, so 4 is E, while medium takes the letter itself.
  const DriveSpec* e = table.find(4);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->kind, DriveKind::fixed);
  EXPECT_EQ(e->root, dir);
  EXPECT_EQ(e->capacity, 900'000u);
  EXPECT_EQ(e->cluster_size, 2048u);
  EXPECT_TRUE(e->write_protected);
  EXPECT_EQ(table.find(5)->capacity, 1440u * 1024);
  EXPECT_EQ(table.find(3)->root, dir);
  EXPECT_EQ(table.medium('B'), dir) << "a hand-fed slot starts with its medium";
  EXPECT_EQ(table.find(0)->shelf, dir / "shelf");
  EXPECT_EQ(table.find(0)->capacity, 650ull << 20);
  EXPECT_FALSE(table.medium('A')) << "a shelf loads nothing until a volume is asked for";
  // Letters come back in alphabetical order, though the settings arrived as D, E, F, B, A.
  EXPECT_EQ(table.letters(), (std::vector<char>{'A', 'B', 'D', 'E', 'F'}));

  // A blank after the separator and a trailing semicolon are both allowed in a list.
  ASSERT_EQ(apply_drive_settings(table, "G=" + d + "; H=removable:" + d + ";"), "");
  EXPECT_NE(table.find(6), nullptr);
  EXPECT_NE(table.find(7), nullptr);
}

TEST_F(DriveSettings, BadSettingsSayWhatIsWrong) {
  const std::string d = dir.string();
  // The size cases differ in kind: 999999999999G overflows 64 bits once multiplied by 2^30, while
  // 2048G is 2^41 bytes, which would fit, and is still refused.
  struct Case {
    std::string setting;
    std::string says;
  } cases[] = {
      {"", "expected X=SPEC"},
      {"D", "expected X=SPEC"},
      {"D:" + d, "expected X=SPEC"},
      {"1=" + d, "bad drive letter"},
      {"DD=" + d, "expected X=SPEC"},
      {"D=", "missing path"},
      {"D=shelf:", "missing path"},
      {"D=tape:" + d, "unknown drive kind \"tape\""},
      {"D=" + d + "/missing", "no such directory"},
      {"D=" + d + ",size=", "bad size"},
      {"D=" + d + ",size=12X", "bad size"},
      {"D=" + d + ",size=-5", "bad size"},
      {"D=" + d + ",size=99999999999999999", "bad size"},
      {"D=" + d + ",size=999999999999G", "bad size"},
      {"D=" + d + ",size=2048G", "bad size"},
      {"D=" + d + ",size=1M,cluster=3000", "bad cluster size"},
      {"D=" + d + ",cluster=2048", "cluster= needs size="},
      {"D=" + d + ",size=100", "size smaller than one cluster"},
      {"D=" + d + ",rw", "unknown option \"rw\""},
  };
  for (const auto& c : cases) {
    // A fresh table for each case lets the last check prove that a refused setting adds no drive.
    DriveTable table;
    std::string message = apply_drive_setting(table, c.setting);
    EXPECT_NE(message.find(c.says), std::string::npos) << c.setting << " -> " << message;
    EXPECT_TRUE(table.letters().empty()) << c.setting;
  }
  DriveTable table;
  // The first setting is good, so the message must come from the second one.
  EXPECT_NE(apply_drive_settings(table, "D=" + d + ";E=nowhere:x"), "");
}

TEST_F(DriveSettings, EmbeddedDefault) {
  fs::path data = dir / "home";
  fs::path previous = fs::current_path();
  fs::create_directories(dir / "work" / "Long Name");
  fs::current_path(dir / "work" / "Long Name");
  DriveTable table = default_drive_table(data);
  // Goes back before any check can end the test; otherwise the process could be left standing in a
  // directory that TearDown deletes.
  fs::current_path(previous);

  EXPECT_TRUE(fs::is_directory(data)) << "made on first start";
  EXPECT_EQ(table.find(2)->root, "/");
  EXPECT_EQ(table.find(kDataDrive - 'A')->root, data);
  EXPECT_EQ(table.find(0)->kind, DriveKind::removable);
  EXPECT_EQ(table.find(0)->shelf, data / "shelf");
  EXPECT_EQ(table.initial_drive, 2);

  // The table is moved away here, so every check on it has to come before.
  Dos dos(std::move(table));
  std::string cwd;
  ASSERT_EQ(dos.get_current_directory(0, cwd), 0);
  std::filesystem::path host;
  // The current directory comes without drive and leading backslash, so both are put in front to
  // make a full path.
  ASSERT_EQ(dos.host_path("C:\\" + cwd, host), 0);
  EXPECT_EQ(fs::canonical(host), fs::canonical(dir / "work" / "Long Name"));
}

// A drive mapped onto the directory the program starts in makes that
// directory its root, not a path below the root that does not exist.
TEST_F(DriveSettings, StartsInTheDeepestDriveThatHoldsTheWorkingDirectory) {
  fs::create_directories(dir / "c" / "sub");
  fs::create_directories(dir / "c" / "deeper" / "inner");
  fs::create_directories(dir / "elsewhere");
  DriveTable table;
  // D's root lies inside C's, so a path below deeper matches both drives and the deeper root must
  // win: INNER on D, not DEEPER\INNER on C.
  ASSERT_EQ(apply_drive_settings(table, "C=" + (dir / "c").string() + ";D=" + (dir / "c" / "deeper").string()), "");
  const struct {
    fs::path working;
    int drive;
    std::string directory;
  } cases[] = {{dir / "c", 2, ""},
               {dir / "c" / "sub", 2, "SUB"},
               {dir / "c" / "deeper", 3, ""},
               {dir / "c" / "deeper" / "inner", 3, "INNER"},
               {dir / "elsewhere", 2, ""}};
  for (const auto& c : cases) {
    // One table serves all cases in turn. The last case follows one that chose D and INNER, so it
    // also shows that a directory outside every drive resets both fields to the root of C.
    place_working_directory(table, c.working);
    EXPECT_EQ(table.initial_drive, c.drive) << c.working;
    EXPECT_EQ(table.initial_directory, c.directory) << c.working;
  }
}

TEST(DataDirectory, FollowsTheVariablesInOrder) {
  // Copies the value, since a later setenv may invalidate the pointer from getenv, and keeps an
  // unset variable apart from an empty one.
  auto keep = [](const char* name) -> std::pair<const char*, std::optional<std::string>> {
    const char* v = std::getenv(name);
    return {name, v ? std::optional<std::string>(v) : std::nullopt};
  };
  auto saved = {keep("VELMORIX_HOME"), keep("XDG_DATA_HOME"), keep("HOME")};
  setenv("HOME", "/home/u", 1);
  unsetenv("XDG_DATA_HOME");
  unsetenv("VELMORIX_HOME");
  EXPECT_EQ(default_data_directory(), "/home/u/.local/share/velmorix");
  // Each stronger variable is added while the weaker ones stay set, which is what proves the
  // order.
  setenv("XDG_DATA_HOME", "/xdg", 1);
  EXPECT_EQ(default_data_directory(), "/xdg/velmorix");
  setenv("VELMORIX_HOME", "/velm", 1);
  EXPECT_EQ(default_data_directory(), "/velm");
  for (const auto& [name, value] : saved) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
}

TEST(PrinterSetting, FileCommandOrBarePath) {
  struct Case {
    const char* setting;
    const char* file;
    const char* command;
    bool accepted;
  };
  const Case cases[] = {
      {"file:/tmp/p.txt", "/tmp/p.txt", "", true},
      {"/tmp/bare", "/tmp/bare", "", true},
      {"command:lp -d office", "", "lp -d office", true},
      {"command:", "", "", false},
      {"file:", "", "", false},
      {"", "", "", false},
  };
  for (const Case& c : cases) {
    // Starts with a file already set: a refused setting must leave it, and an accepted command
    // must clear it.
    PrinterSpec printer{"/kept", ""};
    EXPECT_EQ(apply_printer_setting(printer, c.setting).empty(), c.accepted) << c.setting;
    EXPECT_EQ(printer.file, c.accepted ? c.file : "/kept") << c.setting;
    EXPECT_EQ(printer.command, c.command) << c.setting;
  }
}

}  // namespace
}  // namespace velm::platform
