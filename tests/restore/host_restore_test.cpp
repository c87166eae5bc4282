// Host names a restore is handed by a volume written by anyone: each one
// it cannot use safely leaves the file under its DOS name, with a log line,
// and nothing is written anywhere else.

#include <gtest/gtest.h>

#include "restore/restore_fixture.hpp"
#include "restore/restore_run.hpp"
#include "restore/state.hpp"
#include "restore/work_file.hpp"

namespace velm::restore {
namespace {

struct Crafted {
  const char* what;
  std::string extra1;
  std::string extra2;
  const char* why;  // the log line's reason
};

const Crafted kCrafted[] = {
    {"slash", "../../escaped", "", "holds '/'"},
    {"dot dot", "..", "", "a dot name"},
    {"over-long", std::string(300, 'n'), "", "too long"},
    {"invalid UTF-8", "caf\xE9.txt", "", "not UTF-8"},
    {"control byte", "a\x1B[2Jb", "", "holds a control byte"},
    {"too many components", "fine name", "a/b/c", "directory names do not match"},
    {"dot dot directory", "fine name", "..", "a dot name"},
    {"slash directory", "fine name", "x/../..", "directory names do not match"},
    // Taken, but its alias is not the record's DOS name: the DOS path
    // would lose the file, so it keeps the DOS name.
    {"another alias", "Another name.txt", "", "does not give its DOS name back"},
};

struct CraftedExtras : ::testing::Test, ArchiveSet {};

TEST_F(CraftedExtras, RefusedNamesRestoreUnderTheDosName) {
  program.options.logging = 'Y';
  keys.always("  Waiting  ", {kEnter});
  keys.always("Restore request has been completed", {kEnter});
  std::vector<std::string> names;
  for (std::size_t i = 0; i < std::size(kCrafted); ++i) {
    const std::string name = "F" + std::to_string(i) + ".TXT";
    names.push_back(name);
    testing::write_file(c_dir() / "DATA" / name, kCrafted[i].what);
    ASSERT_EQ(media::ASTART(program, "C:\\DATA\\", name, int32_t(std::strlen(kCrafted[i].what)), 0x20, 0x5B8D,
                            0x53C0, 0, "", kCrafted[i].extra1, kCrafted[i].extra2, 0),
              0);
  }
  // A directory name taken but answering to another alias than the
  // record's: the directory is made under its DOS name instead.
  fs::create_directories(c_dir() / "DATA" / "SUB");
  testing::write_file(c_dir() / "DATA" / "SUB" / "G.TXT", "in a subdirectory");
  ASSERT_EQ(media::ASTART(program, "C:\\DATA\\SUB\\", "G.TXT", 17, 0x20, 0x5B8D, 0x53C0, 0, "", "G.TXT",
                          "/Other Dir", 0),
            0);
  ASSERT_EQ(media::pf_close(program, program.media.output_file), 0);
  fs::remove_all(c_dir() / "DATA");
  const auto top_before = std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator());

  program.run.overlay_mode = 'Y';
  ASSERT_EQ(GET_FILES(program), 0);
  sort_after_get_files(program, kDirectoryNameOrder);
  ASSERT_EQ(tag_latest_versions(program, false), 0);
  EXPECT_EQ(restore_run(program, ""), 0) << screen();

  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(c_dir()))
    found.push_back(fs::relative(entry.path(), c_dir()).string());
  std::sort(found.begin(), found.end());
  std::vector<std::string> expected = {"DATA", "DATA/SUB", "DATA/SUB/G.TXT"};
  for (const std::string& name : names) expected.push_back("DATA/" + name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), top_before);
  const std::string log = testing::read_file(data_dir() / "VELMORIX.LOG");
  EXPECT_EQ(testing::read_file(c_dir() / "DATA" / "SUB" / "G.TXT"), "in a subdirectory");
  EXPECT_NE(
      log.find(
          "NAMES:C:\\DATA\\SUB restored under its DOS name, host name does not give its DOS name back\n"),
      std::string::npos)
      << log;
  for (std::size_t i = 0; i < std::size(kCrafted); ++i) {
    EXPECT_EQ(testing::read_file(c_dir() / "DATA" / names[i]), kCrafted[i].what);
    const std::string line =
        "NAMES:C:\\DATA\\" + names[i] + " restored under its DOS name, host name " + kCrafted[i].why + "\n";
    EXPECT_NE(log.find(line), std::string::npos) << kCrafted[i].what << "\n" << log;
  }
}

}  // namespace
}  // namespace velm::restore
