/*
 * Drives the volume index through IOMV, whose mode letter selects the operation: 'G' reads the
 * record after a number, 'K' searches by volser, 'A' adds and 'U' updates. A test stores raw bytes
 * as the index file, makes its calls and compares the results, the record buffer and the file.
 * IOMV remembers its place in program.indexes between calls, so the order of calls matters, and a
 * test that swaps the file or handle resets that state. A result of 0 means done and -1 not found;
 * damage and DOS errors end the program with code 8.
 */
#include <gtest/gtest.h>

#include "store/index_fixture.hpp"
#include "store/volume_index.hpp"

namespace velm::store {
namespace {

struct VolumeIndex : IndexFixture {
  std::string bytes_of(std::initializer_list<VOLINDX> records) {
    std::string out;
    for (const auto& r : records) {
      auto b = encode(r);
      out.append(b.begin(), b.end());
    }
    return out;
  }
  // `number` and `record` go in and come out: a call may change both, so tests check them
  // afterwards.
  int call(char mode, int32_t& number, VOLINDX& record) {
    return IOMV(program, mode, number, record);
  }
  // Makes every read of the data drive fail from now on.
  void fail_reads() { dos.inject_fault({'V', platform::Op::read, platform::kCritGeneralFailure, -1}); }
};

TEST_F(VolumeIndex, EmptyIndexFindsNothingAndUpdatesNothing) {
  for (char mode : {'F', 'G', 'K', 'U'}) {
    VOLINDX record = volume_record(1);
    int32_t number = 0;
    EXPECT_EQ(call(mode, number, record), -1) << mode;
    EXPECT_EQ(record, volume_record(1)) << mode;
  }
  EXPECT_EQ(contents(kVolumeIndexName), "");
}

TEST_F(VolumeIndex, GetNextReadsRecordAfterNumberAndStartsAgainFromZero) {
  store(kVolumeIndexName, bytes_of({volume_record(1, 0, 2), volume_record(2, 1)}));
  VOLINDX record;
  struct Step {
    int32_t n;
    int result;
    int32_t number_out;
    uint16_t volser;
  };
  // At the end of the file number and record keep their values, so the third step still shows
  // volume 2. A negative number starts from the first record, as 0 does.
  for (auto s : {Step{0, 0, 1, 1}, Step{1, 0, 2, 2}, Step{2, -1, 2, 2}, Step{0, 0, 1, 1},
                 Step{-5, 0, 1, 1}}) {
    int32_t number = s.n;
    EXPECT_EQ(call('G', number, record), s.result) << s.n;
    EXPECT_EQ(number, s.number_out) << s.n;
    EXPECT_EQ(record.volser, s.volser) << s.n;
  }
}

TEST_F(VolumeIndex, KeyFindsTheRecordOrReadsTheWholeFile) {
  store(kVolumeIndexName, bytes_of({volume_record(4), volume_record(2), volume_record(7)}));
  VOLINDX record;
  record.volser = 2;
  int32_t number = 0;
  ASSERT_EQ(call('K', number, record), 0);
  EXPECT_EQ(number, 2);
  EXPECT_EQ(record, volume_record(2));

  // A search that fails has read through the file into the caller's own record, so the volser
  // asked for is lost.
  record.volser = 5;
  EXPECT_EQ(call('K', number, record), -1);
  EXPECT_EQ(program.indexes.iomv.number, -1);
  EXPECT_EQ(record, volume_record(7));  // the last record read stays in the buffer
}

TEST_F(VolumeIndex, UpdateRightAfterKeyOrAddWritesWithoutReadingAgain) {
  const auto original = bytes_of({volume_record(1, 0, 2), volume_record(2, 1), volume_record(3)});
  store(kVolumeIndexName, original);
  VOLINDX record;
  record.volser = 2;
  int32_t number = 0;
  ASSERT_EQ(call('K', number, record), 0);
  // From here a read would end the program, so the updates can succeed only by writing at the
  // place remembered from the search or the add.
  fail_reads();
  record.status = 0;
  ASSERT_EQ(call('U', number, record), 0);
  EXPECT_EQ(number, 2);
  auto freed = volume_record(2, 1);
  freed.status = 0;
  auto added = volume_record(9, 3);
  ASSERT_EQ(call('A', number, added), 0);
  added.next = 10;
  ASSERT_EQ(call('U', number, added), 0);
  // The key search below has to read the file again.
  dos.clear_faults();
  EXPECT_EQ(contents(kVolumeIndexName),
            bytes_of({volume_record(1, 0, 2), freed, volume_record(3), added}));

  VOLINDX found;
  found.volser = 9;
  ASSERT_EQ(call('K', number, found), 0);  // a key search after an add finds the new record
  EXPECT_EQ(number, 4);
  EXPECT_EQ(found, added);
}

TEST_F(VolumeIndex, UpdateOfAnotherVolumeSearchesFromTheStart) {
  store(kVolumeIndexName, bytes_of({volume_record(1), volume_record(2), volume_record(3)}));
  VOLINDX record;
  int32_t number = 0;
  call('G', number, record);  // volume 1 read last
  // Volume 1 was read last, so an update that trusted the remembered place would overwrite it with
  // volume 3.
  auto changed = volume_record(3, 2);
  ASSERT_EQ(call('U', number, changed), 0);
  EXPECT_EQ(number, 3);
  auto unknown = volume_record(8);
  EXPECT_EQ(call('U', number, unknown), -1);
  // Unlike a failed 'K', a failed update leaves the caller's record as it was.
  EXPECT_EQ(unknown, volume_record(8));
  EXPECT_EQ(contents(kVolumeIndexName), bytes_of({volume_record(1), volume_record(2), changed}));
}

TEST_F(VolumeIndex, BrokenFilesEndTheProgram) {
  const auto two = bytes_of({volume_record(1), volume_record(2)});
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  };
  for (const auto& c : {
           // Five extra bytes are a whole length word and 3 of the 12 bytes it promises; one extra
           // byte is half a length word. The third case has all 13 bytes its word claims, so only
           // the length itself is wrong, at offset 2 * 14 = 28.
           Case{"length not a multiple of 14", two + two.substr(0, 5),
                "RVR-Incorrect length, expected 12, received 3"},
           Case{"cut in a length word", two + two.substr(0, 1),
                "RVR-Incorrect length, expected 2, received 1"},
           Case{"length word other than 12", two + std::string("\x0D\x00", 2) + two.substr(2, 13),
                "Damaged volume index V:\\VLXVOLIX.DAT: record length 13 at offset 28"},
       }) {
    SCOPED_TRACE(c.what);
    store(kVolumeIndexName, c.bytes);
    // The remembered place belongs to the previous case's file.
    program.indexes = {};
    VOLINDX record;
    // Record 2 is intact and must still be read; the damage behind it counts only when the next
    // call reaches it.
    int32_t number = 1;
    EXPECT_EQ(call('G', number, record), 0);
    EXPECT_EQ(ends([&] {
                number = 2;
                call('G', number, record);
              }),
              8);
    EXPECT_EQ(messages(), std::vector<std::string>{c.message});  // shown alone
  }
}

TEST_F(VolumeIndex, DosErrorsAreShownWithTheirExplanation) {
  store(kVolumeIndexName, bytes_of({volume_record(1)}));
  make_read_only(program.files.volume_index, kVolumeIndexName);
  keys.when("IOMV-Error 5 writing vol index file...", {13});
  keys.when("DOS Explanation of error 5 is: ", {13});
  auto record = volume_record(2);
  int32_t number = 0;
  EXPECT_EQ(ends([&] { call('A', number, record); }), 8);
  EXPECT_EQ(keys.keys_left(), 0u);
  ASSERT_EQ(messages().size(), 2u);
  EXPECT_EQ(messages()[0], "IOMV-Error 5 writing vol index file...");
  // Only the beginning is compared, as the explanation's wording follows it.
  EXPECT_EQ(messages()[1].rfind("DOS Explanation of error 5 is: ", 0), 0u);

  // With fresh state and a closed handle the first step to fail is the seek, and its message comes
  // before the explanation.
  program.indexes = {};
  program.files.volume_index = kClosed;
  EXPECT_EQ(ends([&] { call('F', number, record); }), 8);
  EXPECT_EQ(messages().front(), "IOMV-seek error on VOLHAND");
  EXPECT_EQ(messages().size(), 2u);
}

}  // namespace
}  // namespace velm::store
