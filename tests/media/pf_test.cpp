// The pf layer: buffer sizes, the free-space bookkeeping of write handles,
// short writes at the end of the space, and seeks served from the buffer.

#include <gtest/gtest.h>

#include <numeric>

#include "media/pf.hpp"
#include "support/program_fixture.hpp"

namespace velm::media {
namespace {

using testing::ProgramFixture;
namespace fs = std::filesystem;

struct Pf : ::testing::Test, ProgramFixture {
  // D: a small fixed drive with 1,024-byte clusters.
  Pf() {
    fs::create_directories(temp.path() / "d");
    // The size is 59 clusters of 1,024 bytes, 60,416 bytes in total, and the free-space figures
    // below start from it. A 10,000-byte file takes 10 clusters, 10,240 bytes, and leaves 50,176.
    dos.drives().set('D', {platform::DriveKind::fixed, temp.path() / "d", std::nullopt, 59 * 1024, 1024});
  }
  fs::path d(const char* name) const { return temp.path() / "d" / name; }
};

std::string pattern(std::size_t size) {
  std::string bytes(size, 0);
  // The i / 251 term keeps the pattern from repeating every 256 bytes, as i * 7 alone would once
  // cut to a char. Offsets 0 and 2,048 give 0 and 8, so data taken from the wrong buffer fails a
  // comparison.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = char(i * 7 + i / 251);
  return bytes;
}

TEST_F(Pf, BufferSizesRoundDownToWholeBlocks) {
  const std::pair<uint32_t, uint16_t> cases[] = {{0, 14336},     {1000, 14336},  {2048, 2048},
                                                 {14335, 12288}, {16384, 16384}, {65535, 63488}};
  testing::write_file(d("IN.DAT"), "x");
  for (auto [asked, given] : cases) {
    auto pf = pf_open(program, "D:\\IN.DAT", "rb", asked);
    ASSERT_TRUE(pf);
    EXPECT_EQ(pf->buffer_size, given) << asked;
    EXPECT_EQ(pf->buffer.size(), given);
    EXPECT_EQ(pf_close(program, pf), 0);
  }
}

TEST_F(Pf, ExistingFileCountsItsClustersAsFreeUntilTheSeek) {
  testing::write_file(d("ARCHIVE.DAT"), std::string(10000, 'a'));
  // A stale value that the open has to overwrite with the space it measures.
  program.media.ARCSPACE = 7;
  auto pf = pf_open(program, "D:\\ARCHIVE.DAT", "rb+", 16384);
  ASSERT_TRUE(pf);
  EXPECT_EQ(pf->mode, 'w');
  EXPECT_EQ(pf->space_at_open, 60416);  // 50,176 free + 10,240 of the file
  EXPECT_EQ(pf->space_left, 60416);
  EXPECT_EQ(program.media.ARCSPACE, 60416);
  // Seeking to the end charges the file's 10,000 bytes, not the 10,240 of its clusters: 60,416 -
  // 10,000 = 50,416. Before the seek the space counts as if the whole file could be overwritten.
  EXPECT_EQ(pf_seek(program, pf.get(), 0, 2), 0);
  EXPECT_EQ(pf->space_left, 50416);
  EXPECT_EQ(program.media.ARCSPACE, 50416);
  EXPECT_EQ(pf_tell(pf.get()), 10000);
  EXPECT_EQ(pf_close(program, pf), 0);
}

TEST_F(Pf, CreatingOverAFileMeasuresAfterTheTruncation) {
  testing::write_file(d("ARCHIVE.DAT"), std::string(10000, 'a'));
  auto pf = pf_open(program, "D:\\ARCHIVE.DAT", "wb", 0);
  ASSERT_TRUE(pf);
  // "wb" empties the file before the space is measured, so all 59 clusters count as free. Measured
  // first, it would be 50,176.
  EXPECT_EQ(pf->space_at_open, 60416);
  EXPECT_EQ(pf_close(program, pf), 0);
}

TEST_F(Pf, ReadHandleLeavesTheSpaceAlone) {
  testing::write_file(d("IN.DAT"), "abc");
  program.media.ARCSPACE = 1234;
  auto pf = pf_open(program, "D:\\IN.DAT", "rb", 0);
  ASSERT_TRUE(pf);
  EXPECT_EQ(pf->mode, 'r');
  EXPECT_EQ(program.media.ARCSPACE, 1234);
}

TEST_F(Pf, MissingFileOpensNothing) { EXPECT_FALSE(pf_open(program, "D:\\NONE.DAT", "rb", 0)); }

TEST_F(Pf, WriteBeyondTheSpaceStaysBuffered) {
  auto pf = pf_open(program, "D:\\ARCHIVE.DAT", "wb", 16384);
  ASSERT_TRUE(pf);
  // Lowering space_left by hand makes the layer act as if 1,000 bytes were left, though the drive
  // itself has room for more.
  pf->space_left = 1000;
  const std::string data = pattern(5000);
  // The 5,000 bytes fit in the 16,384-byte buffer, so they are accepted in full without touching
  // the disk or running into the limit.
  EXPECT_EQ(pf_write(program, data.data(), 5000, pf.get()), 5000);
  EXPECT_EQ(fs::file_size(d("ARCHIVE.DAT")), 0u);
  // A write of no bytes flushes the buffer as far as space_left allows. Here 1,000 bytes go out,
  // and the other 4,000 now start at file offset 1,000, so pf_tell still gives 5,000.
  EXPECT_EQ(pf_write(program, nullptr, 0, pf.get()), 0);
  EXPECT_EQ(testing::read_file(d("ARCHIVE.DAT")), data.substr(0, 1000));
  EXPECT_EQ(pf->buffer_count, 4000);
  EXPECT_EQ(pf->buffer_start, 1000);
  EXPECT_EQ(pf_tell(pf.get()), 5000);
  // The rest cannot reach the disk: closing says so rather than drop it.
  EXPECT_EQ(pf_close(program, pf), -2);
  // A close that fails keeps the handle and its buffered bytes, so the caller can make room and
  // close again.
  ASSERT_TRUE(pf);
  pf->space_left = 4000;
  EXPECT_EQ(pf_close(program, pf), 0);
  EXPECT_EQ(testing::read_file(d("ARCHIVE.DAT")), data);
}

TEST_F(Pf, FullBufferCutAtTheSpaceReturnsWhatItTook) {
  auto pf = pf_open(program, "D:\\ARCHIVE.DAT", "wb", 2048);
  ASSERT_TRUE(pf);
  pf->space_left = 3000;
  const std::string data = pattern(6000);
  // 2,048 go out, then 952 of the next buffer; the call stops there.
  EXPECT_EQ(pf_write(program, data.data(), 6000, pf.get()), 4096);
  EXPECT_EQ(fs::file_size(d("ARCHIVE.DAT")), 3000u);
  // The second buffer was filled to 2,048 before 952 of it went out, which leaves 1,096. The 4,096
  // returned counts both filled buffers, including the bytes still waiting.
  EXPECT_EQ(pf->buffer_count, 1096);
  EXPECT_EQ(pf->space_left, 0);
  // ARCSPACE falls by the 6,000 bytes asked for, not by the 4,096 taken, while space_left follows
  // the 3,000 that reached the disk.
  EXPECT_EQ(program.media.ARCSPACE, 60416 - 6000);
}

// A large write skips the buffer, yet ends where buffering it
// a buffer at a time ends: the same count accepted, the same bytes on the
// disk and left buffered, wherever the space or the disk gives out.
TEST_F(Pf, LargeWriteEndsAsBufferByBufferWould) {
  struct Case {
    int32_t space;  // what the handle believes may still reach the disk
    uint32_t count;
    int32_t accepted;
    uint16_t buffered;
    std::size_t on_disk;
  };
  const Case cases[] = {
      {1000000, 40960, 40960, 0, 40960},     // whole buffers only
      {1000000, 45000, 45000, 4040, 40960},  // the tail waits in the buffer
      {10000, 45000, 12288, 2288, 10000},    // the space ends inside the third buffer
      {8192, 45000, 12288, 4096, 8192},      // ... at its start: nothing of it written
      {0, 45000, 4096, 4096, 0},
      {1000000, 100000, 61440, 1024, 60416},  // the drive fills first (60,416 bytes)
  };
  const std::string data = pattern(100000);
  for (const Case& c : cases) {
    (void)dos.remove("D:\\ARCHIVE.DAT");  // through DOS, so that the drive counts the space freed
    auto pf = pf_open(program, "D:\\ARCHIVE.DAT", "wb", 4096);
    ASSERT_TRUE(pf);
    pf->space_left = c.space;
    EXPECT_EQ(pf_write(program, data.data(), c.count, pf.get()), c.accepted) << c.space << " " << c.count;
    EXPECT_EQ(pf->buffer_count, c.buffered) << c.space << " " << c.count;
    EXPECT_EQ(pf_tell(pf.get()), c.accepted);
    EXPECT_EQ(testing::read_file(d("ARCHIVE.DAT")), data.substr(0, c.on_disk)) << c.space << " " << c.count;
    pf->buffer_count = 0;  // nothing left to flush at the close
    EXPECT_EQ(pf_close(program, pf), 0);
  }
}

TEST_F(Pf, LargeWriteThatFailsKeepsItsFirstBuffer) {
  auto pf = pf_open(program, "D:\\ARCHIVE.DAT", "wb", 4096);
  ASSERT_TRUE(pf);
  const std::string data = pattern(20000);
  dos.inject_fault({'D', platform::Op::write, platform::kCritWriteFault, 1});
  EXPECT_EQ(pf_write(program, data.data(), 20000, pf.get()), 0);
  EXPECT_NE(pf->last_error, 0);
  EXPECT_EQ(pf->buffer_count, 4096);
  EXPECT_EQ(pf_tell(pf.get()), 4096);
  dos.clear_faults();
  EXPECT_EQ(pf_close(program, pf), 0);
  EXPECT_EQ(testing::read_file(d("ARCHIVE.DAT")), data.substr(0, 4096));
}

// Large reads skip the buffer; what they deliver, and where the handle
// stands after them, are those of small reads.
TEST_F(Pf, LargeReadsDeliverWhatSmallOnesDo) {
  const std::string data = pattern(100000);
  testing::write_file(d("IN.DAT"), data);
  auto pf = pf_open(program, "D:\\IN.DAT", "rb", 0);
  ASSERT_TRUE(pf);
  std::string got(100000, 0);
  ASSERT_EQ(pf_read(program, got.data(), 100, pf.get()), 100);
  EXPECT_EQ(pf_read_block(program, got.data() + 100, 60000, pf.get()), 60000);
  EXPECT_EQ(pf_tell(pf.get()), 60100);
  EXPECT_EQ(pf_seek(program, pf.get(), -50, 1), 0);
  EXPECT_EQ(pf_read(program, got.data() + 60050, 50, pf.get()), 50);
  // The end of the file cuts a large read short, and then reads nothing.
  EXPECT_EQ(pf_read_block(program, got.data() + 60100, 50000, pf.get()), 39900);
  EXPECT_EQ(got, data);
  EXPECT_EQ(pf_tell(pf.get()), 100000);
  EXPECT_EQ(pf_read_block(program, got.data(), 50000, pf.get()), 0);
  EXPECT_EQ(pf_seek(program, pf.get(), 20000, 0), 0);
  EXPECT_EQ(pf_read_block(program, got.data(), 30000, pf.get()), 30000);
  EXPECT_EQ(got.substr(0, 30000), data.substr(20000, 30000));
  dos.inject_fault({'D', platform::Op::read, platform::kCritReadFault, 1});
  EXPECT_EQ(pf_read_block(program, got.data(), 30000, pf.get()), -1);
  dos.clear_faults();
  EXPECT_EQ(pf_close(program, pf), 0);
}

TEST_F(Pf, WritesAndReadsBackAcrossBuffersAndSeeks) {
  const std::string data = pattern(100000);
  auto out = pf_open(program, "C:\\ARCHIVE.DAT", "wb", 4096);
  ASSERT_TRUE(out);
  const int32_t space = out->space_at_open;
  for (std::size_t at = 0; at < data.size(); at += 7001)
    ASSERT_EQ(pf_write(program, data.data() + at, uint32_t(std::min<std::size_t>(7001, data.size() - at)),
                       out.get()),
              int32_t(std::min<std::size_t>(7001, data.size() - at)));
  EXPECT_EQ(program.media.ARCSPACE, space - 100000);
  ASSERT_EQ(pf_close(program, out), 0);
  EXPECT_EQ(testing::read_file(c_dir() / "ARCHIVE.DAT"), data);

  auto in = pf_open(program, "C:\\ARCHIVE.DAT", "rb", 0);
  ASSERT_TRUE(in);
  std::string got(30000, 0);
  EXPECT_EQ(pf_read(program, got.data(), 30000, in.get()), 30000);
  EXPECT_EQ(got, data.substr(0, 30000));
  EXPECT_EQ(pf_seek(program, in.get(), -20000, 1), 0);
  EXPECT_EQ(pf_tell(in.get()), 10000);
  EXPECT_EQ(pf_read(program, got.data(), 25000, in.get()), 25000);
  EXPECT_EQ(got.substr(0, 25000), data.substr(10000, 25000));
  EXPECT_EQ(pf_seek(program, in.get(), -100, 2), 0);
  EXPECT_EQ(pf_read(program, got.data(), 1000, in.get()), 100);
  EXPECT_EQ(got.substr(0, 100), data.substr(99900));
  EXPECT_EQ(pf_read(program, got.data(), 1000, in.get()), 0);
}

TEST_F(Pf, SeekInsideTheBufferReadsNothingFromDisk) {
  testing::write_file(d("IN.DAT"), pattern(20000));
  auto pf = pf_open(program, "D:\\IN.DAT", "rb", 0);
  ASSERT_TRUE(pf);
  char got[100];
  ASSERT_EQ(pf_read(program, got, 100, pf.get()), 100);
  // A count of -1 keeps the fault up until clear_faults, so a disk read at any point from here on
  // would show as -1.
  dos.inject_fault({'D', platform::Op::read, platform::kCritReadFault, -1});
  EXPECT_EQ(pf_seek(program, pf.get(), 4000, 0), 0);
  EXPECT_EQ(pf_tell(pf.get()), 4000);  // nothing read yet
  // The seek was just noted in pending_seek. A read of no bytes settles it from the buffer, which
  // holds the first 14,336 bytes of the file.
  EXPECT_EQ(pf_read(program, got, 0, pf.get()), 0);
  EXPECT_EQ(pf->pending_seek, -1);
  EXPECT_EQ(pf_read(program, got, 50, pf.get()), 50);
  EXPECT_EQ(std::string(got, 50), pattern(20000).substr(4000, 50));
  // Outside the buffer the disk is read, and its error shows.
  EXPECT_EQ(pf_seek(program, pf.get(), 18000, 0), 0);
  EXPECT_EQ(pf_read(program, got, 10, pf.get()), -1);
  dos.clear_faults();
}

TEST_F(Pf, RefusalsAndAbort) {
  testing::write_file(d("IN.DAT"), pattern(100));
  auto pf = pf_open(program, "D:\\IN.DAT", "rb", 0);
  ASSERT_TRUE(pf);
  std::string big(40000, 0);
  // The replies are registered by message text, and the check that no keys are left shows that the
  // messages really came up. An oversized read gives -1, but a null handle gives 0.
  keys.when("Err > 32K", {13});
  EXPECT_EQ(pf_read(program, big.data(), 32768, pf.get()), -1);
  keys.when("err pf == NULL (pread)", {13});
  EXPECT_EQ(pf_read(program, big.data(), 10, nullptr), 0);
  keys.when("Err pf == NULL", {13});
  EXPECT_EQ(pf_write(program, big.data(), 10, nullptr), 0);
  EXPECT_EQ(keys.keys_left(), 0u);

  // During an abort, reads and writes take nothing and return 0, and the write does not charge
  // ARCSPACE.
  program.pump.transfer_abort = true;
  EXPECT_EQ(pf_read(program, big.data(), 10, pf.get()), 0);
  auto out = pf_open(program, "D:\\OUT.DAT", "wb", 0);
  const int32_t space = program.media.ARCSPACE;
  EXPECT_EQ(pf_write(program, big.data(), 10, out.get()), 0);
  EXPECT_EQ(program.media.ARCSPACE, space);
}

TEST_F(Pf, TextModeEndsTheProgram) {
  // IN.DAT does not exist here, yet the mode error is what comes out: the mode is judged before
  // the file is looked for.
  EXPECT_EQ(exit_code_of([&] { (void)pf_open(program, "D:\\IN.DAT", "rt", 0); }), 8);  // never answers
  EXPECT_EQ(console, "popen err - rb or wb\n");
}

TEST_F(Pf, ReadErrorIsKept) {
  testing::write_file(d("IN.DAT"), pattern(100));
  auto pf = pf_open(program, "D:\\IN.DAT", "rb", 0);
  dos.inject_fault({'D', platform::Op::read, platform::kCritReadFault, 1});
  char got[10];
  EXPECT_EQ(pf_read(program, got, 10, pf.get()), -1);
  EXPECT_NE(pf->last_error, 0);
}

TEST_F(Pf, AnAbortGivesUpOnlyBytesOfNoRecordedEntry) {
  auto out = pf_open(program, "D:\\OUT.DAT", "wb", 0);
  ASSERT_TRUE(out);
  const std::string recorded = pattern(3000), unrecorded(500, 'u');
  // Both writes fit in the 14,336-byte buffer, so what reaches the disk is decided at the close.
  // There the abort keeps the 3,000 committed bytes and drops the 500 after them.
  ASSERT_EQ(pf_write(program, recorded.data(), uint32_t(recorded.size()), out.get()), 3000);
  pf_commit(out.get());
  ASSERT_EQ(pf_write(program, unrecorded.data(), 500, out.get()), 500);
  program.pump.transfer_abort = true;
  EXPECT_EQ(pf_close(program, out), 0);
  EXPECT_EQ(testing::read_file(d("OUT.DAT")), recorded);

  // An entry sent round again is no longer recorded: its bytes may go.
  program.pump.transfer_abort = false;
  out = pf_open(program, "D:\\OUT2.DAT", "wb", 0);
  ASSERT_EQ(pf_write(program, recorded.data(), uint32_t(recorded.size()), out.get()), 3000);
  pf_commit(out.get());
  // The second argument is the offset up to which bytes stay recorded, not an amount to take back:
  // 1,000 of the 3,000 bytes survive the flush made by the seek.
  pf_uncommit(out.get(), 1000);
  program.pump.transfer_abort = true;
  EXPECT_EQ(pf_seek(program, out.get(), 0, 2), 0);
  EXPECT_EQ(testing::read_file(d("OUT2.DAT")).size(), 1000u);
  EXPECT_EQ(pf_close(program, out), 0);
}

}  // namespace
}  // namespace velm::media
