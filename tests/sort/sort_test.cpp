/*
 * Checks compare_keys on hand-built records, then runs sort_file on whole files on the fixture's
 * temporary drives. The sort tests share one path: numbered builds records from a few keys and a
 * sequence number, file_bytes puts a length word before each, and the sorted file is compared byte
 * for byte with reference. Because reference itself orders with compare_keys, these tests show
 * order and stability, while the meaning of the key types rests on the CompareKeys tests. The
 * fixture's work_files collects work file names as state reports them.
 */
#include <gtest/gtest.h>

#include "sort/sort.hpp"
#include "sort_fixture.hpp"

namespace velm::sort::testing {
namespace {

// The result carries its length word, low byte first, unlike the plain records from the fixture,
// because compare_keys takes pointers to that word. Key offsets count from the data behind it, so
// offset 0 is the first byte of `data`.
Record with_length(std::initializer_list<uint8_t> data) {
  Record r(data.size() + 2);
  r[0] = uint8_t(data.size());
  r[1] = uint8_t(data.size() >> 8);
  std::copy(data.begin(), data.end(), r.begin() + 2);
  return r;
}

struct KeyCase {
  const char* what;
  SortKey key;
  Record a, b;
  int expected;  // sign
};

// Numeric keys are read low byte first and give their length as 0. {0x00, 0x01} is 256 and beats
// 255; {0, 0, 1, 0} is 65,536 and beats 65,535, which a look at the low halves alone would
// reverse. The record {5} has nothing at offset 2, so its key is 0 there and sorts before a 1.
TEST(CompareKeys, EachTypeAndDirection) {
  const KeyCase cases[] = {
      {"string: bytes unsigned", {0, 3, kString, 0}, with_length({'A', 0x80, 0}), with_length({'A', 0x7F, 0}), 1},
      {"string: stops at the NUL", {0, 4, kString, 0}, with_length({'A', 0, 'x', 'x'}), with_length({'A', 0, 'y', 'y'}), 0},
      {"string: only `length` bytes", {0, 2, kString, 0}, with_length({'A', 'B', 'C'}), with_length({'A', 'B', 'D'}), 0},
      {"block: goes on past a NUL", {0, 3, kBytes, 0}, with_length({'A', 0, 'x'}), with_length({'A', 0, 'y'}), -1},
      {"signed 16", {1, 0, kSigned16, 0}, with_length({9, 0xFF, 0xFF}), with_length({0, 1, 0}), -1},
      {"unsigned 16", {1, 0, kUnsigned16, 0}, with_length({9, 0xFF, 0xFF}), with_length({0, 1, 0}), 1},
      {"unsigned 16 little-endian", {0, 0, kUnsigned16, 0}, with_length({0x00, 0x01}), with_length({0xFF, 0x00}), 1},
      {"signed 32", {0, 0, kSigned32, 0}, with_length({0, 0, 0, 0x80}), with_length({1, 0, 0, 0}), -1},
      {"signed 32 high bytes count", {0, 0, kSigned32, 0}, with_length({0, 0, 1, 0}), with_length({0xFF, 0xFF, 0, 0}), 1},
      {"descending reverses", {0, 1, kBytes, 1}, with_length({1}), with_length({2}), 1},
      {"past the record reads as 0", {2, 2, kBytes, 0}, with_length({5, 5, 0, 0}), with_length({5, 5}), 0},
      {"a key beyond a short record", {2, 0, kUnsigned16, 0}, with_length({5}), with_length({5, 5, 1, 0}), -1},
  };
  for (const KeyCase& c : cases) {
    // compare_keys gets no count, so the list must end with kEndOfKeys.
    const SortKey keys[] = {c.key, kEndOfKeys};
    const int r = compare_keys(keys, c.a.data(), c.b.data());
    EXPECT_EQ((r > 0) - (r < 0), c.expected) << c.what;
  }
}

TEST(CompareKeys, LaterKeysDecideTiesOnly) {
  // Name order: the name, then the date and time newest first.
  const SortKey keys[] = {{0, 2, kString, 0}, {2, 0, kUnsigned16, 1}, kEndOfKeys};
  // The second key descends, so 2 comes before 1. `b` has the highest value there, 9, and would
  // come first if that key were used before the names had settled the order.
  const Record older = with_length({'A', 0, 1, 0}), newer = with_length({'A', 0, 2, 0}), b = with_length({'B', 0, 9, 0});
  EXPECT_GT(compare_keys(keys, older.data(), newer.data()), 0);
  EXPECT_LT(compare_keys(keys, newer.data(), b.data()), 0);
  EXPECT_LT(compare_keys(keys, older.data(), b.data()), 0);
  EXPECT_EQ(compare_keys(keys, b.data(), b.data()), 0);
}

struct SizeCase {
  const char* what;
  std::size_t count, size;
  uint32_t distinct;
  int work_files;  // -1: more than one, not counted here
  bool vary = false;  // sizes 0..size-1, so that keys run past short records
};

class SortSizes : public SortFixture, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SortSizes, GivesTheStableOrderAndLeavesNoWorkFile) {
  const SizeCase& c = GetParam();
  auto records = numbered(c.count, c.size, c.distinct);
  if (c.vary) {
    // 37 shares no factor with 90, so the sizes run through 0 to 89: 0, 37, 74, 21 and so on.
    // Records under 4 bytes lose part of the key itself, and the lost bytes count as 0.
    for (std::size_t i = 0; i < records.size(); ++i) records[i].resize((i * 37) % c.size);
  }
  write_host(base / "c" / "DISK.FIL", file_bytes(records));
  // Input and output are the same file, so the result has to replace what was read.
  ASSERT_EQ(sort_file(*dos, state, "C:\\DISK.FIL", "C:\\DISK.FIL", kByKey, "C:\\"), kSorted);
  EXPECT_EQ(read_host(base / "c" / "DISK.FIL"), reference(records, kByKey));
  if (c.work_files >= 0) {
    EXPECT_EQ(int(work_files.size()), c.work_files);
  }
  EXPECT_TRUE(leftovers("c").empty());
}

// On disk a record takes 2 bytes more than its size: 992 times 64 is 63,488. A load that reaches
// that size or 1,000 records goes to a work file even when nothing follows, but a last partial
// load does not, so 1,001 records still give one file. 1,500 records of 102 bytes make two full
// loads and a rest. Test names use the index because gtest takes no spaces or punctuation in them.
INSTANTIATE_TEST_SUITE_P(
    Loads, SortSizes,
    ::testing::Values(SizeCase{"one record", 1, 20, 5, 0},
                      SizeCase{"under a buffer-load", 500, 30, 50, 0},
                      SizeCase{"exactly 63,488 bytes", 992, 62, 50, 1},
                      SizeCase{"exactly 1,000 records", 1000, 10, 50, 1},
                      SizeCase{"1,001 records: the load stops at 1,000", 1001, 10, 50, 1},
                      SizeCase{"records cut by the buffer's end", 1500, 100, 40, 2},
                      SizeCase{"short records and empty ones", 3000, 90, 30, -1, true},
                      SizeCase{"150 runs, levels of merges, numbers past 99", 150'000, 60, 5000, -1}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(SortFixture, SeventhWorkFileMergesIntoTheEighthThenTheNinthIsARun) {
  auto records = numbered(10'000, 10, 100);  // ten loads of 1,000
  write_host(base / "c" / "IN", file_bytes(records));
  ASSERT_EQ(sort_file(*dos, state, "C:\\IN", "C:\\OUT", kByKey, "C:\\"), kSorted);
  // Stops the test here if there are fewer, as the loop reads the first nine entries.
  ASSERT_GE(work_files.size(), 9u);
  for (int n = 1; n <= 9; ++n) {
    char name[20];
    std::snprintf(name, sizeof name, "C:\\SORTWK%02d.$$$", n);
    EXPECT_EQ(work_files[std::size_t(n - 1)], name);
  }
  EXPECT_EQ(read_host(base / "c" / "OUT"), reference(records, kByKey));
}

TEST_F(SortFixture, ManyRunsKeepFewWorkFilesAtOnce) {
  auto records = numbered(150'000, 10, 1000);
  write_host(base / "c" / "IN", file_bytes(records));
  ASSERT_EQ(sort_file(*dos, state, "C:\\IN", "C:\\OUT", kByKey, "C:\\"), kSorted);
  // 150 loads of 1,000 records need numbers of three digits. The limit on live files can hold only
  // if merged files are deleted along the way.
  EXPECT_GT(state.work_files_written, 99);
  EXPECT_LE(state.most_work_files_live, 24);
  EXPECT_EQ(read_host(base / "c" / "OUT"), reference(records, kByKey));
}

TEST_F(SortFixture, EmptyInputEmptiesTheOutput) {
  write_host(base / "c" / "IN", {});
  // OUT starts with an old record, so an empty file afterwards shows that the sort cut it.
  write_host(base / "c" / "OUT", {3, 0, 'o', 'l', 'd'});
  EXPECT_EQ(sort_file(*dos, state, "C:\\IN", "C:\\OUT", kByKey, "C:\\"), kSorted);
  EXPECT_TRUE(read_host(base / "c" / "OUT").empty());
  EXPECT_EQ(sort_file(*dos, state, "C:\\IN", "C:\\IN", kByKey, "C:\\"), kSorted);
  EXPECT_TRUE(read_host(base / "c" / "IN").empty());
}

TEST_F(SortFixture, ARecordAsLargeAsTheBufferIsMerged) {
  auto records = numbered(3000, 40, 20);
  // With its length word this record is exactly kSortBufferSize long, so nothing else fits in the
  // buffer beside it. The resize keeps the first 40 bytes, and with them the key and the sequence
  // number.
  records[1500].resize(kSortBufferSize - 2);
  write_host(base / "c" / "IN", file_bytes(records));
  ASSERT_EQ(sort_file(*dos, state, "C:\\IN", "C:\\OUT", kByKey, "C:\\"), kSorted);
  EXPECT_EQ(read_host(base / "c" / "OUT"), reference(records, kByKey));
}

struct BadInput {
  const char* what;
  int expected;
  std::function<std::vector<uint8_t>()> bytes;
};

// Taking 30 bytes off 5,000 records of 22 bytes removes the last one and 8 bytes of the one
// before, long after the first loads of 1,000 were complete. In the last case, kSortBufferSize - 1
// data bytes and the length word come to one byte more than the buffer.
TEST_F(SortFixture, BadInputIsRefusedAndLeavesNoWorkFile) {
  const BadInput cases[] = {
      {"last record cut", kInputCut, [] { auto b = file_bytes(numbered(100, 20, 9)); b.pop_back(); return b; }},
      {"cut after runs went to work files", kInputCut,
       [] { auto b = file_bytes(numbered(5000, 20, 9)); b.resize(b.size() - 30); return b; }},
      {"a lone length byte", kInputCut, [] { return std::vector<uint8_t>{7}; }},
      {"a record larger than the buffer", kRecordTooLarge,
       [] { auto r = numbered(2, 20, 9); r[1].resize(kSortBufferSize - 1); r.push_back(r[0]); return file_bytes(r); }},
  };
  for (const BadInput& c : cases) {
    const auto bytes = c.bytes();
    write_host(base / "c" / "DISK.FIL", bytes);
    EXPECT_EQ(sort_file(*dos, state, "C:\\DISK.FIL", "C:\\DISK.FIL", kByKey, "C:\\"), c.expected) << c.what;
    // The output is the input file here, so it may not be touched before the whole input has
    // proved readable.
    EXPECT_EQ(read_host(base / "c" / "DISK.FIL"), bytes) << c.what;
    EXPECT_TRUE(leftovers("c").empty()) << c.what;
  }
}

TEST_F(SortFixture, MissingInputAndNoMemory) {
  EXPECT_EQ(sort_file(*dos, state, "C:\\NONE", "C:\\OUT", kByKey, "C:\\"), kOpenFailed);
  write_host(base / "c" / "IN", file_bytes(numbered(10, 10, 3)));
  state.refuse_memory = true;
  EXPECT_EQ(sort_file(*dos, state, "C:\\IN", "C:\\OUT", kByKey, "C:\\"), kNoMemory);
}

TEST_F(SortFixture, FullDiskWhileWritingARun) {
  // D: holds 400,000 bytes: the input and one run, not two.
  const auto records = numbered(5000, 58, 100);
  // The input takes 5,000 times 60, or 300,000 bytes, and a run of 1,000 records 60,000: one run
  // brings D: to 360,000, a second would need 420,000. The output goes to C: and plays no part.
  write_host(base / "d" / "IN", file_bytes(records));
  EXPECT_EQ(sort_file(*dos, state, "D:\\IN", "C:\\OUT", kByKey, "D:\\"), kWriteFailed);
  EXPECT_TRUE(leftovers("d").empty());
  EXPECT_EQ(read_host(base / "d" / "IN"), file_bytes(records));
}

TEST_F(SortFixture, FullDiskInTheFinalMerge) {
  // The runs fit on D:, the output beside them does not.
  const auto records = numbered(4000, 58, 100);
  // Four runs take 240,000 bytes on D:, and an output of the same size would bring it to 480,000
  // of 400,000.
  write_host(base / "c" / "IN", file_bytes(records));
  EXPECT_EQ(sort_file(*dos, state, "C:\\IN", "D:\\OUT", kByKey, "D:\\"), kWriteFailed);
  EXPECT_EQ(work_files.size(), 4u);  // every load of 1,000 went to a work file
  EXPECT_TRUE(leftovers("d").empty());
}

}  // namespace
}  // namespace velm::sort::testing
