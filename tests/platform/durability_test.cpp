// What reaches the device and when: a committed handle is synced, and a
// replace syncs its directory once the new name stands, so a power cut
// finds the new file under the name rather than the old or none. The
// system calls are watched with strace; without it (or where tracing is
// not allowed) the test is skipped.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos.hpp"
#include "temp_drive.hpp"

namespace velm::platform {
namespace {

using Durability = testing::TempDrive;

constexpr const char* kHelperVariable = "VELM_DURABILITY_HELPER";

// Run by the test below under strace only.
TEST_F(Durability, HelperCommitsAndReplaces) {
  if (!std::getenv(kHelperVariable))
    GTEST_SKIP() << "run under strace by Durability.CommitAndReplaceReachTheDevice";
  host_file("TARGET.DAT", "old");
  Handle h = 0;
  ASSERT_EQ(dos->create("C:\\NEW.TMP", 0, h), 0);
  uint32_t done = 0;
  ASSERT_EQ(dos->write(h, "new", 3, done), 0);
  ASSERT_EQ(dos->commit(h), 0);
  ASSERT_EQ(dos->close(h), 0);
  ASSERT_EQ(dos->replace("C:\\NEW.TMP", "C:\\TARGET.DAT"), 0);
}

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(Durability, CommitAndReplaceReachTheDevice) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  const std::string log = (base / "trace.log").string();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = std::string(kHelperVariable) +
                              "=1 strace -f -qq -e trace=fsync,fdatasync,rename,renameat,renameat2 -o " +
                              log + " " + self +
                              " --gtest_filter=Durability.HelperCommitsAndReplaces >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  const auto lines = lines_of(log);
  if (lines.empty()) GTEST_SKIP() << "strace could not trace here";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the helper failed";

  int rename_at = -1, sync_before = -1, sync_after = -1;
  for (int i = 0; i < int(lines.size()); ++i) {
    const std::string& line = lines[std::size_t(i)];
    const bool sync =
        line.find("fsync(") != std::string::npos || line.find("fdatasync(") != std::string::npos;
    if (line.find("rename") != std::string::npos && line.find("NEW.TMP") != std::string::npos)
      rename_at = i;
    else if (sync && rename_at < 0)
      sync_before = i;
    else if (sync && sync_after < 0)
      sync_after = i;
  }
  ASSERT_GE(rename_at, 0) << "no rename traced";
  EXPECT_GE(sync_before, 0) << "the commit synced nothing";
  EXPECT_GT(sync_after, rename_at) << "the directory was not synced after the rename";
}

TEST_F(Durability, CommitOfAHandleNotOpen) { EXPECT_EQ(dos->commit(17), kErrInvalidHandle); }

}  // namespace
}  // namespace velm::platform
