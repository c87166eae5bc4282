/*
 * Drives IOMG, which keeps group records in one file and finds them by id, not by position. 'A'
 * gives out the next id, 'G' reads the next group after an id, 'U' rewrites in place, and 'D' sets
 * a flag while the record stays in the file, where 'F' and 'G' pass over it. What IOMG remembers
 * between calls is in program.indexes.iomg; clearing it stands for a new start of the program. As
 * with the file index, -1 means nothing was found or the record was refused, and a broken file
 * ends the program with 8.
 */
#include <gtest/gtest.h>

#include "store/group_index.hpp"
#include "store/index_fixture.hpp"

namespace velm::store {
namespace {

struct GroupIndex : IndexFixture {
  int call(char mode, int32_t& id, GroupRecord& record) { return IOMG(program, mode, id, record); }

  // The new id comes back in the record's groupid, which is what the tests use. The check is an
  // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
  int32_t add(const char* name, const char* description = "") {
    auto record = group_record(name, description);
    int32_t id = 0;
    EXPECT_EQ(call('A', id, record), 0);
    return record.groupid;
  }
  // The blank name shows that a group is deleted by its id, whatever else the record holds.
  void remove(int32_t id) {
    GroupRecord record = group_record("");
    record.groupid = id;
    EXPECT_EQ(call('D', id, record), 0);
  }
  // The ids that 'G' lists from 0.
  std::vector<int32_t> listed() {
    std::vector<int32_t> ids;
    GroupRecord record;
    // `id` is both the place to go on from and the answer, so the loop moves itself forward until
    // -1.
    for (int32_t id = 0; call('G', id, record) == 0;) ids.push_back(id);
    return ids;
  }
  // A run of the program that starts now: IOMG knows nothing yet.
  void new_run() { program.indexes.iomg = {}; }
};

TEST_F(GroupIndex, EmptyIndexListsNothingAndTheFirstGroupGetsIdOne) {
  EXPECT_EQ(listed(), std::vector<int32_t>{});
  EXPECT_EQ(add("TAX 1993", "Returns"), 1);
  EXPECT_EQ(contents(kGroupIndexName), as_text(encode([] {
              auto r = group_record("TAX 1993", "Returns");
              r.groupid = 1;
              return r;
            }())));
}

TEST_F(GroupIndex, DeletedGroupsAreSkipped) {
  add("ONE");
  add("TWO");
  add("THREE", "third");
  remove(2);
  EXPECT_EQ(listed(), (std::vector<int32_t>{1, 3}));
  GroupRecord record;
  // 'F' must replace this 99 with the id of the first group that is not deleted.
  int32_t id = 99;
  ASSERT_EQ(call('F', id, record), 0);
  EXPECT_EQ(id, 1);
  id = 1;
  ASSERT_EQ(call('G', id, record), 0);
  EXPECT_EQ(id, 3);
  EXPECT_EQ(fixed_text(record.name), "THREE");
  EXPECT_EQ(record.description, "third");
}

// The next id has two sources: the count kept during a run, and after new_run the highest id in
// the file. Here the file then holds 1, 2 and 3, the last two deleted, so the next is 4.
TEST_F(GroupIndex, NextIdAfterADeletedHighestGroup) {
  add("ONE");
  add("TWO");
  remove(2);
  EXPECT_EQ(add("LATER"), 3);  // within the run the count goes on
  remove(3);
  new_run();
  // Deleted groups count too: their files keep the id, so it is never given again.
  EXPECT_EQ(add("NEXT RUN"), 4);
  EXPECT_EQ(add("AND ON"), 5);
  EXPECT_EQ(listed(), (std::vector<int32_t>{1, 4, 5}));
}

TEST_F(GroupIndex, DeleteMarksTheFlagByteAndLeavesTheMarkedRecord) {
  add("ONE");
  add("TWO", "second");
  const auto before = contents(kGroupIndexName);
  // The caller's name and text must not reach the file. 'D' changes the flag byte alone and hands
  // back the stored record, so the name reads TWO afterwards.
  GroupRecord record = group_record("OTHER", "abcdef");  // same length, other contents
  int32_t id = 2;
  record.groupid = 2;
  ASSERT_EQ(call('D', id, record), 0);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(fixed_text(record.name), "TWO");
  EXPECT_EQ(record.recflag, 'D');
  auto expected = before;
  // length() leaves out the length word, so adding 2 gives the start of the second record, 34 + 2
  // = 36; the flag's offset counts from there.
  expected[group_record("ONE").length() + 2 + kGroupRecflagOffset] = 'D';
  EXPECT_EQ(contents(kGroupIndexName), expected);

  // Absent and already deleted groups read to the end and write nothing.
  for (int32_t missing : {2, 7}) {
    record.groupid = missing;
    id = missing;
    EXPECT_EQ(call('D', id, record), -1) << missing;
  }
  EXPECT_EQ(contents(kGroupIndexName), expected);
}

TEST_F(GroupIndex, UpdateRewritesInPlaceOnlyWithTheSameLength) {
  add("ONE", "first");
  add("TWO", "second");
  GroupRecord record = group_record("TWO", "SECOND");
  record.groupid = 2;
  // 'U' takes the group from record.groupid and sets `id` from it, so starting at 0 does no harm.
  int32_t id = 0;
  ASSERT_EQ(call('U', id, record), 0);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(listed(), (std::vector<int32_t>{1, 2}));
  const auto after_update = contents(kGroupIndexName);
  EXPECT_NE(after_update.find("SECOND"), std::string::npos);

  // One character more than "SECOND" would run into whatever follows the record, so the call has
  // to end before it writes.
  record.description = "SECOND!";
  EXPECT_EQ(ends([&] { call('U', id, record); }), 8);
  EXPECT_EQ(messages(),
            std::vector<std::string>{"IOMG-not allowed to change group index record size"});
  EXPECT_EQ(contents(kGroupIndexName), after_update);
}

TEST_F(GroupIndex, ListingGoesOnCorrectlyAfterAnAdd) {
  add("ONE");
  add("TWO");
  GroupRecord record;
  int32_t id = 0;
  ASSERT_EQ(call('G', id, record), 0);
  // The add writes at the end of the file, so the next 'G' must find its way back to the place
  // after group 1 and not go on from there.
  add("THREE");
  ASSERT_EQ(call('G', id, record), 0);
  EXPECT_EQ(id, 2);
}

TEST_F(GroupIndex, BrokenFilesEndTheProgram) {
  add("ONE");
  const auto one = contents(kGroupIndexName);  // 36 bytes
  // The bytes 0x18 0x02 are 0x0218, or 536, and that many bytes do follow, so the record is
  // refused for its length and not as cut short.
  std::string damaged = one + std::string("\x18\x02", 2) + std::string(536, 'x');
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  };
  // The whole first record is read over to get past id 1, and the second one fails at offset 36.
  // Of its 20 bytes in the second case, 2 are the length word, which leaves 18 of 34.
  for (const auto& c : {
           Case{"cut in a length word", one + one.substr(0, 1),
                "RGR-Incorrect length, expected 2, received 1"},
           Case{"cut in a body", one + one.substr(0, 20),
                "RGR-Incorrect length, expected 34, received 18"},
           Case{"length word above the buffer", damaged,
                "Damaged group index V:\\VLXGRPIX.DAT: record length 536 at offset 36"},
       }) {
    SCOPED_TRACE(c.what);
    store(kGroupIndexName, c.bytes);
    program.indexes = {};
    GroupRecord record;
    int32_t id = 1;
    EXPECT_EQ(ends([&] { call('G', id, record); }), 8);
    EXPECT_EQ(messages(), std::vector<std::string>{c.message});
  }
}

TEST_F(GroupIndex, FailingCallsEndTheProgram) {
  add("ONE");
  make_read_only(program.files.group_index, kGroupIndexName);
  auto record = group_record("TWO");
  int32_t id = 0;
  EXPECT_EQ(ends([&] { call('A', id, record); }), 8);
  EXPECT_EQ(messages().back(), "IOMG-Error 5 writing group index file...");
  // The same name and empty description as the stored group keep the length equal, so the update
  // reaches the write that fails.
  record = group_record("ONE");
  record.groupid = 1;
  EXPECT_EQ(ends([&] { call('U', id, record); }), 8);
  EXPECT_EQ(messages().back(), "IOMG-Error 5 updating group index file...");

  program.files.group_index = kClosed;
  EXPECT_EQ(ends([&] { call('F', id, record); }), 8);
  EXPECT_EQ(messages().back(), "IOMG-seek error on GRPHAND");
}

TEST_F(GroupIndex, RecordsTheReaderWouldRefuseAreNeverWritten) {
  add("KEEP");
  auto huge = group_record("HUGE", std::string(kGroupIndexMaxBody, 'd').c_str());
  const std::string before = contents("VLXGRPIX.DAT");
  keys.always("is too long for the group index", {13});
  int32_t id = 0;
  EXPECT_EQ(call('A', id, huge), -1);
  // Group 1 exists, so the -1 comes from the length and not from a missing group. The limit is
  // checked before the size comparison, which would have ended the program.
  huge.groupid = 1;
  EXPECT_EQ(call('U', id, huge), -1);
  EXPECT_EQ(contents("VLXGRPIX.DAT"), before);
}

}  // namespace
}  // namespace velm::store
