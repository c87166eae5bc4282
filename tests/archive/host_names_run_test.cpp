// Host names over a whole archive and restore: a tree of long, mixed-case,
// spaced and UTF-8 names archived with its originals deleted (or turned
// into placeholders) comes back under its host names, byte for byte and
// with its times, also after the indexes were rebuilt from the volumes;
// records whose names do not fit keep their DOS names.

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "archive/archive_fixture.hpp"
#include "frame/exit.hpp"
#include "restore/index_restore.hpp"
#include "restore/restore_run.hpp"
#include "restore/state.hpp"
#include "restore/work_file.hpp"
#include "store/data_files.hpp"

namespace velm::archive {
namespace {

using Tree = std::map<std::string, std::string>;  // host path below C: -> bytes

const Tree kTree = {
    {"DATA/Quarterly Report 2026.pdf", random_bytes(6000, 1)},
    {"DATA/ReadMe.md", "mixed case beside its upper-case twin"},
    {"DATA/README.MD", "the upper-case twin"},
    {"DATA/notes with spaces.txt", "spaces"},
    {"DATA/\xC3\x9Cn\xC3\xAF"
     "c\xC3\xB8"
     "d\xC3\xA9.txt",
     "UTF-8"},
    {"DATA/Long Directory Name/inner file.txt", random_bytes(3000, 2)},
    {"DATA/Long Directory Name/plain.txt", "a plain name in lower case"},
    {"DATA/Long Directory Name/Sub Dir 2/deep.TXT", "two long directories down"},
};

// Even seconds: DOS keeps times in two-second steps.
const fs::file_time_type kStamp = std::chrono::file_clock::from_sys(
    std::chrono::sys_days{std::chrono::year{2025} / 3 / 14} + std::chrono::hours(10) +
    std::chrono::minutes(20) + std::chrono::seconds(30));

struct HostNamesRun : ArchiveFixture {
  HostNamesRun() {
    answer_prompts();
    program.options.logging = 'Y';
    keys.always("Ok to remove empty directory?", {kEnter});
    keys.always("Restore request has been completed", {kEnter});
    keys.always("press <ENTER>", {kEnter});
    fs::remove_all(c_dir() / "DATA");
    for (const auto& [path, bytes] : kTree) {
      fs::create_directories((c_dir() / path).parent_path());
      testing::write_file(c_dir() / path, bytes);
      fs::last_write_time(c_dir() / path, kStamp);
    }
  }

  // Chooses every file below a DOS directory, as the directory search
  // shows them (aliases and all).
  void select_tree(const std::string& directory) {
    std::vector<FoundEntry> entries;
    FoundEntry found;
    for (int r = find_first(program, directory + "*.*", 0x10, found); r == 0; r = find_next(program, found))
      entries.push_back(found);
    for (const FoundEntry& e : entries) {
      if (e.name == "." || e.name == "..") continue;
      if (e.attribute & platform::kAttrDirectory)
        select_tree(directory + e.name + "\\");
      else
        select_existing(directory + e.name);
    }
  }

  void archive_tree(char action) {
    program.options.delete_ = action;
    select_tree("C:\\DATA\\");
    ASSERT_EQ(program.archive.pr_array.size(), kTree.size());
    ASSERT_EQ(run(), 0);
  }

  // Restores the newest copy of everything archived from C:\DATA and below.
  void restore_tree(const std::string& target = "") {
    restore::Selection& s = program.restore.selection;
    s.drive = "C";
    s.path = "\\DATA\\";
    s.pattern = "*.*";
    s.subdirectories = true;
    program.restore.action = restore::kRestoreRun;
    program.frame.restore_mode = true;
    program.run.overlay_mode = 'Y';
    ASSERT_EQ(restore::GET_FILES(program), 0);
    restore::sort_after_get_files(program, restore::kDirectoryNameOrder);
    ASSERT_EQ(restore::tag_latest_versions(program, false), 0);
    EXPECT_EQ(restore::restore_run(program, target), 0) << screen();
  }

  // Every regular file below `root` with its bytes.
  static Tree tree_at(const fs::path& root) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (entry.is_regular_file())
        tree[fs::relative(entry.path(), root).string()] = testing::read_file(entry.path());
    return tree;
  }

