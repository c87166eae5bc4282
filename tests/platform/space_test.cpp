/*
 * Checks the free-space figures of the DOS layer, for a drive with a simulated capacity and for
 * one that takes its figures from the host. Files and directories are made through DOS calls, and
 * disk_free is read again to see how many whole clusters they took. Filling the drive shows that a
 * short write is reported by its count, not by an error code.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/dos.hpp"
#include "temp_drive.hpp"

namespace velm::platform {
namespace {

using Space = testing::TempDrive;

// Drive numbers count from 1 for A:, so 3 is C:; 0 elsewhere asks for the current drive.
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
  // 900,000 / 2048 gives 439 clusters; the 928 bytes left over are not counted.
  EXPECT_EQ(f.total_clusters, 900'000u / 2048);
  EXPECT_EQ(f.free_clusters, f.total_clusters);
  const uint32_t total = f.total_clusters;

  struct Step {
    const char* path;
    std::size_t size;
    // Sizes round up to whole clusters: 2048 bytes fit in one, 2049 need two, and an empty file
    // takes none.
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
  // From 439 clusters, the files take 4 and the directory 1, leaving 434; removing C:\OVER gives
  // back its 2, so 436.
  EXPECT_EQ(free_clusters(*dos), total - taken - 1 + 2);
}

TEST_F(Space, AFullDiskTakesWhatFitsAndReportsTheShortCount) {
  DiskFree f;
  ASSERT_EQ(dos->disk_free(0, f), 0);
  Handle h = 0;
  ASSERT_EQ(dos->create("C:\\BIG", 0, h), 0);
  std::string chunk(100'000, 'x');
  uint32_t done = 0, total = 0;
  // The short count is the only sign of a full disk, so it ends the loop. With 439 free clusters,
  // or 899,072 bytes, eight chunks go in whole and the ninth stops at 99,072.
  do {
    ASSERT_EQ(dos->write(h, chunk.data(), uint32_t(chunk.size()), done), 0) << "no error for a full disk";
    total += done;
  } while (done == chunk.size());
  EXPECT_EQ(total, f.free_bytes());
  EXPECT_EQ(free_clusters(*dos), 0u);
  ASSERT_EQ(dos->write(h, "x", 1, done), 0);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(dos->close(h), 0);
  // A new directory needs a cluster of its own, and none is left.
  EXPECT_EQ(dos->make_directory("C:\\NOROOM"), kErrAccessDenied);
}

TEST_F(Space, HostFiguresWithoutASimulatedCapacity) {
  // With no capacity in the spec the numbers depend on the machine running the test, so only their
  // relations and the sector size are checked.
  dos->drives().set('D', DriveSpec{.kind = DriveKind::fixed, .root = base});
  DiskFree f;
  ASSERT_EQ(dos->disk_free(4, f), 0);
  EXPECT_GT(f.total_clusters, 0u);
  EXPECT_LE(f.free_clusters, f.total_clusters);
  EXPECT_EQ(f.bytes_per_sector, 512u);
  EXPECT_EQ(dos->disk_free(26, f), kErrInvalidDrive);
  EXPECT_EQ(dos->disk_free(1, f), kErrInvalidDrive);
}

}  // namespace
}  // namespace velm::platform
