// Host status read from files and directories and given back to them:
// exact to the nanosecond, set-id bits only with their owner, through the
// entry found and never through a link.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "temp_drive.hpp"

namespace velm::platform {
namespace {

namespace fs = std::filesystem;

// Checks host status in both directions: some values are set with plain system calls and read back
// through `dos`, others are given through `dos` and read back with lstat, which shows a link
// itself and not its target. Whether owners are kept is a switch on `dos`, so the tests that
// compare owners or set-id bits set it first. Files are given status through an open handle,
// directories by path.
struct HostStatusCalls : testing::TempDrive {
  struct stat host_stat(const char* relative) const {
    struct stat st {};
    EXPECT_EQ(lstat((root / relative).c_str(), &st), 0) << relative;
    return st;
  }
  // Holds for times before 1970 too: the host keeps -1'000'000'001 as -2 s plus 999'999'999 ns,
  // and the sum gives the same number back.
  static int64_t mtime_ns(const struct stat& st) {
    return int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  }
  // Gives the open file `name` a status and closes it.
  uint16_t give_file(const std::string& name, const HostStatus& status) {
    Handle h = 0;
    EXPECT_EQ(dos->open(name, Access::read_write, h), 0);
    // Kept until after the close, so that a refused status does not leave the handle open.
    const uint16_t error = dos->set_host_status(h, status);
    EXPECT_EQ(dos->close(h), 0);
    return error;
  }
};

TEST_F(HostStatusCalls, FileAndDirectoryStatusIsReadAsTheHostKeepsIt) {
  host_file("DIR/A.TXT", "a");
  chmod((root / "DIR/A.TXT").c_str(), 02751);
  chmod((root / "DIR").c_str(), 0710);
  // UTIME_OMIT leaves the access time alone; only the modification time is set.
  const timespec times[2] = {{0, UTIME_OMIT}, {1'234'567'891, 987'654'321}};
  utimensat(AT_FDCWD, (root / "DIR/A.TXT").c_str(), times, 0);
  Handle h = 0;
  ASSERT_EQ(dos->open("C:\\DIR\\A.TXT", Access::read, h), 0);
  dos->set_owners_kept(false);
  HostStatus file;
  ASSERT_EQ(dos->host_status(h, file), 0);
  // With owners off the owner fields stay false, 0, 0, yet the set-group-id bit in 02751 is still
  // reported: reading does not strip it.
  EXPECT_EQ(file, (HostStatus{02751, 1'234'567'891'987'654'321, false, 0, 0}));
  dos->set_owners_kept(true);
  ASSERT_EQ(dos->host_status(h, file), 0);
  EXPECT_EQ(file, (HostStatus{02751, 1'234'567'891'987'654'321, true, getuid(), getgid()}));
  ASSERT_EQ(dos->close(h), 0);

  HostStatus directory;
  ASSERT_EQ(dos->directory_status("C:\\DIR\\", directory), 0);
  EXPECT_EQ(directory.mode, 0710);
  EXPECT_EQ(directory.mtime_ns, mtime_ns(host_stat("DIR")));
  EXPECT_EQ(dos->directory_status("C:\\NONE\\", directory), kErrPathNotFound);
  EXPECT_EQ(dos->directory_status("C:\\DIR\\A.TXT", directory), kErrAccessDenied);
}

// Mode, owner and time as given; set-id bits only where the owner is
// given too, whoever runs the program.
TEST_F(HostStatusCalls, StatusIsGivenWholeAndSetIdBitsOnlyWithTheOwner) {
  struct Case {
    bool owners_kept;
    HostStatus status;
    mode_t mode;
  };
  // The process's own ids, which it may give to its own files without being root.
  const uint32_t uid = getuid(), gid = getgid();
  // 06755 loses its set-id bits and becomes 0755 when either the switch is off or the status
  // carries no owner. The sticky bit in 01444 is no set-id bit and stays.
  for (const Case& c : {Case{true, {06755, 5'000'000'001, true, uid, gid}, 06755},
                        Case{false, {06755, 5'000'000'001, true, uid, gid}, 0755},
                        Case{true, {06755, 5'000'000'001, false, 0, 0}, 0755},
                        Case{true, {01444, -1'000'000'001, false, 0, 0}, 01444}}) {
    host_file("B.TXT", "b");
    dos->set_owners_kept(c.owners_kept);
    ASSERT_EQ(give_file("C:\\B.TXT", c.status), 0);
    const struct stat st = host_stat("B.TXT");
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.status.mode;
    EXPECT_EQ(mtime_ns(st), c.status.mtime_ns);
    // The next case then starts from a new file, not from the mode and time this one left.
    fs::remove(root / "B.TXT");
  }
}

TEST_F(HostStatusCalls, RootGivesAnyOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root gives files to others";
  host_file("DIR/O.TXT", "o");
  dos->set_owners_kept(true);
  ASSERT_EQ(give_file("C:\\DIR\\O.TXT", {04750, 7'000'000'000, true, 4321, 8765}), 0);
  ASSERT_EQ(dos->set_directory_status("C:\\DIR\\", {0750, 8'000'000'003, true, 4321, 8765}), 0);
  for (const char* entry : {"DIR/O.TXT", "DIR"}) {
    const struct stat st = host_stat(entry);
    EXPECT_EQ(st.st_uid, 4321u) << entry;
    EXPECT_EQ(st.st_gid, 8765u) << entry;
  }
  EXPECT_EQ(host_stat("DIR/O.TXT").st_mode & 07777, 04750u);  // given after the owner, which clears it
  EXPECT_EQ(mtime_ns(host_stat("DIR")), 8'000'000'003);
}

TEST_F(HostStatusCalls, DirectoryStatusIsGivenThroughNoLink) {
  fs::create_directories(root / "REAL");
  fs::create_directory_symlink("REAL", root / "LINK");
  const HostStatus status{0700, 9'000'000'009, false, 0, 0};
  ASSERT_EQ(dos->set_directory_status("C:\\REAL\\", status), 0);
  EXPECT_EQ(host_stat("REAL").st_mode & 07777, 0700u);
  EXPECT_EQ(mtime_ns(host_stat("REAL")), 9'000'000'009);

  // Moved away from the 0700 in `status`, so that a change slipping through the link would show in
  // the last check.
  chmod((root / "REAL").c_str(), 0755);
  dos->set_link_following(false);
  EXPECT_NE(dos->set_directory_status("C:\\LINK\\", status), 0);
  dos->set_link_following(true);
  EXPECT_NE(dos->set_directory_status("C:\\LINK\\", status), 0);  // the last component never
  EXPECT_EQ(host_stat("REAL").st_mode & 07777, 0755u);
}

}  // namespace
}  // namespace velm::platform
