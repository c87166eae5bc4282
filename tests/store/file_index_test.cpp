/*
 * Runs IOMF against a real file index of variable-length records and checks both what it returns
 * and the exact bytes left on disk. The mode letter picks the work: 'F' reads the first record,
 * 'G' the one after a given number, 'A' appends, 'U' rewrites in place and 'D' sets the delete
 * flag. IOMF keeps its reading position in program.indexes between calls, so a test that puts a
 * new file in place for another case clears that state first. Damage and failed file operations
 * end the program with code 8, while a missing record or one that is too long only gives -1.
 */
#include <gtest/gtest.h>

#include <map>

#include "store/file_index.hpp"
#include "store/index_fixture.hpp"

namespace velm::store {
namespace {

struct FileIndex : IndexFixture {
  // Three records of 86, 84 and 88 bytes.
  std::vector<FILEINDX> three = {file_record("A.TXT"), file_record("BB.TXT", "C:\\", "two"),
                                 file_record("CCC.TXT", "C:\\LONGER\\")};
  // The whole file as it should be on disk: the records begin at 0, 86 and 170, and the file ends
  // at 258.
  std::string three_bytes = as_text(encode(three[0])) + as_text(encode(three[1])) + as_text(encode(three[2]));

  // IOMF changes both `number` and `record`, so callers pass variables they can spare.
  int call(char mode, int32_t& number, FILEINDX& record) { return IOMF(program, mode, number, record); }
  // 'G' with n; answers the number returned (-1 at the end).
  int32_t get(int32_t n, FILEINDX& record) {
    // 'G' answers with the record after the one named, so get(0) reads record 1 and get(2) reads
    // record 3. The copy takes the number that IOMF writes back.
    int32_t number = n;
    return call('G', number, record) == 0 ? number : -1;
  }
};

TEST_F(FileIndex, EmptyIndexHasNoFirstRecord) {
  FILEINDX record;
  int32_t number = 0;
  EXPECT_EQ(call('F', number, record), -1);
  EXPECT_EQ(get(0, record), -1);
}

TEST_F(FileIndex, AddedRecordsAreReadInOrderAndEarlierOnesFromTheStart) {
  int32_t ignored = 0;
  // A copy of each record goes in, since IOMF may write to it and `three` is what the results are
  // compared with.
  for (auto record : three) ASSERT_EQ(call('A', ignored, record), 0);
  EXPECT_EQ(contents(kFileIndexName), three_bytes);

  FILEINDX record;
  for (int32_t n = 0; n < 3; ++n) {
    ASSERT_EQ(get(n, record), n + 1);
    EXPECT_EQ(record, three[n]);
  }
  EXPECT_EQ(get(3, record), -1);
  // Having met the end does not stick: asking from 0 starts again at the first record.
  EXPECT_EQ(get(0, record), 1);
  EXPECT_EQ(record, three[0]);
  EXPECT_EQ(get(2, record), 3);
  EXPECT_EQ(get(1, record), 2);  // below the record read last
  EXPECT_EQ(record, three[1]);
  // 'F' pays no heed to the number handed in and sets it to 1.
  int32_t number = 99;
  EXPECT_EQ(call('F', number, record), 0);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(record, three[0]);
}

TEST_F(FileIndex, ReadingOnAndUpdatingInOrderNeverGoBackToTheStart) {
  store(kFileIndexName, three_bytes);
  FILEINDX record;
  ASSERT_EQ(get(0, record), 1);
  // Spoil record 1: going back to it now would end the program.
  auto spoilt = contents(kFileIndexName);
  // The length word becomes 65535, far above the 576 bytes a record body may have, so reading it
  // would be taken for damage.
  spoilt[0] = spoilt[1] = '\xFF';
  store(kFileIndexName, spoilt);

  ASSERT_EQ(get(1, record), 2);
  // A date of the same size leaves the record's length alone, which an update requires.
  record.expdt = 0x2222;
  int32_t number = 2;
  ASSERT_EQ(call('U', number, record), 0);
  EXPECT_EQ(number, 2);
  record = three[2];
  record.expdt = 0x3333;
  number = 3;
  ASSERT_EQ(call('U', number, record), 0);  // reads on from record 2
  EXPECT_EQ(get(3, record), -1);

  auto second = three[1], third = three[2];
  second.expdt = 0x2222;
  third.expdt = 0x3333;
  // The first 86 bytes are still the spoilt ones: neither update touched record 1.
  EXPECT_EQ(contents(kFileIndexName),
            spoilt.substr(0, 86) + as_text(encode(second)) + as_text(encode(third)));
}

// Records read in order cost their two reads and no seek or tell; an
// update between them makes the next read find its place again.
TEST_F(FileIndex, ReadingInOrderAsksNoPositions) {
  store(kFileIndexName, three_bytes);
  std::map<platform::Op, int> ops;
  dos.set_operation_observer([&](int, platform::Op op) { ++ops[op]; });
  FILEINDX record;
  for (int32_t n = 0; n < 3; ++n) ASSERT_EQ(get(n, record), n + 1);
  EXPECT_EQ(get(3, record), -1);
  // Two reads for each of the three records, length word and body, and a seventh that meets the
  // end. The one seek is the rewind for get(0).
  EXPECT_EQ(ops, (std::map<platform::Op, int>{{platform::Op::seek, 1}, {platform::Op::read, 7}}));

  ops.clear();
  ASSERT_EQ(get(0, record), 1);
  int32_t number = 1;
  record.expdt = 0x1111;
  ASSERT_EQ(call('U', number, record), 0);
  ASSERT_EQ(get(1, record), 2);
  EXPECT_EQ(record, three[1]);
  ASSERT_EQ(get(2, record), 3);
  EXPECT_EQ(record, three[2]);
  EXPECT_EQ(ops[platform::Op::seek], 3);  // the rewind, the update, the read after it
  // The observer counts into the local `ops`, so it is taken off once the counting is over.
  dos.set_operation_observer({});
  auto first = three[0];
  first.expdt = 0x1111;
  EXPECT_EQ(contents(kFileIndexName), as_text(encode(first)) + three_bytes.substr(86));
}

TEST_F(FileIndex, DeleteMarksExactlyTheFlagByteOfItsRecord) {
  struct Case {
    const char* what;
    int32_t read_first;  // records read with 'G' before, from 0
    int32_t deleted;
    std::size_t start;  // where the deleted record begins
  };
  // With nothing read the record has to be found from the start; otherwise the position already
  // lies behind the record to delete, or right at its beginning.
  for (auto c : {Case{"record 2 of 3", 0, 2, 86}, Case{"the record just read", 1, 1, 0},
                 Case{"the record after the one read", 1, 2, 86}}) {
    SCOPED_TRACE(c.what);
    store(kFileIndexName, three_bytes);
    // Each case gets a fresh file, and the position kept from the last one would not fit it.
    program.indexes.iomf = {};
    FILEINDX record;
    for (int32_t n = 0; n < c.read_first; ++n) get(n, record);
    record = three[c.deleted - 1];
    int32_t number = c.deleted;
    ASSERT_EQ(call('D', number, record), 0);
    EXPECT_EQ(number, c.deleted);
    auto marked = three[c.deleted - 1];
    marked.recflag = 'D';
    EXPECT_EQ(record, marked);
    auto expected = three_bytes;
    // Comparing the whole file with one byte changed shows that nothing around the flag was
    // written.
    expected[c.start + kFileIndexRecflagOffset] = 'D';
    EXPECT_EQ(contents(kFileIndexName), expected);
  }
}

TEST_F(FileIndex, DeleteAfterUpdateKeepsTheUpdate) {
  store(kFileIndexName, three_bytes);
  FILEINDX record;
  get(0, record);
  get(1, record);
  record.expdt = 0x1234;
  int32_t number = 2;
  ASSERT_EQ(call('U', number, record), 0);
  // The delete follows an update of the same record and must find its start again at 86; a wrong
  // place would spoil the new date or the next record.
  ASSERT_EQ(call('D', number, record), 0);
  auto expected = three[1];
  expected.expdt = 0x1234;
  expected.recflag = 'D';
  EXPECT_EQ(record, expected);
  EXPECT_EQ(contents(kFileIndexName).substr(86, 84), as_text(encode(expected)));
}

TEST_F(FileIndex, UpdateWithAnotherLengthEndsTheProgramWithTheSizeMessage) {
  struct Case {
    const char* what;
    bool read_first;
    int32_t number;
    const char* name;
    const char* directory;
    const char* description;
    const char* where;
  };
  for (auto c :
       {Case{"one longer", true, 2, "BB.TXT", "C:\\", "twoX", "upos = 170 lastrpos = 86 rnbr = 2"},
        Case{"one shorter", false, 3, "X.TXT", "C:\\LONGE\\", "", "upos = 258 lastrpos = 170 rnbr = 3"}}) {
    SCOPED_TRACE(c.what);
    store(kFileIndexName, three_bytes);
    program.indexes = {};
    FILEINDX record;
    // The first case updates a record just read, the second one that IOMF must find by itself.
    if (c.read_first) get(1, record);
    record = three[c.number - 1];
    set_fixed_text(record.filename, c.name);
    record.directory = c.directory;
    record.description = c.description;
    int32_t number = c.number;
    EXPECT_EQ(ends([&] { call('U', number, record); }), 8);
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"IOMF-not allowed to change file index record size",
                                        std::string(c.name) + " " + fixed_text(three[c.number - 1].filename),
                                        c.where}));
    EXPECT_EQ(contents(kFileIndexName), three_bytes);
  }
}

