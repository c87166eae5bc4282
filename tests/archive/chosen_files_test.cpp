// The files a run acts on after it archived them are the files it read:
// whatever is swapped in under their names once the delete list is written
// (a directory for a link, the file for a hard link to another, a name
// taken over by another file of the same DOS name) stays as it is, and so
// does a file that grows or changes while it is read.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <functional>

#include "archive/after_archive.hpp"
#include "archive/archive_fixture.hpp"

namespace velm::archive {
namespace {

struct ChosenFiles : ArchiveFixture {
  ChosenFiles() {
    answer_prompts();
    keys.always("Skipping", {kEnter});
    keys.always("Ok to remove empty directory?", {'N'});
    keys.always("Error", {kEnter});
    keys.always("Explanation", {kEnter});
  }

  // Runs with `action`, doing `swap` once, at the first operation on C:
  // after `moment` says it is time.
  void run_swapping(char action, const std::function<bool(platform::Op)>& moment,
                    const std::function<void()>& swap) {
    program.options.delete_ = action;
    bool done = false;
    dos.set_operation_observer([&](int drive, platform::Op op) {
      if (done || drive != 'C' - 'A' || !moment(op)) return;
      done = true;
      swap();
    });
    run();
    dos.set_operation_observer({});
    ASSERT_TRUE(done) << "the swap was never made";
  }
  std::function<bool(platform::Op)> once_listed() {
    return [this](platform::Op) { return fs::exists(data_dir() / "VELMORIX.DEL"); };
  }

