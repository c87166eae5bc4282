#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dos.hpp"
#include "platform/names.hpp"
#include "temp_drive.hpp"

namespace velm::platform {
namespace {

using Space = testing::TempDrive;

// Drive 3 is C:, since numbers start at 1 for A: and 0 asks for the current drive. A failed query
// is recorded but does not stop the caller.
uint32_t free_clusters(Dos& dos) {
  DiskFree f;
  EXPECT_EQ(dos.disk_free(3, f), 0);
  return f.free_clusters;
}

TEST_F(Space, SimulatedCapacityCountsWholeClusters) {
  DiskFree f;
  ASSERT_EQ(dos->disk_free(0, f), 0);
  EXPECT_EQ(f.bytes_per_sector, 512u);
  EXPECT_EQ(f.sectors_per_cluster, 4u);
  EXPECT_EQ(f.total_clusters, 900'000u / 2048);
  EXPECT_EQ(f.free_clusters, f.total_clusters);
  const uint32_t total = f.total_clusters;

  // Sizes on both sides of a cluster boundary; the four files together take 4 clusters.
  struct Step {
    const char* path;
    std::size_t size;
    uint32_t clusters_taken;
  } steps[] = {{"C:\\EMPTY", 0, 0}, {"C:\\ONE", 1, 1}, {"C:\\FULL", 2048, 1}, {"C:\\OVER", 2049, 2}};
  uint32_t taken = 0;
  for (const auto& s : steps) {
    ASSERT_EQ(write_file(s.path, std::string(s.size, 'x')), 0);
    taken += s.clusters_taken;
    EXPECT_EQ(free_clusters(*dos), total - taken) << s.path;
  }
  ASSERT_EQ(dos->make_directory("C:\\DIR"), 0);
  EXPECT_EQ(free_clusters(*dos), total - taken - 1) << "a directory takes a cluster";
  ASSERT_EQ(dos->remove("C:\\OVER"), 0);
  EXPECT_EQ(free_clusters(*dos), total - taken - 1 + 2);
}

// The free space a fresh mount of the same tree walks: what the drive must
// still answer after every call that changed it.
uint32_t walked_free(const std::filesystem::path& root) {
  // Same capacity and cluster size as the fixture's drive, so a difference can only come from the
  // kept figure.
  DriveTable table;
  table.set('C',
            DriveSpec{.kind = DriveKind::fixed, .root = root, .capacity = 900'000, .cluster_size = 2048});
  Dos fresh(std::move(table));
  DiskFree f;
  EXPECT_EQ(fresh.disk_free(3, f), 0);
  return f.free_clusters;
}

TEST_F(Space, UsedSpaceIsKeptThroughTheCallsThatChangeIt) {
  host_file("OLD/DEEP/A.TXT", std::string(5000, 'a'));
  host_file("OLD/B.TXT", "b");
  uint32_t before = free_clusters(*dos);  // mounted: the one walk
  ASSERT_EQ(before, walked_free(root));
  Handle open = 0;
  auto write = [&](std::size_t bytes) {
    uint32_t done = 0;
    std::string data(bytes, 'w');
    ASSERT_EQ(dos->write(open, data.data(), uint32_t(bytes), done), 0);
    ASSERT_EQ(done, bytes);
  };
  auto seek = [&](uint32_t to) {
    uint32_t at = 0;
    ASSERT_EQ(dos->seek(open, to, Whence::set, at), 0);
  };
  FileIdentity chosen;
  // The steps run in order on one tree and one handle, so each count rests on the steps before it.
  // The first three writes bring the file to 10, 110 and 4110 bytes, which is 1, 1 and 3 clusters;
  // the empty write at 2000 cuts it back to one, the one at 0 to none.
  const struct Step {
    const char* what;
    int clusters;  // taken by the step, freed when negative
    std::function<void()> act;
  } steps[] = {
      {"create", 0, [&] { ASSERT_EQ(dos->create("C:\\NEW.DAT", 0, open), 0); }},
      {"write into the first cluster", 1, [&] { write(10); }},
      {"write within it", 0, [&] { write(100); }},
      {"write extending", 2, [&] { write(4000); }},
      {"write within, back at the start", 0, [&] { seek(0), write(50); }},
      {"write of nothing cuts", -2, [&] { seek(2000), write(0); }},
      {"write of nothing at the end", 0, [&] { write(0); }},
      {"cut to nothing", -1, [&] { seek(0), write(0); }},
      {"close", 0, [&] { ASSERT_EQ(dos->close(open), 0); }},
      {"create over a file cuts it", -3,
       [&] {
         ASSERT_EQ(dos->create("C:\\OLD\\DEEP\\A.TXT", 0, open), 0);
         ASSERT_EQ(dos->close(open), 0);
       }},
      {"make a directory", 1, [&] { ASSERT_EQ(dos->make_directory("C:\\SUB"), 0); }},
      {"make one under a host name", 1,
       [&] { ASSERT_EQ(dos->make_directory_named("C:\\" + alias_for("Long name"), "Long name"), 0); }},
      {"rename into it", 0, [&] { ASSERT_EQ(dos->rename("C:\\OLD\\B.TXT", "C:\\SUB\\B.TXT"), 0); }},
      {"replace a file", -1, [&] { ASSERT_EQ(dos->replace("C:\\NEW.DAT", "C:\\SUB\\B.TXT"), 0); }},
      {"remove a file chosen", 0,
       [&] {
         ASSERT_EQ(dos->identify("C:\\SUB\\B.TXT", chosen), 0);
         ASSERT_EQ(dos->remove_chosen("C:\\SUB\\B.TXT", chosen), 0);
       }},
      {"remove an empty directory", -1, [&] { ASSERT_EQ(dos->remove_directory("C:\\SUB"), 0); }},
  };
  for (const Step& step : steps) {
    step.act();
    // An ASSERT inside a lambda only leaves the lambda, so the loop has to stop itself.
    if (HasFatalFailure()) return;
    // Taken after the step, so that only the query below is measured.
    const uint64_t reads = dos->directory_reads();
    EXPECT_EQ(free_clusters(*dos), uint32_t(int64_t(before) - step.clusters)) << step.what;
    EXPECT_EQ(dos->directory_reads(), reads) << step.what << ": the figure costs no directory read";
    EXPECT_EQ(free_clusters(*dos), walked_free(root)) << step.what;
    before = free_clusters(*dos);
  }
}

TEST_F(Space, ACommandRunMeanwhileIsSeenAfterwards) {
  const uint32_t before = free_clusters(*dos);
  host_file("OUTSIDE.TXT", std::string(5000, 'o'));
  EXPECT_EQ(free_clusters(*dos), before) << "a change made behind the program waits for the next mount";
  // Running a command makes the drive count again; the 5000 bytes then show as 3 clusters.
  EXPECT_EQ(dos->run_command("true"), 0);
  EXPECT_EQ(free_clusters(*dos), before - 3);
}

// A tree deeper than the descriptors the process may hold is walked whole.
TEST_F(Space, ADeepTreeIsWalkedWithAFewDescriptors) {
  std::filesystem::path deep = root;
  for (int level = 0; level < 300; ++level) deep /= "d";
  std::filesystem::create_directories(deep);
  std::ofstream(deep / "LAST.TXT") << "x";
  // The limit is lowered in a child so that the test process keeps its own descriptors. Nothing
  // asked for the free space before the fork, so the walk runs under the limit.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit few{40, 40};
    setrlimit(RLIMIT_NOFILE, &few);
    // 300 directories and one file take 301 of the 439 clusters and leave 138. The verdict travels
    // as the exit code.
    _exit(free_clusters(*dos) == 900'000 / 2048 - 301 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(Space, AFullDiskTakesWhatFitsAndReportsTheShortCount) {
  DiskFree f;
  ASSERT_EQ(dos->disk_free(0, f), 0);
  Handle h = 0;
  ASSERT_EQ(dos->create("C:\\BIG", 0, h), 0);
  std::string chunk(100'000, 'x');
  uint32_t done = 0, total = 0;
  // The 439 clusters hold 899,072 bytes: eight chunks go in whole and the ninth is cut to 99,072,
  // which ends the loop.
  do {
    ASSERT_EQ(dos->write(h, chunk.data(), uint32_t(chunk.size()), done), 0) << "no error for a full disk";
    total += done;
  } while (done == chunk.size());
  EXPECT_EQ(total, f.free_bytes());
  EXPECT_EQ(free_clusters(*dos), 0u);
  ASSERT_EQ(dos->write(h, "x", 1, done), 0);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(dos->close(h), 0);
  EXPECT_EQ(dos->make_directory("C:\\NOROOM"), kErrAccessDenied);
}

TEST_F(Space, HostFiguresWithoutASimulatedCapacity) {
  dos->drives().set('D', DriveSpec{.kind = DriveKind::fixed, .root = base});
  DiskFree f;
  ASSERT_EQ(dos->disk_free(4, f), 0);
  EXPECT_GT(f.total_clusters, 0u);
  EXPECT_LE(f.free_clusters, f.total_clusters);
  EXPECT_EQ(f.bytes_per_sector, 512u);
  // Z: and A: have no entry in the drive table.
  EXPECT_EQ(dos->disk_free(26, f), kErrInvalidDrive);
  EXPECT_EQ(dos->disk_free(1, f), kErrInvalidDrive);
}

}  // namespace
}  // namespace velm::platform