TEST_F(FileIndex, UpdateOfNoRecordWritesNothing) {
  store(kFileIndexName, three_bytes);
  FILEINDX record;
  get(0, record);
  // Below the first record and one past the last of three: no such record is an ordinary answer,
  // not a reason to end the program.
  for (int32_t n : {0, -1, 4}) {
    int32_t number = n;
    EXPECT_EQ(call('U', number, record), -1) << n;
    EXPECT_EQ(call('D', number, record), -1) << n;
  }
  EXPECT_EQ(contents(kFileIndexName), three_bytes);
}

TEST_F(FileIndex, BrokenFilesEndTheProgram) {
  auto long_record = file_record("LONG.TXT");
  // A body without description has 84 bytes here, so 492 more make 576.
  long_record.description.assign(576 - 84, 'd');  // L = 576: the most the buffer holds
  auto longest = as_text(encode(long_record));
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;  // empty: every record reads
  };
  // Cut at 87, one byte of record 2's length word is left. Cut at 126, 40 of its 84 bytes are
  // left, so 38 of 82 after the word. The last case has the word 0x0241, which is 577, and really
  // holds 577 bytes, so it is refused for its length and not for missing data.
  for (const auto& c : {
           Case{"cut in a length word", three_bytes.substr(0, 87),
                "RFR-Incorrect length, expected 2, received 1"},
           Case{"cut in a body", three_bytes.substr(0, 86 + 40),
                "RFR-Incorrect length, expected 82, received 38"},
           Case{"longest record", three_bytes.substr(0, 86) + longest, ""},
           Case{"length word above the buffer",
                three_bytes.substr(0, 86) + "\x41\x02" + longest.substr(2) + "x",
                "Damaged file index V:\\VLXFILIX.DAT: record length 577 at offset 86"},
       }) {
    SCOPED_TRACE(c.what);
    store(kFileIndexName, c.bytes);
    program.indexes = {};
    FILEINDX record;
    // Record 1 is whole in each case, so the trouble shows only when record 2 is read.
    ASSERT_EQ(get(0, record), 1);
    if (c.message.empty()) {
      EXPECT_EQ(get(1, record), 2);
      EXPECT_EQ(record, long_record);
      EXPECT_EQ(get(2, record), -1);
      continue;
    }
    EXPECT_EQ(ends([&] { get(1, record); }), 8);
    EXPECT_EQ(messages(), std::vector<std::string>{c.message});
  }
}

