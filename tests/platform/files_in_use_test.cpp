// Files other processes hold: what /proc/locks says, read as stat(2) names
// the files, and one look at the host finding a child's lock and a child's
// file open for writing, but never our own.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/files_in_use.hpp"
#include "platform/host.hpp"
#include "support/file_holder.hpp"
#include "temp_drive.hpp"

namespace velm::platform {
namespace {

namespace fs = std::filesystem;

TEST(LockedFiles, ReadsHolderDeviceAndInodeAndLeavesOutWaitersAndOurs) {
  const std::string locks =
      "1: POSIX  ADVISORY  WRITE 200 fe:01:1234 0 EOF\n"
      "1: -> POSIX  ADVISORY  WRITE 300 fe:01:9999 0 EOF\n"
      "2: FLOCK  ADVISORY  WRITE 100 08:11:77 0 EOF\n"
      "3: OFDLCK ADVISORY  READ  -1 00:2a:55 0 EOF\n"
      "4: LEASE  ACTIVE    READ  400 <none>:0 0 EOF\n"
      "5: FLOCK  ADVISORY  WRITE 500 103:02:4294967297 0 EOF\n"
      "garbage\n";
  std::set<HostFileId> locked;
  add_locked_files(locks, 100, locked);
  const std::set<HostFileId> expected = {{makedev(0xfe, 0x01), 1234},
                                         {makedev(0x00, 0x2a), 55},
                                         {makedev(0x103, 0x02), 4294967297ull}};
  EXPECT_EQ(locked, expected);
}

using Holder = velm::testing::FileHolder;

HostFileId id_of(const fs::path& file) {
  struct stat st {};
  EXPECT_EQ(stat(file.c_str(), &st), 0);
  return {uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

struct InUse : testing::TempDrive {};

TEST_F(InUse, OneLookFindsWhatOtherProcessesHoldButNotOurOwn) {
  const fs::path locked = host_file("locked.txt", "l"), written = host_file("written.txt", "w"),
                 ours = host_file("ours.txt", "o"), idle = host_file("idle.txt", "i");
  const Holder lock_holder(locked, Holder::fcntl_lock);
  const Holder writer(written, Holder::writing);
  const Fd own(open(ours.c_str(), O_WRONLY));  // after the forks: the children must not inherit it
  ASSERT_TRUE(own);
  const FilesInUse in_use = files_in_use_elsewhere();
  EXPECT_TRUE(in_use.locked.count(id_of(locked)));
  EXPECT_FALSE(in_use.open_for_writing.count(id_of(locked)));  // only read by its holder
  EXPECT_TRUE(in_use.open_for_writing.count(id_of(written)));
  EXPECT_FALSE(in_use.locked.count(id_of(written)));
  for (const fs::path& free : {ours, idle}) {
    EXPECT_FALSE(in_use.locked.count(id_of(free))) << free;
    EXPECT_FALSE(in_use.open_for_writing.count(id_of(free))) << free;
  }
}

}  // namespace
}  // namespace velm::platform
