// The data pump: the check value, stored and imploded entries, the progress
// it shows, and every failure ending the entry cleanly.

#include <gtest/gtest.h>

#include <random>

#include "media/archive_file.hpp"
#include "media/media_fixture.hpp"
#include "media/mount.hpp"
#include "media/pf.hpp"
#include "transfer/pump.hpp"

namespace velm::transfer {
namespace {

using media::kEnter;
using media::kEsc;
namespace fs = std::filesystem;

// Feeds the bytes in slices of `piece` and returns the finished value; 0 means one slice. That
// slice is made one byte longer than the data so the step is never zero, and an empty string skips
// the loop and only calls finish.
uint32_t check_of(std::string_view bytes, std::size_t piece = 0) {
  CheckValue check;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  if (piece == 0) piece = bytes.size() + 1;
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    check.feed({data + at, std::min(piece, bytes.size() - at)});
  check.finish();
  return check.value;
}

TEST(CheckValue, WordsOfFourBytesExclusiveOred) {
  // Words are read low byte first and a short last word is filled up with zeros: 'a' 0x61, 'b'
  // 0x62, 'c' 0x63 give 0x00636261.
  EXPECT_EQ(check_of("abc"), 0x00636261u);
  // 0x64636261 exclusive-ored with 0x68676665 gives 0x0C040404.
  EXPECT_EQ(check_of("abcdefgh"), 0x0C040404u);
  EXPECT_EQ(check_of(""), 0u);
  std::string bytes(10007, 0);
  std::mt19937 rng(5);
  for (auto& c : bytes) c = char(rng());
  // However the bytes come, the value is the same.
  for (std::size_t piece : {1u, 3u, 4u, 7u, 4096u})
    EXPECT_EQ(check_of(bytes, piece), check_of(bytes)) << piece;
}

TEST(CheckValue, KnownValuesOfLongerBuffers) {
  // The short word "ij" is 0x00006A69, and 0x0C040404 exclusive-ored with it gives 0x0C046E6D.
  EXPECT_EQ(check_of("abcdefghij"), 0x0C046E6Du);  // two words and a short one
  std::string large(1'000'003, 0);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = char(i * 7 + i / 251);
  for (std::size_t piece : {0u, 5u, 8u, 8191u, 262144u})
    EXPECT_EQ(check_of(large, piece), 0xC05ED780u) << piece;
}

// The archive on C: as a single fixed-disk archive: no prompts.
struct Pump : media::MediaFixture {
  Pump() {
    program.options.arcdrive = 'C';
    program.options.arcdtype = media::kSingleFixedDisk;
    fs::create_directories(c_dir() / "DATA");
  }
  // Opens `bytes` as the source and the output archive file.
  void source(const std::string& bytes) {
    testing::write_file(c_dir() / "DATA" / "SRC.DAT", bytes);
    platform::Handle h = 0;
    ASSERT_EQ(dos.open("C:\\DATA\\SRC.DAT", platform::Access::read, h), 0);
    program.pump.source_handle = h;
    // The output is opened only when none is open, so a second source() before archived() adds its
    // entry to the same archive. A failed ASSERT here leaves only this helper, not the test that
    // called it.
    if (!program.media.output_file) {
      ASSERT_EQ(media::ZORVOARC(program, media::kOpenOutput), 0);
    }
  }
  std::string archived() {
    // The archive is closed before it is read back, so that the file on disk is complete.
    EXPECT_EQ(media::pf_close(program, program.media.output_file), 0);
    return testing::read_file(c_dir() / "ARCHIVE.DAT");
  }
  // Expands the whole archive file as one entry into C:\OUT.DAT.
  int expand(char type, int32_t csize) {
    platform::Handle out = 0;
    EXPECT_EQ(dos.create("C:\\OUT.DAT", 0, out), 0);
    // When restoring, source_handle is the file written to, the reverse of its use in
    // compress_file.
    program.pump.source_handle = out;
    EXPECT_EQ(media::ZORVOARC(program, media::kOpenInput), 0);
    const int result = expand_file(program, type, csize);
    EXPECT_EQ(dos.close(out), 0);
    return result;
  }
  std::string expanded() const { return testing::read_file(c_dir() / "OUT.DAT"); }
};

TEST_F(Pump, StoredFileOfExactlyOneBlock) {
  program.options.ctype = 'N';
  const std::string bytes(kStoredBlock, 's');
  source(bytes);
  EXPECT_EQ(compress_file(program), 0);
  EXPECT_EQ(program.pump.bytes_out, kStoredBlock);
  EXPECT_EQ(program.pump.bytes_in, kStoredBlock);
  EXPECT_EQ(program.pump.check.value, check_of(bytes));
  EXPECT_EQ(archived(), bytes);
  EXPECT_EQ(expand('N', kStoredBlock), 0);
  EXPECT_EQ(expanded(), bytes);
  EXPECT_EQ(program.pump.check.value, check_of(bytes));
}

TEST_F(Pump, ImplodedStreamIsTheWholeEntry) {
  std::string bytes;
  // 5,000 lines of 19 or 20 bytes make 99,480 bytes, so the stream must stay under 24,870. The
  // text repeats every 97 lines, or 1,930 bytes: within reach of the two larger dictionaries but
  // not of the 1,024-byte one, which has to live on shorter repeats.
  for (int i = 0; i < 5000; ++i) bytes += "line " + std::to_string(i % 97) + " of the memo\n";
  for (char type : {'1', '2', '3'}) {
    program.options.ctype = type;
    source(bytes);
    ASSERT_EQ(compress_file(program), 0) << type;
    const std::string stream = archived();
    EXPECT_EQ(stream.size(), program.pump.bytes_out);
    EXPECT_LT(stream.size(), bytes.size() / 4);
    EXPECT_EQ(stream[0], 0);                 // binary literals
    // Type '1' gives 4 + 2 = 6, and 64 << 6 is 4,096; type '3' gives 4, and 64 << 4 is 1,024.
    EXPECT_EQ(stream[1], 4 + ('3' - type));  // dictionary 4,096, 2,048, 1,024
    EXPECT_EQ(expand(type, int32_t(stream.size())), 0) << type;
    EXPECT_EQ(expanded(), bytes);
    // The next type needs an archive holding its own stream alone, since expand() takes the whole
    // file as one entry.
    EXPECT_EQ(dos.remove("C:\\ARCHIVE.DAT"), 0);
  }
}

TEST_F(Pump, RunningCountAndThermometerWhileArchiving) {
  program.options.ctype = 'N';
  program.frame.archiving_active = true;
  program.archive.run_total_bytes = 60000;
  source(std::string(20000, 'a'));
  ASSERT_EQ(compress_file(program), 0);
  EXPECT_EQ(kit.screen().row_text(14).substr(48, 6), "      ");  // small files show no count
  EXPECT_EQ(program.progress.thermometer_sum, 20000u);
  // The next source() overwrites source_handle, so the first file is closed while its handle is
  // still known. The archive stays open for the second entry.
  EXPECT_EQ(dos.close(platform::Handle(program.pump.source_handle)), 0);
  source(std::string(40000, 'b'));
  ASSERT_EQ(compress_file(program), 0);
  EXPECT_EQ(kit.screen().row_text(14).substr(48, 14), "   (40,000)   ");
  // The sum runs on across entries: 20,000 + 40,000 meets run_total_bytes, hence the 100%.
  EXPECT_EQ(program.progress.thermometer_sum, 60000u);
  EXPECT_EQ(kit.screen().row_text(23).substr(24, 4), "100%");
}

TEST_F(Pump, SourceReadErrorEndsTheEntry) {
  program.options.ctype = '2';
  source(std::string(50000, 'r'));
  dos.inject_fault({'C', platform::Op::read, platform::kCritReadFault, 1});
  keys.when("Error reading file being archived (", {kEnter});
  EXPECT_EQ(compress_file(program), 8);
  EXPECT_EQ(program.pump.transfer_error, 1);
  EXPECT_TRUE(program.pump.transfer_abort);
  EXPECT_EQ(keys.keys_left(), 0u);
}

TEST_F(Pump, ArchiveWriteErrorEndsTheEntry) {
  program.options.ctype = 'N';
  source(std::string(100000, 'w'));
  dos.inject_fault({'C', platform::Op::write, platform::kCritWriteFault, -1});
  // The message names the full 100,000 bytes, so the file goes out in a single write. The double
  // space is part of the text to match.
  keys.when("Error writing arc data. Expected to  write 100000, wrote 0", {kEnter});
  EXPECT_EQ(compress_file(program), 8);
  EXPECT_EQ(program.pump.transfer_error, 1);
  EXPECT_EQ(keys.keys_left(), 0u);
  dos.clear_faults();
}

TEST_F(Pump, SingleFixedDiskThatFillsUp) {
  fs::create_directories(temp.path() / "d");
  // The disk holds 40,960 of the 50,000 bytes. The part that fitted still counts in bytes_out, and
  // a single fixed disk has no next volume to ask for.
  dos.drives().set('D', {platform::DriveKind::fixed, temp.path() / "d", std::nullopt, 40960, 2048});
  program.options.arcdrive = 'D';
  program.options.ctype = 'N';
  source(std::string(50000, 'f'));
  keys.when("Insufficient space on archive disk", {kEnter});
  EXPECT_EQ(compress_file(program), 8);
  EXPECT_EQ(program.pump.transfer_error, 1);
  EXPECT_EQ(program.pump.bytes_out, 40960u);
  EXPECT_EQ(keys.keys_left(), 0u);
}

TEST_F(Pump, UnknownTypeEndsTheProgram) {
  program.options.ctype = 'Z';
  source("x");
  keys.when("ZORVZIP:Unsupported compression type=Z", {kEnter});
  // The 8 is the program's exit code, not a result of compress_file as in the other tests.
  EXPECT_EQ(exit_code_of([&] { (void)compress_file(program); }), 8);  // never answers
}

TEST_F(Pump, RestoreFailures) {
  program.options.ctype = '1';
  const std::string bytes(70000, 'q');
  source(bytes);
  ASSERT_EQ(compress_file(program), 0);
  const std::string stream = archived();
  const auto csize = int32_t(stream.size());

  // Verify writes nothing but computes the same check value.
  program.frame.verify_mode = true;
  EXPECT_EQ(expand('1', csize), 0);
  // expand() has created OUT.DAT, but verifying leaves it empty; the check value is that of the
  // expanded bytes, not of the stream.
  EXPECT_EQ(expanded(), "");
  EXPECT_EQ(program.pump.check.value, check_of(bytes));
  program.frame.verify_mode = false;

  // A full restore disk is a failed write.
  fs::create_directories(temp.path() / "e");
  // Four clusters of 2,048 bytes cannot take the 70,000 bytes. The steps of expand() are repeated
  // by hand below because it always restores to C:.
  dos.drives().set('E', {platform::DriveKind::fixed, temp.path() / "e", std::nullopt, 8192, 2048});
  platform::Handle out = 0;
  ASSERT_EQ(dos.create("E:\\OUT.DAT", 0, out), 0);
  program.pump.source_handle = out;
  ASSERT_EQ(media::ZORVOARC(program, media::kOpenInput), 0);
  keys.when("Error writing restore file (39)", {kEnter});
  EXPECT_EQ(expand_file(program, '1', csize), 8);
  EXPECT_EQ(dos.close(out), 0);
  // The failed write leaves transfer_abort set, so it is cleared before the next case.
  program.pump.transfer_abort = false;

  // A read error on the volume.
  dos.inject_fault({'C', platform::Op::read, platform::kCritReadFault, 1});
  keys.when("Error reading file being archived", {kEnter});
  EXPECT_EQ(expand('1', csize), 8);
  program.pump.transfer_abort = false;

  // Data that is no implode stream, and a stored entry cut short.
  testing::write_file(c_dir() / "ARCHIVE.DAT", std::string(100, '\x07'));
  // An implode stream opens with 0 or 1 for its literals and 4 to 6 for its dictionary, so 0x07
  // fails in both places.
  EXPECT_EQ(expand('2', 100), 8);
  // The entry claims 200 bytes but the file holds 100.
  EXPECT_EQ(expand('N', 200), 8);
  EXPECT_EQ(keys.keys_left(), 0u);
}

// Entry data that runs on to the next volume is followed there, unless the
// volume read is the entry's last.
TEST_F(Pump, ReadingFollowsTheChainToTheLastVolume) {
  program.options.arcdrive = 'A';
  program.options.arcdtype = 4;
  shelve(label(1, 0, 2), "first-");
  shelve(label(2, 1, 3), "second-");
  shelve(label(3, 2, 0), "third");
  store::FILEINDX& entry = program.indexes.file_record;
  entry.disknbr = 1;
  // Volume 2's label names a volume 3, but the entry ends on 2, so reading stops there with 13 of
  // the 100 bytes and no prompt for disk 3.
  entry.ldisknbr = 2;
  keys.when("Insert archive disk 1 into drive A.", {kEnter});
  keys.when("Insert archive disk 2 into drive A.", {kEnter});
  EXPECT_EQ(expand('N', 100), 8);  // ends on volume 2: short
  EXPECT_EQ(expanded(), "first-second-");
  EXPECT_EQ(program.media.current_volume, 2);

  // A next volume that cannot be had.
  entry.disknbr = 1;
  // With 3 as the last volume, disk 2 is now in the middle and must be mounted; Esc and then Q
  // refuse it. Here transfer_error is 8, where a refused output volume gives 1.
  entry.ldisknbr = 3;
  program.pump.transfer_abort = false;
  keys.when("Insert archive disk 1 into drive A.", {kEnter});
  keys.when("Insert archive disk 2 into drive A.", {kEsc});
  keys.when("[  Waiting for disk #2  ]", {'Q'});
  EXPECT_EQ(expand('N', 100), 8);
  EXPECT_EQ(program.pump.transfer_error, 8);
  EXPECT_EQ(keys.keys_left(), 0u);
}

TEST_F(Pump, RefusedNextOutputVolumeEndsTheEntry) {
  program.options.arcdrive = 'A';
  program.options.arcdtype = 4;
  dos.drives().set('A', {platform::DriveKind::removable, {}, temp.path() / "shelf", 40960, 2048});
  program.options.ctype = 'N';
  // This key is scripted before source(), which opens the output and so asks for disk 1. Disk 2 is
  // asked for inside compress_file, as 50,000 bytes cannot fit on a 40,960-byte disk.
  keys.when("Insert NEW archive diskette 1 into drive A.", {kEnter});
  source(std::string(50000, 'v'));
  keys.when("Insert NEW archive diskette 2 into drive A.", {kEsc});
  keys.when("[  Waiting for disk #2  ]", {'Q'});
  EXPECT_EQ(compress_file(program), 8);
  EXPECT_EQ(program.pump.transfer_error, 1);
  EXPECT_TRUE(program.pump.transfer_abort);
  EXPECT_TRUE(program.media.mount_cancelled);
  // No keys left over means that both prompts and the waiting box did appear.
  EXPECT_EQ(keys.keys_left(), 0u);
}

}  // namespace
}  // namespace velm::transfer
