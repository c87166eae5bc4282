// The automatic selection on a host tree that holds what DOS never had:
// long names, links, a FIFO, hard links, a sparse file past 2 GiB, a path
// too deep for DOS, a directory that cannot be searched, and the program's
// own data directory and shelf inside the walked drive, and files other
// processes hold.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/archive_fixture.hpp"
#include "archive/auto_select.hpp"
#include "archive/scandisk.hpp"
#include "support/file_holder.hpp"

namespace velm::archive {
namespace {

using Holder = testing::FileHolder;

struct HostTree : ArchiveFixture {
  fs::path tree;

  HostTree() {
    // C: is now the whole temporary tree: the data directory and the shelf
    // lie inside it, as the default set-up has them inside the root.
    dos.drives().set('C', {platform::DriveKind::fixed, temp.path(), std::nullopt, 20'000'000'000, 2048});
    program.frame.diskscan_mode = true;
    program.options.logging = 'Y';
    program.run.auto_whole_tree = "Y";
    tree = temp.path() / "tree";
    fs::create_directories(tree / "sub");
    testing::write_file(tree / "plain.txt", "plain");
    testing::write_file(tree / "A rather long name.text", "long");
    fs::create_symlink("plain.txt", tree / "flink");
    fs::create_directory_symlink("..", tree / "up");
    fs::create_symlink("/etc/passwd", tree / "out");
    EXPECT_EQ(mkfifo((tree / "fifo").c_str(), 0644), 0);
    testing::write_file(tree / "hard1", "shared");
    fs::create_hard_link(tree / "hard1", tree / "hard2");
    { std::ofstream sparse(tree / "huge.bin", std::ios::binary); }
    fs::resize_file(tree / "huge.bin", 3ull << 30);
    testing::write_file(tree / "sub" / "inner.txt", "inner");
    fs::path deep = tree;
    for (const char* part :
         {"deep1234", "deep1234", "deep1234", "deep1234", "deep1234", "deep1234", "deep1234"})
      deep /= part;
    fs::create_directories(deep);
    testing::write_file(deep / "lost.txt", "too deep for DOS");
  }

  std::vector<std::string> selected() {
    std::vector<std::string> names;
    for (int i = 0; i < program.archive.count; ++i) {
      PROCESS r;
      GETARCREC(program, i, r);
      names.push_back(name_of(r));
    }
    return names;
  }
};

TEST_F(HostTree, PicksEachFileOnceUnderItsDosNameAndLogsWhatItSkips) {
  EXPECT_EQ(auto_select(program, "C:\\TREE", ""), kWalkEnded);
  const auto names = selected();
  ASSERT_EQ(names.size(), 3u) << ::testing::PrintToString(names);
  const std::string alias = names[0];
  EXPECT_EQ(alias.rfind("C:\\TREE\\", 0), 0u);
  EXPECT_NE(alias.find('~'), std::string::npos) << alias;  // the long name's alias
  EXPECT_EQ(names[1], "C:\\TREE\\PLAIN.TXT");
  EXPECT_EQ(names[2], "C:\\TREE\\SUB\\INNER.TXT");
  // The alias reaches the host file behind it.
  platform::Handle handle = 0;
  ASSERT_EQ(dos.open(alias, platform::Access::read, handle), 0);
  char bytes[8] = {};
  uint32_t done = 0;
  ASSERT_EQ(dos.read(handle, bytes, sizeof bytes, done), 0);
  EXPECT_EQ(std::string(bytes, done), "long");
  (void)dos.close(handle);

  const std::string lines = log();
  EXPECT_NE(lines.find("SELECT:SKIPPED C:\\TREE\\HARD1 File has other names (hard links)"),
            std::string::npos);
  EXPECT_NE(lines.find("SELECT:SKIPPED C:\\TREE\\HARD2 File has other names (hard links)"),
            std::string::npos);
  EXPECT_NE(lines.find("SELECT:SKIPPED C:\\TREE\\HUGE.BIN File of 2 GiB or more"), std::string::npos);
  EXPECT_NE(
      lines.find(
          "SELECT:SKIPPED C:\\TREE\\DEEP1234\\DEEP1234\\DEEP1234\\DEEP1234\\DEEP1234\\DEEP1234\\DEEP1234"),
      std::string::npos)
      << lines;
  for (const char* quiet : {"FLINK", "UP", "OUT", "FIFO"})
    EXPECT_EQ(lines.find(quiet), std::string::npos) << quiet;
}

TEST_F(HostTree, LeavesTheDataDirectoryAndTheShelfAlone) {
  fs::create_directories(temp.path() / "shelf" / "0001");
  testing::write_file(temp.path() / "shelf" / "0001" / "ARCHIVE.DAT", "volume");
  EXPECT_EQ(auto_select(program, "C:\\", ""), kWalkEnded);
  for (const auto& name : selected()) {
    EXPECT_NE(name.rfind("C:\\DATA\\", 0), 0u) << name;
    EXPECT_NE(name.rfind("C:\\SHELF\\", 0), 0u) << name;
  }
  EXPECT_EQ(program.archive.count, 3);  // the tree's
  EXPECT_EQ(auto_select(program, "C:\\DATA", ""), kWalkEnded);
  EXPECT_EQ(program.archive.count, 0);
  EXPECT_EQ(auto_select(program, "C:\\SHELF\\0001", ""), kWalkEnded);
  EXPECT_EQ(program.archive.count, 0);
}

TEST_F(HostTree, ADirectoryThatCannotBeSearchedIsLoggedAndTheWalkGoesOn) {
  fs::create_directories(tree / "sub" / "a");
  testing::write_file(tree / "sub" / "a" / "gone.txt", "unreadable");
  fs::create_directories(tree / "sub" / "b");
  testing::write_file(tree / "sub" / "b" / "kept.txt", "kept");
  // C:\TREE\SUB holds ".", "..", A, B and INNER.TXT: its search takes six
  // steps, and the next search is that of C:\TREE\SUB\A.
  dos.inject_fault({'C', platform::Op::find, platform::kCritReadFault, 1, 6});
  EXPECT_EQ(auto_select(program, "C:\\TREE\\SUB", ""), kWalkEnded);
  EXPECT_EQ(selected(), (std::vector<std::string>{"C:\\TREE\\SUB\\INNER.TXT", "C:\\TREE\\SUB\\B\\KEPT.TXT"}));
  EXPECT_NE(log().find("SELECT:SKIPPED C:\\TREE\\SUB\\A Fail on critical error"), std::string::npos) << log();
}

TEST_F(HostTree, FilesOtherProcessesHoldAreLeftAndTheOthersPicked) {
  const fs::path sub = tree / "sub";
  for (const char* name : {"flocked.txt", "locked.txt", "written.txt"}) testing::write_file(sub / name, name);
  // One time for all: the browser lists them in DOS order.
  for (const char* name : {"flocked.txt", "inner.txt", "locked.txt", "written.txt"})
    fs::last_write_time(sub / name, fs::last_write_time(sub / "inner.txt"));
  const Holder flocked(sub / "flocked.txt", Holder::flock_lock);
  const Holder locked(sub / "locked.txt", Holder::fcntl_lock);
  const Holder written(sub / "written.txt", Holder::writing);
  EXPECT_EQ(auto_select(program, "C:\\TREE\\SUB", ""), kWalkEnded);
  EXPECT_EQ(selected(), std::vector<std::string>{"C:\\TREE\\SUB\\INNER.TXT"});
  const std::string lines = log();
  for (const char* skipped : {"SELECT:SKIPPED C:\\TREE\\SUB\\FLOCKED.TXT Locked by another process",
                              "SELECT:SKIPPED C:\\TREE\\SUB\\LOCKED.TXT Locked by another process",
                              "SELECT:SKIPPED C:\\TREE\\SUB\\WRITTEN.TXT Open for writing by another process"})
    EXPECT_NE(lines.find(skipped), std::string::npos) << skipped << "\n" << lines;

  // The browser refuses each tag and says why.
  program.frame.diskscan_mode = false;
  ASSERT_EQ(dos.change_directory("C:\\TREE\\SUB"), 0);
  keys.when("Select files for archival", {'T'});
  keys.when("FLOCKED.TXT: Locked by another process", {kEnter});
  keys.when("LOCKED.TXT: Locked by another process", {kEnter});
  keys.when("WRITTEN.TXT: Open for writing by another process", {kEnter, kit::kKeyF10});
  EXPECT_EQ(SCANDISK(program), kScandiskAccepted);
  EXPECT_EQ(keys.keys_left(), 0u);
  ASSERT_EQ(program.archive.pr_array.size(), 1u);
  EXPECT_EQ(name_of(program.archive.pr_array[0]), "C:\\TREE\\SUB\\INNER.TXT");
}

}  // namespace
}  // namespace velm::archive
