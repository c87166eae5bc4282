// Files come back as they were: a tree of executables, private and
// read-only files, private directories, long and UTF-8 names and times
// with odd seconds and nanoseconds, archived through the menus with its
// originals deleted and a directory removed, then restored through the
// menus. What find shows of the tree (mode, time, size; owner and group
// as root) is what it showed before, and the contents are the same.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>

#include "app/startup.hpp"
#include "restore/restore_fixture.hpp"
#include "support/program_fixture.hpp"

namespace velm {
namespace {

namespace fs = std::filesystem;
using testing::ProgramFixture;

using restore::kEnter;
using restore::kF10;
constexpr int kDown = -80;

struct Entry {
  const char* path;  // below the tree; a trailing '/' makes a directory
  mode_t mode;
  const char* bytes;
};

// Parents before their children; every directory holds files of its own.
const Entry kTree[] = {
    {"run.sh", 0755, "#!/bin/sh\necho run\n"},
    {"notes.txt", 0644, "plain notes"},
    {"secret", 0600, "for one eye"},
    {"READONLY.TXT", 0444, "look, do not touch"},
    {"Private Stuff/", 0700, nullptr},
    {"Private Stuff/\xC3\x9Cn\xC3\xAF"
     "c\xC3\xB8"
     "d\xC3\xA9 notes.txt",
     0644, "UTF-8 named"},
    {"Private Stuff/a rather long file name.data", 0600, "long named"},
    {"GONE/", 0700, nullptr},
    {"GONE/LAST.TXT", 0755, "its directory goes with it"},
};

std::string find_listing(const fs::path& root, bool owners) {
  const std::string format = owners ? "%P %m %T@ %s %U %G\\n" : "%P %m %T@ %s\\n";
  const std::string command = "find '" + root.string() + "' -printf '" + format + "' | LC_ALL=C sort";
  std::string out;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "<no find>";
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::map<std::string, std::string> contents(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), root).string()] = testing::read_file(entry.path());
  return files;
}

// With owners: as root, files of other owners and groups.
struct RoundTrip : ::testing::TestWithParam<bool>, ProgramFixture {
  const fs::path tree = c_dir() / "TREE";
  const bool root = GetParam();

  // Times set last, children before parents, so nothing changes them after.
  void make_tree() {
    fs::create_directories(tree);
    for (const Entry& e : kTree) {
      const fs::path path = tree / e.path;
      if (e.bytes)
        testing::write_file(path, e.bytes);
      else
        fs::create_directories(path);
    }
    int n = 0;
    for (const Entry& e : kTree) {
      const fs::path path = tree / e.path;
      ASSERT_EQ(::chmod(path.c_str(), e.mode), 0) << e.path;
      if (root) {
        ASSERT_EQ(::lchown(path.c_str(), 1000 + n, 2000 + n), 0) << e.path;
      }
      ++n;
    }
    ASSERT_EQ(::chmod(tree.c_str(), 0750), 0);
    if (root) {
      ASSERT_EQ(::lchown(tree.c_str(), 3000, 3001), 0);
    }
    long second = 1'700'000'001;  // odd seconds, a fraction each
    for (auto it = std::rbegin(kTree); it != std::rend(kTree); ++it) set_time(tree / it->path, second += 2);
    set_time(tree, second + 2);
  }
  static void set_time(const fs::path& path, long second) {
    const timespec times[2] = {{0, UTIME_OMIT}, {second, 123'456'789 + second % 1000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }

  // "sCan files automatically" on the current directory, the whole tree,
  // originals deleted and the emptied subdirectories removed.
  void archive_with_delete() {
    keys.when("Main Menu", "A");
    keys.when("Select Archive type", "C");
    keys.when("Do you want to enter descriptions", "N");
    keys.when("Press F10 to begin", {kDown, kDown, 'Y', kF10});
    keys.when("Do you want this to be group archive?", "N");
    keys.when("Action to perfrom on archived files:", "D");
    // Deepest first: the long-named directory, GONE, then the tree itself.
    keys.when("Ok to remove empty directory?", "Y");
    keys.when("Ok to remove empty directory?", "Y");
    keys.when("Ok to remove empty directory?", "N");
  }
  void restore_everything() {
    keys.when("Main Menu", "R");
    keys.when("Pattern to restore", {kDown, kDown, '*', '.', '*', kF10});
    keys.when("or Restore them", "R");
    keys.when("Restore request has been completed successfully.", {kEnter});
  }
  int run() {
    keys.always("  Waiting  ", {kEnter});
    keys.always("Press <Enter> to continue", {kEnter});
    keys.when("Main Menu", "E");
    return exit_code_of([&] { run_program(program, {"V:\\VELM.EXE", "/NC"}); });
  }
};

TEST_P(RoundTrip, ATreeComesBackAsItWas) {
  if (root && geteuid() != 0) GTEST_SKIP() << "owners and groups come back as root only";
  make_tree();
  const std::string before = find_listing(tree, root);
  const auto bytes = contents(tree);
  ASSERT_EQ(bytes.size(), 7u);
  ASSERT_EQ(dos.change_directory("C:\\TREE"), 0);
  dos.set_owners_kept(root);

  archive_with_delete();
  restore_everything();
  bool looked = false;
  std::map<std::string, std::string> left;
  keys.on_present = [&](const kit::Screen&) {
    if (looked || !keys.shows("Pattern to restore")) return;
    looked = true;
    left = contents(tree);
    EXPECT_FALSE(fs::exists(tree / "GONE")) << "removed by the archive run";
  };
  ASSERT_EQ(run(), 0) << screen();
  EXPECT_TRUE(looked);
  EXPECT_TRUE(left.empty()) << left.begin()->first;
  EXPECT_EQ(keys.keys_left(), 0u);
  EXPECT_EQ(find_listing(tree, root), before);
  EXPECT_EQ(contents(tree), bytes);
}

INSTANTIATE_TEST_SUITE_P(WithOwners, RoundTrip, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "AsRoot" : "ModesAndTimes"; });

}  // namespace
}  // namespace velm
