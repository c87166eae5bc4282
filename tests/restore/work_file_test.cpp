// The restore work file: which records a selection copies into it, their
// layout there, reading them by number with a coarse index, and tagging
// the newest copy of each file.

#include "restore/work_file.hpp"

#include <gtest/gtest.h>

#include <set>

#include "frame/utilities.hpp"
#include "platform/names.hpp"
#include "restore/restore_fixture.hpp"
#include "restore/state.hpp"
#include "store/groups.hpp"

namespace velm::restore {
namespace {

// Builds an index record that differs from test to test only in what the caller passes. The dates
// are packed DOS dates: 0x5B8D has year bits 45, month 12 and day 13, which is 13 December 2025.
// The fixed size of 1000 is what later byte totals are counted from.
store::FILEINDX entry(const char* directory, const char* name, uint16_t fdate = 0x2000,
                      uint16_t arcdate = 0x5B8D) {
  store::FILEINDX r;
  r.disknbr = 1;
  r.offset = 100;
  store::set_fixed_text(r.filename, name);
  r.fdate = fdate;
  r.ftime = 0x6000;
  r.fsize = 1000;
  r.arcdate = arcdate;
  r.directory = directory;
  r.description = "Quarterly Figures";
  return r;
}

// One form entry and one record, with whether the entry should select that record. The path is
// kept as typed, so a row also exercises the parsing of the field.
struct SelectCase {
  const char* what;
  const char* path;  // as typed in the form
  const char* pattern;
  const char* description;
  store::FILEINDX record;
  bool expected;
};

TEST(Selection, FieldsAndRecords) {
  const uint16_t today = make_dos_date(2026, 12, 13);
  // A packed DOS date holds the day in its low five bits, so plain subtraction moves it back by
  // days only while it stays inside the month. With day 13, one day back gives 12; thirteen back
  // would give day 0, which is no date.
  auto expiring = [&](int days_back) {
    auto r = entry("C:\\DATA\\", "MEMO.TXT");
    r.expdt = uint16_t(today - days_back);  // days within the month
    return r;
  };
  auto deleted = entry("C:\\DATA\\", "MEMO.TXT");
  deleted.recflag = 'D';
  const SelectCase cases[] = {
      {"\\DATA\\* takes the tree", "\\DATA\\*", "*.*", "", entry("C:\\DATA\\SUB\\", "MEMO.TXT"), true},
      {"\\DATA\\* takes \\DATA\\ itself", "\\DATA\\*", "*.*", "", entry("C:\\DATA\\", "MEMO.TXT"), true},
      {"\\DATA is that directory only", "\\DATA", "*.*", "", entry("C:\\DATA\\SUB\\", "MEMO.TXT"), false},
      {"\\DATA\\ likewise", "\\DATA\\", "*.*", "", entry("C:\\DATA\\", "MEMO.TXT"), true},
      {"\\DATA is no prefix of \\DATABASE", "\\DATA*", "*.*", "", entry("C:\\DATABASE\\", "MEMO.TXT"), true},
      {"* takes all", "*", "*.*", "", entry("D:\\ELSE\\", "MEMO.TXT"), true},
      {"C:\\DATA: drive C", "C:\\DATA", "*.*", "", entry("D:\\DATA\\", "MEMO.TXT"), false},
      {"C:\\DATA: and \\DATA\\", "C:\\DATA", "*.*", "", entry("C:\\DATA\\", "MEMO.TXT"), true},
      {"pattern", "*", "*.DOC", "", entry("C:\\DATA\\", "MEMO.TXT"), false},
      {"sounds like", "*", "~MENO.TXT", "", entry("C:\\DATA\\", "MEMO.TXT"), true},
      {"description in any case", "*", "*.*", "quarterly", entry("C:\\DATA\\", "MEMO.TXT"), true},
      {"description missing", "*", "*.*", "annual", entry("C:\\DATA\\", "MEMO.TXT"), false},
      {"expires today", "*", "*.*", "", expiring(0), true},
      {"expired yesterday", "*", "*.*", "", expiring(1), false},
      {"deleted", "*", "*.*", "", deleted, false},
  };
  for (const SelectCase& c : cases) {
    Selection s;
    s.path = c.path;
    s.pattern = c.pattern;
    s.description = c.description;
    // The typed path has to go through take_path_field before selected is asked, so both are
    // tested together here, in the order GET_FILES also needs.
    take_path_field(s);
    EXPECT_EQ(selected(s, 'N', today, 0, c.record), c.expected) << c.what;
  }
}

// Both ends of a range belong to it. The date limits and the volume limits are tried one after the
// other, then the switch that lets deleted records in.
TEST(Selection, LimitsIncludeTheirOwnDayAndVolume) {
  Selection s;
  s.after = 0x5B80;
  s.before = 0x5B90;
  const uint16_t today = 0x5D00;
  // Tries each limit itself and the value just outside it: 0x5B80 and 0x5B90 pass, 0x5B7F and
  // 0x5B91 do not.
  for (auto [arcdate, expected] : {std::pair{0x5B80, true}, {0x5B90, true}, {0x5B7F, false}, {0x5B91, false}})
    EXPECT_EQ(selected(s, 'N', today, 0, entry("C:\\", "A", 0x2000, uint16_t(arcdate))), expected) << arcdate;
  // Clears the date limits, so that from here the volume range alone decides.
  s = Selection{};
  s.from_volume = 2;
  s.to_volume = 3;
  auto on = [](int volume) {
    auto r = entry("C:\\", "A");
    r.disknbr = uint16_t(volume);
    return r;
  };
  EXPECT_FALSE(selected(s, 'N', today, 0, on(1)));
  EXPECT_TRUE(selected(s, 'N', today, 0, on(3)));
  EXPECT_FALSE(selected(s, 'N', today, 0, on(4)));
  auto deleted = entry("C:\\", "A");
  deleted.recflag = 'D';
  // The assignment inside the call drops the volume range first. 'Y' in the second argument then
  // admits the kind of deleted record that 'N' turns away in the test above.
  EXPECT_TRUE(selected(s = Selection{}, 'Y', today, 0, deleted)) << "incldel Y";
}

// Adds records to a real file index and looks at the work file two ways: as raw bytes on disk, and
// by record number through RESTRETREC. Index numbers start at 1 in order of adding, while work
// file numbers start at 0.
struct WorkFile : ::testing::Test, ArchiveSet {
  void add(const store::FILEINDX& record) {
    store::FILEINDX copy = record;
    int32_t number = 0;
    // A failed ASSERT here leaves only add, not the test that called it, so the test runs on with
    // the record absent.
    ASSERT_EQ(store::IOMF(program, 'A', number, copy), 0);
  }
  std::string disk_fil() const { return testing::read_file(data_dir() / "DISK.FIL"); }
  std::string name_of(int32_t n) {
    store::FileIndexBuffer record;
    RESTRETREC(program, n, record);
    // The file name starts at byte 10 of the encoded record and is read up to its zero byte.
    return reinterpret_cast<const char*>(record.data() + 10);
  }
  int record_number_of(int32_t n) {
    store::FileIndexBuffer record;
    RESTRETREC(program, n, record);
    // The index number is stored low byte first: bytes 02 00 give 2. The shift binds tighter than
    // the OR, so no parentheses are needed.
    return record[kRecordNumberAt] | record[kRecordNumberAt + 1] << 8;
  }
};

TEST_F(WorkFile, RecordsKeepTheirLayoutWithTagAndNumber) {
  add(entry("C:\\OTHER\\", "SKIP.ME"));
  add(entry("C:\\DATA\\", "MEMO.TXT"));
  // Leaving out the first record makes the two numberings differ: MEMO.TXT is record 2 of the
  // index but record 0 of the work file.
  program.restore.selection.path = "\\DATA";
  take_path_field(program.restore.selection);
  ASSERT_EQ(GET_FILES(program), 0);
  // The work file should be the encoded index record byte for byte, except for the tag and the
  // record number written over it. Comparing the whole file also shows that nothing stands before
  // or after the one record.
  auto expected = store::encode(entry("C:\\DATA\\", "MEMO.TXT"));
  expected[kTagAt] = 0;
  expected[kRecordNumberAt] = 2;  // the second record of the file index
  expected[kRecordNumberAt + 1] = 0;
  const std::string bytes = disk_fil();
  EXPECT_EQ(bytes, std::string(expected.begin(), expected.end()));
  // The length 9 is given so that the closing zero is compared too: eight characters of path and
  // the zero.
  EXPECT_EQ(bytes.substr(kPathAt, 9), std::string("C:\\DATA\\\0", 9));
  EXPECT_EQ(bytes.substr(58, 16), std::string(16, 'X'));
  EXPECT_EQ(program.restore.work.records, 1);
}

TEST_F(WorkFile, ARestoreByGroupTakesOnlyThatGroupsFiles) {
  std::map<std::string, int32_t> ids;
  for (const char* name : {"LETTERS", "TAXES"}) {
    store::GroupRecord group;
    store::set_fixed_text(group.name, name);
    int32_t id = 0;
    ASSERT_EQ(store::IOMG(program, 'A', id, group), 0);
    // The files below are tied to their groups by the groupid that is in the record after IOMG has
    // added it.
    ids[name] = group.groupid;
  }
  auto in_group = [](const char* name, int32_t group) {
    auto r = entry("C:\\DATA\\", name);
    r.groupid = group;
    return r;
  };
  add(in_group("LETTER.TXT", ids["LETTERS"]));
  add(in_group("RETURN.TXT", ids["TAXES"]));
  add(in_group("LOOSE.TXT", 0));
  struct Case {
    const char* what;
    std::vector<int> keys;  // in the group list
    int32_t records;
  };
  // One key down and Enter picks LETTERS, which holds one file; Enter alone picks all groups,
  // which also brings in the file with group 0. Running LETTERS first shows that the second choice
  // replaces the first.
  for (const Case& c : {Case{"LETTERS", {kit::kKeyDown, kEnter}, 1}, Case{"all groups", {kEnter}, 3}}) {
    SCOPED_TRACE(c.what);
    keys.when("Select a group", c.keys);
    ASSERT_GE(store::choose_group(program, store::kRestoreGroups), 1);
    ASSERT_EQ(GET_FILES(program), 0);
    EXPECT_EQ(program.restore.work.records, c.records);
  }
}

// A record carrying host names: its DOS names are the aliases of the host
// ones ("" where a name is its DOS form).
store::FILEINDX named(const std::string& host_directory, const std::string& host_file) {
  std::string directory = "C:\\", extra2;
  bool any = false;
  for (std::size_t at = 0; at < host_directory.size();) {
    // After the last slash find returns npos, and min turns that into the end of the string. Then
    // at becomes size + 1 and the loop ends.
    const std::size_t end = std::min(host_directory.find('/', at), host_directory.size());
    const std::string part = host_directory.substr(at, end - at);
    const auto plain = platform::plain_dos_name(part);
    directory += (plain ? *plain : platform::alias_for(part)) + "\\";
    extra2 += (at ? "/" : "") + (plain ? std::string() : part);
    any = any || !plain;
    at = end + 1;
  }
  const auto plain = platform::plain_dos_name(host_file);
  // The alias is a temporary string that lives until the end of this statement, long enough for
  // entry to copy the name out of it.
  store::FILEINDX r = entry("", (plain ? *plain : platform::alias_for(host_file)).c_str());
  r.directory = directory;
  // The host file name is left empty only when the file and all its directories are plain. A plain
  // file name below an aliased directory is still written out here.
  r.extra1 = plain && !any ? "" : host_file;
  r.extra2 = any ? extra2 : "";
  return r;
}

// A host file, a form entry and whether the one finds the other. Host names are UTF-8, so U-umlaut
// is the two bytes C3 9C there but the single byte 9A in the path and the pattern.
struct HostCase {
  const char* host_file;  // in C:\DATA, or in the host directory given
  const char* host_directory;
  const char* path;  // as typed in the form
  const char* pattern;
  bool found;
};

// Typed in the form, so in the screen's characters: "\x9A" is U-umlaut.
const HostCase kHostCases[] = {
    {"copyright", "DATA", "\\DATA", "COPYRIGHT", true},
    {"copyright", "DATA", "\\DATA", "COPY*", true},
    {"copyright", "DATA", "\\DATA", "C?PY????T", true},
    {"copyright", "DATA", "\\DATA", "~COPIRIGHT", true},
    {"copyright", "DATA", "\\DATA", "COPYRIGHT.*", true},
    {"copyright", "DATA", "\\DATA", "COPYRIGHT.TXT", false},
    {"copyright", "DATA", "\\DATA", "*.*", true},
    {"news.tar.gz", "DATA", "\\DATA", "*.TAR.GZ", true},
    {"news.tar.gz", "DATA", "\\DATA", "NEWS.*", true},
    {"news.tar.gz", "DATA", "\\DATA", "*.ZIP", false},
    {"Quarterly Report 2026.txt", "DATA", "\\DATA", "*2026*", true},
    {"Quarterly Report 2026.txt", "DATA", "\\DATA", "QUARTERLY R*", true},
    {"Quarterly Report 2026.txt", "DATA", "\\DATA", "*2027*", false},
    {"\xC3\x9C"
     "ber notes.txt",
     "DATA", "\\DATA", "\x9A*", true},
    {"\xC3\x9C"
     "ber notes.txt",
     "DATA", "\\DATA", "?BER*", true},
    {"\xC3\x9C"
     "ber notes.txt",
     "DATA", "\\DATA", "U*", false},
    {"MEMO.TXT", "DATA", "\\DATA", "COPY*", false},
    {"ls.1", "DATA/coreutils", "\\DATA\\COREUTILS", "LS.1", true},
    {"ls.1", "DATA/coreutils", "\\DATA\\COREUTIL", "LS.1", false},
    {"ls.1", "DATA/coreutils", "\\DATA\\CORE*", "*.*", true},
    {"ls.1", "DATA/coreutils", "\\DATA\\*", "*.*", true},
    {"ls.1", "DATA/coreutils", "\\DATA", "*.*", false},
    {"ls.1", "DATA/coreutils", "\\DATA\\COREUTILS\\*", "*.*", true},
    {"ls.1", "DATA/core utils/man1", "\\DATA\\CORE UTILS\\MAN1", "LS.1", true},
    {"ls.1",
     "DATA/\xC3\x9C"
     "ber",
     "\\DATA\\\x9A"
     "BER",
     "*.*", true},
    // Mixed: a directory still there by its alias, one gone by its name.
    {"x.txt", "DATA/Quarterly Reports/Long Gone", "\\DATA\\QUA~R2RI\\LONG GONE", "*.*", true},
    {"x.txt", "DATA/Quarterly Reports/Long Gone", "\\DATA\\QUA~R2RI\\LONG*", "*.*", true},
    {"x.txt", "DATA/Quarterly Reports/Long Gone", "\\DATA\\QUA~R2RI\\LONG", "*.*", false},
    {"x.txt", "DATA/Quarterly Reports/Long Gone", "\\DATA\\QUARTERLY REPORTS", "*.*", false},
};

TEST_F(WorkFile, NamesAndDirectoriesAreFoundByTheirHostNames) {
  // Some rows spell this alias out in their typed path. If aliases were formed differently, those
  // rows would fail for a reason that has nothing to do with searching, so the test stops here
  // first.
  ASSERT_EQ(platform::alias_for("Quarterly Reports"), "QUA~R2RI");
  // Many rows share a file. The set lets each one into the index once, and all of them are there
  // before the first search.
  std::set<std::pair<std::string, std::string>> added;
  for (const HostCase& c : kHostCases)
    if (added.emplace(c.host_directory, c.host_file).second) add(named(c.host_directory, c.host_file));
  // Rows that match nothing bring up this message, so it gets an answer whenever it comes. For the
  // same reason the result of GET_FILES is not checked below.
  keys.always("No files found to process", {kEnter});
  for (const HostCase& c : kHostCases) {
    Selection& s = program.restore.selection;
    s.path = c.path;
    s.pattern = c.pattern;
    take_path_field(s);
    (void)GET_FILES(program);
    const store::FILEINDX wanted = named(c.host_directory, c.host_file);
    const std::string bytes = disk_fil();
    bool found = false;
    // Each record opens with a 16-bit length, low byte first, that does not count its own two
    // bytes; a length of 144 means a step of 146. The casts keep bytes above 0x7F from turning
    // negative.
    for (std::size_t at = 0; at + 2 <= bytes.size();
         at += 2 + (uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8)) {
      const store::FILEINDX r = store::decode_file_index(reinterpret_cast<const uint8_t*>(bytes.data() + at));
      // Asks only whether the wanted file is among the results. A pattern such as *.* may bring
      // other files of the same directory as well.
      found = found || (r.directory == wanted.directory && r.filename == wanted.filename);
    }
    EXPECT_EQ(found, c.found) << c.host_directory << "/" << c.host_file << " by " << c.path << " "
                              << c.pattern;
  }
}

TEST_F(WorkFile, NothingSelectedSaysSo) {
  add(entry("C:\\DATA\\", "MEMO.TXT"));
  program.restore.selection.pattern = "*.DOC";
  keys.when("No files found to process", {kEnter});
  EXPECT_EQ(GET_FILES(program), -1);
  // No keys left over means the message did appear and took the Enter.
  EXPECT_EQ(keys.keys_left(), 0u);
}

TEST_F(WorkFile, NewestOfEachFileIsTagged) {
  add(entry("C:\\DATA\\", "MEMO.TXT", 0x2002));
  add(entry("C:\\DATA\\", "LONE.TXT", 0x2001));
  add(entry("C:\\DATA\\", "MEMO.TXT", 0x2003));  // the newest
  add(entry("C:\\DATA\\", "MEMO.TXT", 0x2001));
  // This has the oldest date of all but lies in another directory, so it counts as a file of its
  // own and gets a tag.
  add(entry("C:\\DATA\\SUB\\", "MEMO.TXT", 0x2000));
  ASSERT_EQ(GET_FILES(program), 0);
  // The sort puts the copies of one file next to each other, oldest first, as the order expected
  // below shows.
  sort_after_get_files(program, kDirectoryNameOrder);
  ASSERT_EQ(tag_latest_versions(program, true), 0);
  std::vector<std::pair<int, int>> tagged;  // record number in the index, tag
  for (int32_t n = 0; n < program.restore.work.records; ++n)
    tagged.emplace_back(record_number_of(n), get_tag(program, n));
  // LONE.TXT comes first, then MEMO.TXT by rising date as index records 4, 1 and 3, with only the
  // last tagged, then the one in SUB. Three tags at 1000 bytes each make the 3000 below.
  EXPECT_EQ(tagged, (std::vector<std::pair<int, int>>{{2, 1}, {4, 0}, {1, 0}, {3, 1}, {5, 1}}));
  EXPECT_EQ(program.restore.work.tagged, 3);
  EXPECT_EQ(program.restore.work.tagged_bytes, 3000);
  EXPECT_TRUE(program.restore.work.browsing);
}

TEST_F(WorkFile, OneRecordIsTaggedAndTagsAnswerAsThePartSays) {
  add(entry("C:\\DATA\\", "MEMO.TXT"));
  ASSERT_EQ(GET_FILES(program), 0);
  sort_after_get_files(program, kDirectoryNameOrder);
  ASSERT_EQ(tag_latest_versions(program, false), 0);
  EXPECT_EQ(get_tag(program, 0), 1);
  // These calls build on one another, so their order matters. The record is already tagged, yet
  // tagging it answers 0 and untagging answers 1; the two toggles that follow answer 1 and then 0.
  EXPECT_EQ(RestTag(program, 0, TagAction::tag), 0);
  EXPECT_EQ(RestTag(program, 0, TagAction::untag), 1);
  EXPECT_EQ(RestTag(program, 0, TagAction::toggle), 1);
  EXPECT_EQ(RestTag(program, 0, TagAction::toggle), 0);
}

// The record names drive Q:. Tagging must then show its message, take the Enter and return
// kDriveGone instead of a plain success.
TEST_F(WorkFile, AGoneDriveStopsAutomaticTagging) {
  add(entry("Q:\\DATA\\", "MEMO.TXT"));
  ASSERT_EQ(GET_FILES(program), 0);
  sort_after_get_files(program, kDirectoryNameOrder);
  keys.when("Velmorix has scanned the files and determined that the", {kEnter});
  EXPECT_EQ(tag_latest_versions(program, true), kDriveGone);
  EXPECT_EQ(keys.keys_left(), 0u);
}

TEST_F(WorkFile, LittleMemoryMakesTheIndexCoarserYetEveryRecordIsThere) {
  for (int i = 0; i < 2000; ++i) {
    char name[13];
    // Seven padded digits make name order the same as number order, so record n after the sort
    // must be file n. The name takes 12 characters and its zero, which fills the array exactly.
    std::snprintf(name, sizeof name, "F%07d.TXT", i);
    add(entry("C:\\DATA\\", name));
  }
  // Leaves room for 100 index nodes beside a fixed 10,000, far fewer than the 2000 records, so one
  // node has to serve several records.
  program.restore.work.memory_budget = 10'000 + 100 * kPositionNodeBytes;
  ASSERT_EQ(GET_FILES(program), 0);
  sort_after_get_files(program, kNameOrder);
  const WorkFileState& work = program.restore.work;
  EXPECT_EQ(work.records, 2000);
  EXPECT_EQ(work.interval, 20);  // 2,000 records in at most 100 nodes
  EXPECT_LE(work.index.size(), 100u);
  // Of these only 0 is a multiple of the interval of 20; 1234, for one, is 61 times 20 and 14
  // more. The others therefore test finding a record that lies between nodes, up to the very last
  // one.
  for (int32_t n : {0, 1, 24, 25, 26, 1234, 1999}) {
    char name[13];
    std::snprintf(name, sizeof name, "F%07d.TXT", n);
    EXPECT_EQ(name_of(n), name);
  }
  EXPECT_EQ(name_of(7), "F0000007.TXT") << "backwards after a later record";
}

}  // namespace
}  // namespace velm::restore