TEST_F(FileIndex, FailingCallsEndTheProgram) {
  store(kFileIndexName, three_bytes);
  // Reading still works on this handle, so it is the write itself that fails, with DOS error 5,
  // access denied.
  make_read_only(program.files.file_index, kFileIndexName);
  FILEINDX record = file_record("NEW.TXT");
  int32_t number = 0;
  EXPECT_EQ(ends([&] { call('A', number, record); }), 8);
  EXPECT_EQ(messages().back(), "IOMF-Error 5 writing file index file...");

  get(0, record);
  number = 1;
  EXPECT_EQ(ends([&] { call('U', number, record); }), 8);
  EXPECT_EQ(messages().back(), "IOMF-Error 5 updating file index file...");
  EXPECT_EQ(contents(kFileIndexName), three_bytes);

  program.indexes = {};
  // On a closed handle the rewind for get(0) already fails, before anything is read.
  program.files.file_index = kClosed;
  EXPECT_EQ(ends([&] { get(0, record); }), 8);
  EXPECT_EQ(messages(), (std::vector<std::string>{"err seeking", "IOMF-seek error on FILHAND"}));
}

TEST_F(FileIndex, RecordsTheReaderWouldRefuseAreNeverWritten) {
  FILEINDX first = three[0];
  int32_t number = 0;
  ASSERT_EQ(call('A', number, first), 0);
  // The description alone has the 576 bytes allowed for a body. With 3 for the directory and 76
  // for the other fields the body comes to 655, the number in the message.
  FILEINDX huge = file_record("HUGE.TXT", "C:\\", std::string(kFileIndexMaxBody, 'd').c_str());
  const std::string before = contents("VLXFILIX.DAT");
  keys.always("is too long for the file index", {13});
  EXPECT_EQ(call('A', number, huge), -1);
  number = 1;
  // The length limit is checked before the rule that an update keeps the record's size, so this
  // gives -1 and does not end the program.
  EXPECT_EQ(call('U', number, huge), -1);
  EXPECT_EQ(contents("VLXFILIX.DAT"), before);
  EXPECT_EQ(messages().back(), "IOMF-Record of 655 bytes is too long for the file index");
}

}  // namespace
}  // namespace velm::store