  fs::path host(const std::string& relative) const { return c_dir() / relative; }
  struct stat stat_of(const std::string& relative) const {
    struct stat st {};
    EXPECT_EQ(::lstat(host(relative).c_str(), &st), 0) << relative;
    return st;
  }
  std::string xattr_of(const std::string& relative) const {
    char value[64] = {};
    const ssize_t n = ::getxattr(host(relative).c_str(), "user.velmorix.dos", value, sizeof value);
    return n > 0 ? std::string(value, std::size_t(n)) : std::string();
  }
  // The victim's file, with its times copied onto the attacker's, so that
  // only which file it is tells them apart.
  void victim_file(const std::string& relative, const std::string& bytes, const std::string& like) {
    fs::create_directories(host(relative).parent_path());
    testing::write_file(host(relative), bytes);
    const struct stat st = stat_of(like);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, host(relative).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    ASSERT_EQ(::chmod(host(relative).c_str(), 0640), 0);
  }
  void expect_victim_untouched(const std::string& relative, const std::string& bytes) {
    ASSERT_TRUE(fs::exists(host(relative))) << relative << " deleted";
    EXPECT_EQ(testing::read_file(host(relative)), bytes) << relative;
    EXPECT_EQ(stat_of(relative).st_mode & 07777, 0640u) << relative;
  }
};

struct EitherAction : ChosenFiles, ::testing::WithParamInterface<char> {};

TEST_P(EitherAction, ADirectorySwappedForALinkLeadsNowhere) {
  select("C:\\SHARE\\SUB\\NOTE.TXT", "the attacker's note");
  victim_file("HOME/VICTIM/NOTE.TXT", "the victim's note!!", "SHARE/SUB/NOTE.TXT");
  run_swapping(GetParam(), once_listed(), [&] {
    fs::rename(host("SHARE/SUB"), host("SHARE/OLD"));
    fs::create_directory_symlink("../HOME/VICTIM", host("SHARE/SUB"));
  });
  expect_victim_untouched("HOME/VICTIM/NOTE.TXT", "the victim's note!!");
}

TEST_P(EitherAction, AFileSwappedForAHardLinkLeavesTheOtherFileAlone) {
  select("C:\\SHARE\\NOTE.TXT", "the attacker's note");
  victim_file("HOME/NOTE.TXT", "the victim's note!!", "SHARE/NOTE.TXT");
  const std::string xattr = xattr_of("HOME/NOTE.TXT");
  run_swapping(GetParam(), once_listed(), [&] {
    fs::remove(host("SHARE/NOTE.TXT"));
    fs::create_hard_link(host("HOME/NOTE.TXT"), host("SHARE/NOTE.TXT"));
  });
  expect_victim_untouched("HOME/NOTE.TXT", "the victim's note!!");
  EXPECT_EQ(xattr_of("HOME/NOTE.TXT"), xattr);
}

// The DOS name belonged to the attacker's README.TXT; once it is gone the
// same DOS name finds the victim's Readme.txt beside it.
TEST_P(EitherAction, ANameTakenOverByAnotherFileIsKept) {
  select("C:\\SHARE\\README.TXT", "the attacker's readme");
  victim_file("SHARE/Readme.txt", "the victim's readme!!", "SHARE/README.TXT");
  run_swapping(GetParam(), once_listed(), [&] { fs::remove(host("SHARE/README.TXT")); });
  expect_victim_untouched("SHARE/Readme.txt", "the victim's readme!!");
}

INSTANTIATE_TEST_SUITE_P(DeleteAndPlaceholders, EitherAction, ::testing::Values('1', '2'));

// The backup bit is reset on the file read, not on a hard link to another
// file swapped in under its name meanwhile.
TEST_F(ChosenFiles, TheBackupBitResetLeavesASwappedInFileAlone) {
  program.run.reset_backup = 'Y';
  select("C:\\SHARE\\NOTE.TXT", "the attacker's note");
  victim_file("HOME/NOTE.TXT", "the victim's note!!", "SHARE/NOTE.TXT");
  const std::string xattr = xattr_of("HOME/NOTE.TXT");
  int closes = 0;
  program.options.delete_ = '4';
  dos.set_operation_observer([&](int drive, platform::Op op) {
    if (drive != 'C' - 'A') return;
    if (op == platform::Op::close && ++closes == 1) {  // the file has just been read
      fs::remove(host("SHARE/NOTE.TXT"));
      fs::create_hard_link(host("HOME/NOTE.TXT"), host("SHARE/NOTE.TXT"));
    }
  });
  run();
  expect_victim_untouched("HOME/NOTE.TXT", "the victim's note!!");
  EXPECT_EQ(xattr_of("HOME/NOTE.TXT"), xattr);
}

// A file that is swapped for a hard link to another between the choice and
// the read is not archived: its bytes never reach a volume.
TEST_F(ChosenFiles, AFileSwappedBeforeItIsReadIsNotArchived) {
  select("C:\\SHARE\\NOTE.TXT", "the attacker's note");
  victim_file("HOME/NOTE.TXT", "the victim's secret", "SHARE/NOTE.TXT");
  fs::remove(host("SHARE/NOTE.TXT"));
  fs::create_hard_link(host("HOME/NOTE.TXT"), host("SHARE/NOTE.TXT"));
  program.options.delete_ = '1';
  run();
  EXPECT_TRUE(index_records().empty());
  EXPECT_EQ(testing::read_file(medium(1) / "ARCHIVE.DAT").find("secret"), std::string::npos);
  expect_victim_untouched("HOME/NOTE.TXT", "the victim's secret");
}

// A file that grows while it is read is not taken for archived: it is not
// deleted, no index record promises a copy of it, and no more than its
// chosen size is read.
TEST_F(ChosenFiles, AFileThatGrowsWhileReadIsKept) {
  const std::string bytes(50000, 'g');
  select("C:\\DATA\\GROWS.LOG", bytes);
  program.options.ctype = 'N';
  run_swapping(
      '1', [](platform::Op op) { return op == platform::Op::read; },
      [&] {
        std::FILE* grow = std::fopen(host("DATA/GROWS.LOG").c_str(), "ab");
        ASSERT_NE(grow, nullptr);
        std::fseek(grow, 10'000'000, SEEK_END);
        std::fputc('x', grow);
        std::fclose(grow);
      });
  EXPECT_TRUE(exists("C:\\DATA\\GROWS.LOG"));
  EXPECT_TRUE(index_records().empty());
  EXPECT_LT(fs::file_size(medium(1) / "ARCHIVE.DAT"), bytes.size() + 1000);
}

}  // namespace
}  // namespace velm::archive