  void expect_tree_back() {
    EXPECT_EQ(tree_at(c_dir()), kTree);
    for (const auto& [path, bytes] : kTree) EXPECT_EQ(fs::last_write_time(c_dir() / path), kStamp) << path;
  }
};

TEST_F(HostNamesRun, DeletedTreeComesBackUnderItsHostNames) {
  archive_tree('1');
  EXPECT_FALSE(fs::exists(c_dir() / "DATA" / "Long Directory Name"));
  EXPECT_TRUE(tree_at(c_dir()).empty());
  restore_tree();
  expect_tree_back();
  EXPECT_EQ(log().find("NAMES:"), std::string::npos) << log();
}

TEST_F(HostNamesRun, RebuiltIndexesKeepTheNames) {
  archive_tree('1');
  const int last = program.options.lastdisk;
  ASSERT_EQ(media::pf_close(program, program.media.output_file), 0);
  ASSERT_EQ(close_data_files(program), 0);
  for (const char* name : {"VLXMORIX.DAT", "VLXFILIX.DAT", "VLXGRPIX.DAT", "VLXVOLIX.DAT"})
    fs::remove(data_dir() / name);
  dos.drives().request_volume('A', last, false);
  program.restore.action = restore::kIndexRestore;
  keys.when("Press <Enter> when diskette is ready", {kEnter});
  keys.when("Index successfully restored", {kEnter});
  ASSERT_EQ(restore::restore_indexes(program), 0) << screen();
  ASSERT_EQ(store::open_data_files(program, "V:\\VELM.EXE"), 0);
  restore_tree();
  expect_tree_back();
}

TEST_F(HostNamesRun, PlaceholdersAreFilledUnderTheirHostNames) {
  archive_tree('2');
  for (const auto& [path, bytes] : kTree) EXPECT_EQ(fs::file_size(c_dir() / path), 0u) << path;
  restore_tree();
  expect_tree_back();
}

TEST_F(HostNamesRun, AnotherTargetGetsTheHostFileNames) {
  archive_tree('1');
  restore_tree("C:\\BACK");
  Tree expected;
  for (const auto& [path, bytes] : kTree) expected["BACK/" + fs::path(path).filename().string()] = bytes;
  EXPECT_EQ(tree_at(c_dir()), expected);
}

TEST_F(HostNamesRun, ANameThatIsNotUtf8IsNotCarried) {
  fs::remove_all(c_dir() / "DATA");
  fs::create_directories(c_dir() / "DATA");
  testing::write_file(c_dir() / "DATA" / "caf\xE9 menu.txt", "latin-1");
  program.options.delete_ = '1';
  select_tree("C:\\DATA\\");
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(program.indexes.file_record.extra1, "");
  EXPECT_NE(log().find("keeps its DOS name, host name not UTF-8\n"), std::string::npos) << log();
}

TEST_F(HostNamesRun, NamesThatDoNotFitKeepTheAliasAndAreLogged) {
  fs::remove_all(c_dir() / "DATA");
  // 255-byte names twice over pass the 500 bytes the records have.
  const std::string directory(240, 'd');
  const std::string name(255, 'f');
  fs::create_directories(c_dir() / "DATA" / directory);
  testing::write_file(c_dir() / "DATA" / directory / name, "long");
  program.options.delete_ = '1';
  select_tree("C:\\DATA\\");
  ASSERT_EQ(run(), 0);
  const store::FILEINDX record = program.indexes.file_record;
  EXPECT_EQ(record.extra1, "");
  EXPECT_EQ(record.extra2, "");
  EXPECT_NE(log().find("NAMES:C:\\DATA\\"), std::string::npos) << log();
  EXPECT_NE(log().find("keeps its DOS name, host name too long to carry"), std::string::npos) << log();
  restore_tree();
  // Back under its DOS names, as before host names were carried.
  const Tree back = tree_at(c_dir());
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back.begin()->second, "long");
  EXPECT_EQ(back.begin()->first.find(name), std::string::npos);
}

}  // namespace
}  // namespace velm::archive
