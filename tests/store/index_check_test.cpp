// An index file never keeps a record cut short: an append that does not fit
// takes itself back, the set-up drops what a stopped process left at the
// end, and the archive run's last check reads its records back before any
// original goes.

#include "store/index_check.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "frame/exit.hpp"
#include "platform/program_end.hpp"
#include "store/data_files.hpp"
#include "store/index_fixture.hpp"
#include "support/stopped_run.hpp"

namespace velm::store {
namespace {

// Drives are numbered from 0 for A, so V is 21.
constexpr int kDataDrive = 'V' - 'A';

// Free space on the data drive in 512-byte clusters, as a full disk leaves it.
void limit_data_drive(platform::Dos& dos, uint64_t capacity) {
  // The drive must already exist, as the pointer is used at once. The restart further down passes
  // a capacity of 0 to take the limit away.
  platform::DriveSpec* drive = dos.drives().find(kDataDrive);
  drive->capacity = capacity;
  drive->cluster_size = 512;
}

std::string stored(const std::vector<FILEINDX>& records) {
  std::string bytes;
  for (const auto& r : records) bytes += as_text(encode(r));
  return bytes;
}

// Volumes are numbered from 1. Each record takes 14 bytes, a 2-byte length word and a 12-byte
// body, so three of them end at offset 42.
std::string stored_volumes(int count) {
  std::string bytes;
  for (int v = 1; v <= count; ++v) {
    const auto record = encode(volume_record(uint16_t(v)));
    bytes.append(record.begin(), record.end());
  }
  return bytes;
}

struct Append : IndexFixture {
  int appended(const std::function<void()>& append) { return ends(append); }
};

// The starting contents fit in 512 bytes and the next record does not: 86 + 536 bytes for files,
// 36 x 14 = 504 and then 518 for volumes, 36 + 536 for groups. IOMF, IOMV and IOMG must each end
// the program with code 8 and put the file back byte for byte.
TEST_F(Append, ThatDoesNotFitLeavesTheIndexAsItWas) {
  // Each index holds a little, and the next record runs past one cluster.
  const FILEINDX big_file = file_record("BIG.TXT", "C:\\DATA\\", std::string(450, 'd').c_str());
  const GroupRecord big_group = group_record("BIG", std::string(500, 'g').c_str());
  struct Case {
    const char* name;
    std::string before;
    std::function<void(Program&)> append;
    const char* message;
  };
  const Case cases[] = {
      {kFileIndexName, stored({file_record("A.TXT")}),
       [&](Program& p) {
         FILEINDX r = big_file;
         int32_t n = 0;
         (void)IOMF(p, 'A', n, r);
       },
       "IOMF-Disk Full.  Unable to write file index record"},
      {kVolumeIndexName, stored_volumes(36),
       [](Program& p) {
         VOLINDX r = volume_record(37);
         int32_t n = 0;
         (void)IOMV(p, 'A', n, r);
       },
       "IOMV-Disk Full.  Unable to write vol index record"},
      {kGroupIndexName, as_text(encode(group_record("SMALL"))),
       [&](Program& p) {
         GroupRecord r = big_group;
         int32_t id = 0;
         (void)IOMG(p, 'A', id, r);
       },
       "IOMG-Disk Full.  Unable to write group index record"},
  };
  limit_data_drive(dos, 512);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store(c.name, c.before);
    // This drops what was read for the previous case, and its messages too, so that
    // messages().back() belongs to this append.
    program.indexes = {};
    EXPECT_EQ(appended([&] { c.append(program); }), 8);
    EXPECT_EQ(messages().back(), c.message);
    EXPECT_EQ(contents(c.name), c.before);
    // The three indexes share the one limited drive, so bytes left in this file would count
    // against the next case.
    store(c.name, "");  // room for the next case
  }
}

// Appends one after another write a record each and seek only before the
// first; after a read has moved the handle the next one finds the end
// again, and one that then does not fit is cut back all the same.
TEST_F(Append, InARowSeekOnlyBeforeTheFirst) {
  const std::vector<FILEINDX> records = {file_record("A.TXT"), file_record("BB.TXT"), file_record("CCC.TXT")};
  program.indexes = {};
  int seeks = 0, writes = 0;
  dos.set_operation_observer([&](int, platform::Op op) {
    seeks += op == platform::Op::seek;
    writes += op == platform::Op::write;
  });
  int32_t n = 0;
  for (FILEINDX r : records) ASSERT_EQ(IOMF(program, 'A', n, r), 0);
  EXPECT_EQ(seeks, 1);
  EXPECT_EQ(writes, 3);
  dos.set_operation_observer({});

  FILEINDX read;
  n = 1;
  ASSERT_EQ(IOMF(program, 'G', n, read), 0);
  EXPECT_EQ(read, records[1]);
  FILEINDX fourth = file_record("DDDD.TXT");
  ASSERT_EQ(IOMF(program, 'A', n, fourth), 0);
  const std::string whole = stored({records[0], records[1], records[2], fourth});
  EXPECT_EQ(contents(kFileIndexName), whole);

  limit_data_drive(dos, 512);
  FILEINDX big = file_record("BIG.TXT", "C:\\DATA\\", std::string(450, 'd').c_str());
  EXPECT_EQ(appended([&] { (void)IOMF(program, 'A', n, big); }), 8);
  EXPECT_EQ(messages().back(), "IOMF-Disk Full.  Unable to write file index record");
  EXPECT_EQ(contents(kFileIndexName), whole);
}

// The data files opened as the program opens them, with every message
// answered.
struct SetUp : ::testing::Test, testing::ProgramFixture {
  SetUp() {
    program.frame.program_directory = "V:";
    keys.always("", {13});
  }
  void put(const char* name, const std::string& bytes) { testing::write_file(data_dir() / name, bytes); }
  std::string contents(const char* name) const { return testing::read_file(data_dir() / name); }
  // The indexes are reset before the files are opened, so the messages found afterwards come from
  // this opening. Files that are still open must be closed first with close_data_files.
  int open() {
    program.indexes = {};
    return open_data_files(program, "V:\\VELM.EXE");
  }
  std::vector<FILEINDX> every_file_record() {
    std::vector<FILEINDX> records;
    FILEINDX r;
    int32_t n = 0;
    // 'F' starts at the first record and 'G' goes on from n. A nonzero answer is the normal end; a
    // damaged record does not end the loop but the program.
    for (int found = IOMF(program, 'F', n, r); found == 0; found = IOMF(program, 'G', n, r))
      records.push_back(r);
    return records;
  }
};

// The three lengths differ, 86, 84 and 88 bytes, so offsets can be right only if each record's own
// length word is followed.
const std::vector<FILEINDX> kThree = {file_record("A.TXT"), file_record("BB.TXT", "C:\\", "two"),
                                      file_record("CCC.TXT", "C:\\LONGER\\")};

// A template because the encoders do not all give the same container. The count must not exceed
// the size of the record.
template <class Bytes>
std::string first_bytes(const Bytes& record, std::size_t count) {
  return std::string(record.begin(), record.begin() + std::ptrdiff_t(count));
}

// The cuts fall at different depths: half a length word, a length word alone, inside the fixed
// fields, a first record with nothing before it, and one byte short of a whole volume record. The
// file must shrink to the last whole record, with exactly one message giving the bytes dropped and
// the offset.
TEST_F(SetUp, DropsARecordCutShortAtTheEndOfEachIndex) {
  const std::string files = stored(kThree);  // 86 + 84 + 88 bytes
  const std::string volumes = stored_volumes(3);
  const std::string groups =
      as_text(encode(group_record("ONE", "first"))) + as_text(encode(group_record("TWO")));
  struct Case {
    const char* name;
    std::string whole;
    std::string cut;  // what is left of the record after them
    const char* message;
  };
  const Case cases[] = {
      {kFileIndexName, files, "\x56",
       "Cut record in file index V:\\VLXFILIX.DAT: 1 bytes dropped at offset 258"},
      {kFileIndexName, files, first_bytes(encode(kThree[1]), 2),
       "Cut record in file index V:\\VLXFILIX.DAT: 2 bytes dropped at offset 258"},
      {kFileIndexName, files, first_bytes(encode(kThree[0]), 40),
       "Cut record in file index V:\\VLXFILIX.DAT: 40 bytes dropped at offset 258"},
      {kFileIndexName, "", first_bytes(encode(kThree[0]), 17),
       "Cut record in file index V:\\VLXFILIX.DAT: 17 bytes dropped at offset 0"},
      {kVolumeIndexName, volumes, first_bytes(encode(volume_record(4)), 13),
       "Cut record in volume index V:\\VLXVOLIX.DAT: 13 bytes dropped at offset 42"},
      {kGroupIndexName, groups, first_bytes(encode(group_record("THREE")), 20),
       "Cut record in group index V:\\VLXGRPIX.DAT: 20 bytes dropped at offset 77"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ASSERT_EQ(close_data_files(program), 0);
    // The other two indexes are emptied so that they add no message of their own.
    for (const char* name : {kFileIndexName, kVolumeIndexName, kGroupIndexName}) put(name, "");
    put(c.name, c.whole + c.cut);
    program.indexes.messages.clear();
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(contents(c.name), c.whole);
    EXPECT_EQ(program.indexes.messages, std::vector<std::string>{c.message});
  }
  // The log is still there after the later openings, so the line for the 40-byte cut can be looked
  // up once the loop is done.
  const std::string log = contents("VELMORIX.LOG");
  EXPECT_NE(log.find("  INDEX:CUT V:\\VLXFILIX.DAT DROPPED:40 AT:258\n"), std::string::npos) << log;
  // What is left reads to its end, and the next record goes after it.
  ASSERT_EQ(close_data_files(program), 0);
  put(kFileIndexName, files + first_bytes(encode(kThree[0]), 40));
  ASSERT_EQ(open(), 0);
  FILEINDX added = file_record("NEW.TXT");
  int32_t number = 0;
  ASSERT_EQ(IOMF(program, 'A', number, added), 0);
  std::vector<FILEINDX> expected = kThree;
  // The record is copied after the append, so whatever IOMF set in it is expected back as well.
  expected.push_back(added);
  EXPECT_EQ(every_file_record(), expected);
}

TEST_F(SetUp, LeavesAWholeOrDamagedIndexAsItIs) {
  const std::string files = stored(kThree);
  // A length word past the buffer with more after it: not a cut append.
  const std::string damaged = files.substr(0, 86) + "\x6f\x18" + files.substr(88);
  for (const std::string& bytes : {files, damaged}) {
    ASSERT_EQ(close_data_files(program), 0);
    put(kFileIndexName, bytes);
    program.indexes.messages.clear();
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(contents(kFileIndexName), bytes);
    EXPECT_TRUE(program.indexes.messages.empty());
  }
  // The damaged bytes came last in the loop, so they are what is open now. Opening accepted them
  // without a word; reading the second record is what ends the program.
  EXPECT_EQ(exit_code_of([&] { every_file_record(); }), 8);
  EXPECT_EQ(program.indexes.messages.back(),
            "Damaged file index V:\\VLXFILIX.DAT: record length 6255 at offset 86");
}

TEST_F(SetUp, RunRecordsMustReadBackWholeBeforeAnyOriginalGoes) {
  const std::string files = stored(kThree);
  FILEINDX unterminated_record = file_record("ODD.TXT");
  std::string unterminated = as_text(encode(unterminated_record));
  // The length word still fits, but the last string now reads as "x" without its terminator.
  // Encoding the decoded record again would make it one byte longer, which is how it differs from
  // what was written.
  unterminated.back() = 'x';  // the last string runs to the end of the record
  struct Case {
    const char* what;
    const char* name;
    std::string bytes;
    // The number of file records the run claims to have added. They are the last ones in the file:
    // 4 claimed out of 3 fails, and an odd record fails with 1 claimed when it is last, but passes
    // with 3 claimed when it stands before those three.
    int32_t added;
    int result;
  };
  const Case cases[] = {
      {"the run's records whole", kFileIndexName, files, 2, 0},
      {"nothing added to an empty index", kFileIndexName, "", 0, 0},
      {"fewer records than the run added", kFileIndexName, files, 4, 8},
      {"a record cut short", kFileIndexName, files + first_bytes(encode(kThree[0]), 30), 3, 8},
      {"a length word out of bounds", kFileIndexName, files.substr(0, 86) + "\xff\xff" + files.substr(88), 1,
       8},
      {"a run record not as it was written", kFileIndexName, files + unterminated, 1, 8},
      {"an older record not as it was written", kFileIndexName, unterminated + files, 3, 0},
      {"a damaged volume index", kVolumeIndexName, stored_volumes(2) + "\x0d\x00" + std::string(13, 'v'), 0,
       8},
      {"a group index cut short", kGroupIndexName, first_bytes(encode(group_record("G")), 9), 0, 8},
  };
  ASSERT_EQ(open(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {kFileIndexName, kVolumeIndexName, kGroupIndexName}) put(name, "");
    put(c.name, c.bytes);
    // The volume and group indexes are checked even when no file record was added, as the last two
    // cases show.
    EXPECT_EQ(check_indexes_before_deletes(program, c.added), c.result);
    EXPECT_EQ(contents(c.name), c.bytes) << "the check writes nothing";
  }
  // Messages pile up over the cases, so this one belongs to the group index, which must stay the
  // last case.
  EXPECT_EQ(program.indexes.messages.back(),
            "The group index V:\\VLXGRPIX.DAT does not read back whole: nothing deleted");
}

// A process that stops dead at any file operation on the data drive while
// appending to a file index that fills the drive leaves records that are
// there whole or not there, and nothing that the next start refuses.
struct AppendsInterrupted : ::testing::Test {
  // Each record takes 117 bytes, 86 as for an empty description and 31 more, as long as the number
  // in the name has one digit. The number lets the reader tell which record came back.
  static FILEINDX record(int i) {
    FILEINDX r = file_record(("F" + std::to_string(i) + ".TXT").c_str(), "C:\\DATA\\",
                             "thirty-one bytes of description");
    return r;
  }
  // Must be more than fit on the drive: 1024 bytes hold 8 records, 936 bytes, and the ninth fails
  // part way.
  static constexpr int kRecords = 12;

  // Appends until the drive is full and IOMF ends the program.
  static void append_all(IndexFixture& set) {
    limit_data_drive(set.dos, 1024);
    // A full drive shows up as ProgramEnd thrown out of IOMF. It is swallowed because the state of
    // the file afterwards is what matters.
    try {
      for (int i = 0; i < kRecords; ++i) {
        FILEINDX r = record(i);
        int32_t n = 0;
        (void)IOMF(set.program, 'A', n, r);
      }
    } catch (const ProgramEnd&) {
    } catch (const kit::NoMoreKeys&) {}
  }

  // A trial run that counts the operations on the data drive. The observer is set after World has
  // opened its files, just as in the child process, so the numbers mean the same operations in
  // both.
  static int operations_of_the_appends() {
    World set;
    set.keys.always("", {13});
    int count = 0;
    set.dos.set_operation_observer([&](int drive, platform::Op) { count += drive == kDataDrive; });
    append_all(set);
    return count;
  }

  // The next start: the data files opened afresh on a drive with room.
  static void expect_whole_records(IndexFixture& set, int k) {
    limit_data_drive(set.dos, 0);
    set.program.indexes = {};
    set.program.frame.program_directory = "V:";
    set.keys.always("", {13});
    // World's constructor left the three files open. They are closed and marked so before
    // open_data_files opens them itself.
    for (int* handle :
         {&set.program.files.file_index, &set.program.files.volume_index, &set.program.files.group_index}) {
      (void)set.dos.close(platform::Handle(*handle));
      *handle = kClosed;
    }
    std::vector<FILEINDX> read;
    try {
      ASSERT_EQ(open_data_files(set.program, "V:\\VELM.EXE"), 0) << k;
      FILEINDX r;
      int32_t n = 0;
      for (int found = IOMF(set.program, 'F', n, r); found == 0; found = IOMF(set.program, 'G', n, r))
        read.push_back(r);
    } catch (const ProgramEnd&) {
      // A record the reader refuses ends the program by an exception, which is turned into a test
      // failure naming the operation.
      ADD_FAILURE() << "operation " << k << ": " << set.program.indexes.messages.back();
      return;
    }
    ASSERT_LE(read.size(), std::size_t{kRecords}) << k;
    std::string expected;
    // How many records survive depends on k, so the count is not fixed. They must be the first
    // ones in order, and the file must hold their bytes and nothing after them.
    for (std::size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(read[i], record(int(i))) << "operation " << k;
      expected += as_text(encode(record(int(i))));
    }
    EXPECT_EQ(set.contents(kFileIndexName), expected) << "operation " << k;
  }

  // A fixture can be created by hand only if it defines TestBody, which is pure virtual in
  // ::testing::Test.
  struct World final : IndexFixture {
    void TestBody() override {}
  };
};

TEST_F(AppendsInterrupted, ProcessEndingAtEveryOperation) {
  const int size = int(encode(record(0)).size());
  ASSERT_NE(1024 % size, 0) << "the drive must fill inside a record";
  ASSERT_LT(1024 / size, kRecords);
  const int operations = operations_of_the_appends();
  for (int k = 0; k <= operations; ++k) {
    World set;
    ASSERT_TRUE(testing::run_stopped_at(set.dos, kDataDrive, k,
                                        [&] {
                                          set.keys.always("", {13});
                                          append_all(set);
                                        }))
        << "operation " << k;
    expect_whole_records(set, k);
  }
}

}  // namespace
}  // namespace velm::store
