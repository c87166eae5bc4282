// Index maintenance: records deleted by selection, the pack (with its copy
// written whole before it takes the index's place, under faults and sudden
// ends), the clean and the summary.

#include "maintain/maintenance.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "frame/utilities.hpp"
#include "restore/restore_fixture.hpp"
#include "restore/state.hpp"
#include "store/index_io.hpp"
#include "store/options.hpp"
#include "support/stopped_run.hpp"

namespace velm::maintain {
namespace {

namespace fs = std::filesystem;
using restore::kEnter;
using restore::kEsc;
// Keys without a character are the negated scan code: 68 is F10 and 77 the right arrow.
constexpr int kF10 = -68;
constexpr int kRight = -77;

// The cases below rely on these two days: a record whose expdt is kYesterday counts as expired,
// while one with kToday is still live.
const uint16_t kToday = make_dos_date(2026, 12, 13);
const uint16_t kYesterday = make_dos_date(2026, 12, 12);

// The defaults make a live record: a blank flag, and an expdt of 0, which means that it does not
// expire.
store::FILEINDX index_record(const std::string& name, const std::string& directory = "C:\\DATA\\",
                             char flag = ' ', uint16_t expdt = 0, int32_t fsize = 100, int32_t csize = 60) {
  store::FILEINDX r;
  store::set_fixed_text(r.filename, name);
  r.directory = directory;
  r.recflag = flag;
  r.expdt = expdt;
  r.fsize = fsize;
  r.csize = csize;
  r.disknbr = r.ldisknbr = 1;
  return r;
}

// An index is its encoded records end to end, with no header or separator, so tests can compare
// whole files byte for byte.
std::string stored(const std::vector<store::FILEINDX>& records) {
  std::string bytes;
  for (const auto& r : records) {
    const auto one = store::encode(r);
    bytes.append(one.begin(), one.end());
  }
  return bytes;
}

// Kept apart from the gtest base so that PackInterrupted can build a fresh set for each
// interrupted run inside a single test.
struct MaintenanceSet : restore::ArchiveSet {
  fs::path index_path() const { return data_dir() / "VLXFILIX.DAT"; }
  // Written over the open index in place: its handle sees the new records.
  void put_index(const std::string& bytes) { testing::write_file(index_path(), bytes); }
  std::string index_bytes() const { return testing::read_file(index_path()); }

  std::map<std::string, std::string> data_snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(data_dir()))
      if (entry.is_regular_file()) files[entry.path().filename()] = testing::read_file(entry.path());
    return files;
  }

  // Keeps the last screen shown with `text` on it in `captured`.
  void capture_screens_with(const std::string& text) {
    // This takes the place of any earlier on_present hook. Each row gets a closing newline, which
    // captured_row needs to find where a row ends.
    keys.on_present = [this, text](const kit::Screen& screen) {
      std::string all;
      for (int row = 0; row < 25; ++row) all += screen.row_text(row) + "\n";
      if (all.find(text) != std::string::npos) captured = all;
    };
  }
  // The captured screen's row that holds `label`.
  std::string captured_row(const std::string& label) const {
    // For the first row rfind returns npos, and npos + 1 wraps to 0, the start of the text. With
    // "ab\ncd\n" and the label "d", at is 4 and begin 2, so the result is the 2 characters from 3,
    // "cd".
    const std::size_t at = captured.find(label);
    if (at == std::string::npos) return {};
    const std::size_t begin = captured.rfind('\n', at);
    return captured.substr(begin + 1, captured.find('\n', at) - begin - 1);
  }
  std::string captured;
};

struct Maintenance : ::testing::Test, MaintenanceSet {};

// The 1-based numbers of the records marked deleted in a stored index.
std::vector<int> deleted_numbers(const std::string& bytes) {
  std::vector<int> numbers;
  int number = 0;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  // A record starts with a two-byte length that does not count itself, hence the step of 2 plus
  // the stored length. The flag's offset is measured from the start of the record, length
  // included.
  for (std::size_t at = 0; at + 2 <= bytes.size(); at += 2u + store::stored_length(data + at)) {
    ++number;
    if (bytes[at + store::kFileIndexRecflagOffset] == 'D') numbers.push_back(number);
  }
  return numbers;
}

// What follows a label at column 5 of the summary box: a count and its
// bytes from column 15, or a figure at column 29.
std::string tally(const char* label, int files, const std::string& bytes) {
  // The label may have at most 10 characters, or the unsigned padding wraps. "Deleted:" has 8, so
  // 2 spaces bring it from column 5 to column 15; 3 spaces, a count 5 wide and 6 more spaces then
  // put the bytes at column 29.
  char count[8];
  std::snprintf(count, sizeof count, "%5d", files);
  return std::string(10 - std::strlen(label), ' ') + "   " + count + "      " + bytes;
}
// The label starts at column 5, so label and padding together must fill 24 columns: "Compressed:"
// has 11 characters and gets 13 spaces. A label longer than 24 would wrap the count.
std::string at_29(std::size_t label_length, const std::string& value) {
  return std::string(24 - label_length, ' ') + value;
}

// --- pack -----------------------------------------------------------------------

TEST_F(Maintenance, PackKeepsWhatTheAnswerKeeps) {
  // flags and expiry hold one entry for each of the five records. The numbers in kept count from 0
  // while the case names count from 1, so deleting records 2 and 4 leaves 0, 2 and 4.
  struct Case {
    const char* name;
    int answer;
    std::string flags;
    std::vector<uint16_t> expiry;
    std::vector<int> kept;
  };
  const std::vector<uint16_t> none(5, 0);
  // Record 1 has expired and record 2 expires today. With record 3 marked deleted, Yes drops only
  // 3, while Expired files drops 1 and 3.
  const std::vector<uint16_t> mixed = {0, kYesterday, kToday, 0, 0};
  const Case cases[] = {
      {"records 2 and 4 deleted", 'Y', " D D ", none, {0, 2, 4}},
      {"nothing deleted", kEnter, "     ", none, {0, 1, 2, 3, 4}},
      {"Yes keeps the expired", 'Y', "   D ", mixed, {0, 1, 2, 4}},
      {"Expired files drops it, not today's", 'E', "   D ", mixed, {0, 2, 4}},
  };
  for (const Case& c : cases) {
    std::vector<store::FILEINDX> records, kept;
    for (int i = 0; i < 5; ++i)
      records.push_back(index_record("FILE" + std::to_string(i) + ".TXT", "C:\\DATA\\",
                                     c.flags[std::size_t(i)], c.expiry[std::size_t(i)]));
    for (int i : c.kept) kept.push_back(records[std::size_t(i)]);
    // A pack leaves the data files closed, so each case after the first has to open them again
    // before it can run.
    if (program.files.file_index == store::kClosed) {
      ASSERT_EQ(store::open_data_files(program, "V:\\VELM.EXE"), 0) << c.name;
    }
    put_index(stored(records));
    keys.type({c.answer});
    keys.when("Index successfully packed", {kEnter});
    // The result is the key that dismissed the closing message.
    EXPECT_EQ(pack_file_index(program), kEnter) << c.name;
    EXPECT_EQ(index_bytes(), stored(kept)) << c.name;
    EXPECT_FALSE(fs::exists(data_dir() / "VELM.TMP")) << c.name;
    EXPECT_EQ(program.files.file_index, store::kClosed) << c.name;
    EXPECT_EQ(program.files.options, store::kClosed) << c.name;
  }
  // The packed records are numbered afresh from 1.
  ASSERT_EQ(store::open_data_files(program, "V:\\VELM.EXE"), 0);
  // The last case kept records 0, 2 and 4, so the second packed record is FILE2.TXT. IOMF is asked
  // with the number 1 to get it.
  store::FILEINDX second;
  int32_t number = 1;
  ASSERT_EQ(store::IOMF(program, 'G', number, second), 0);
  EXPECT_EQ(store::fixed_text(second.filename), "FILE2.TXT");
}

TEST_F(Maintenance, DecliningChangesNoFile) {
  struct Case {
    const char* name;
    int key;
    int (*activity)(Program&);
    int result;
  };
  const Case cases[] = {
      {"pack No", 'N', pack_file_index, 0},
      {"pack Esc", kEsc, pack_file_index, 0},
      {"clean No", 'N', clean_indexes, -1},
      {"clean Esc", kEsc, clean_indexes, -1},
      {"delete form Esc", kEsc, delete_index_records, 0},
  };
  // One record is marked deleted, so a pack that went ahead despite the answer would change the
  // index and show up in the snapshot.
  put_index(stored({index_record("A.TXT", "C:\\DATA\\", 'D'), index_record("B.TXT")}));
  for (const Case& c : cases) {
    const auto before = data_snapshot();
    keys.type({c.key});
    EXPECT_EQ(c.activity(program), c.result) << c.name;
    EXPECT_EQ(data_snapshot(), before) << c.name;
    // Declining must also leave the data files open. The following cases depend on that, because
    // nothing here opens them again.
    EXPECT_NE(program.files.file_index, store::kClosed) << c.name;
  }
}

TEST_F(Maintenance, FailedCopyLeavesTheIndexAndNoCopy) {
  const std::string old = stored({index_record("A.TXT", "C:\\DATA\\", 'D'), index_record("B.TXT")});
  put_index(old);
  dos.inject_fault({'V', platform::Op::write, platform::kCritWriteFault, 1, 0});  // the copy's only write
  keys.type({'Y'});
  keys.when("Error writing V:\\VELM.TMP, archive index left unchanged", {kEnter});
  EXPECT_EQ(pack_file_index(program), 8);
  EXPECT_EQ(index_bytes(), old);
  EXPECT_FALSE(fs::exists(data_dir() / "VELM.TMP"));
  // The index is closed after a failed pack too, so the caller cannot go on using the old handle.
  EXPECT_EQ(program.files.file_index, store::kClosed);
  // No keys left over means that the error message did appear and took its Enter.
  EXPECT_EQ(keys.keys_left(), 0u);
}

// The fault's last two numbers are how many operations fail and how many matching ones pass first.
// Here one rename passes, that of the options record, and the next one, which would put the copy
// in the index's place, fails.
TEST_F(Maintenance, FailedRenameKeepsTheCopyAndEnds) {
  const std::vector<store::FILEINDX> records = {index_record("A.TXT", "C:\\DATA\\", 'D'),
                                                index_record("B.TXT")};
  put_index(stored(records));
  // The options record takes its place first, as the data files close.
  dos.inject_fault({'V', platform::Op::rename, platform::kCritGeneralFailure, 1, 1});
  keys.type({'Y'});
  keys.when("Error renaming V:\\VELM.TMP to V:\\VLXFILIX.DAT 31", {kEnter});
  EXPECT_EQ(exit_code_of([&] { pack_file_index(program); }), 0);  // out through the exit path
  EXPECT_EQ(index_bytes(), stored(records));
  // The copy was complete before the rename, so it holds just B.TXT, the record that was not
  // marked deleted.
  EXPECT_EQ(testing::read_file(data_dir() / "VELM.TMP"), stored({records[1]}));
}

// Each file operation of a pack in turn fails, or is where the process
// stops dead; either way the index is the old one or the packed one.
class PackInterrupted : public ::testing::Test {
 protected:
  // Two deleted records between live ones make the old and the packed index differ in length and
  // content, so neither can pass for the other.
  static std::vector<store::FILEINDX> records() {
    return {index_record("A.TXT"), index_record("B.TXT", "C:\\DATA\\", 'D'), index_record("C.TXT"),
            index_record("D.TXT", "C:\\DATA\\", 'D'), index_record("E.TXT")};
  }
  static std::string old_index() { return stored(records()); }
  static std::string packed_index() {
    auto r = records();
    return stored({r[0], r[2], r[4]});
  }

  // Each run gets a new set, since an interrupted one leaves its files and open handles in a state
  // that depends on where it broke off. Enter is the standing answer because the messages shown
  // depend on that point too.
  static std::unique_ptr<MaintenanceSet> set_up() {
    auto set = std::make_unique<MaintenanceSet>();
    set->put_index(old_index());
    set->keys.always("", {kEnter});
    return set;
  }

  // An interrupted pack may leave through the exit path or wait for a key that never comes. Both
  // exceptions are swallowed, because the test judges the files left behind and not how the run
  // ended.
  static void run_pack(MaintenanceSet& set) {
    try {
      (void)pack_file_index(set.program);
    } catch (const ProgramEnd&) {
    } catch (const kit::NoMoreKeys&) {}
  }

  // Whole contents are compared, so an index that is cut short or mixes old and packed records
  // fails.
  static void expect_old_or_packed(MaintenanceSet& set, int k, const char* how) {
    ASSERT_TRUE(fs::exists(set.index_path())) << how << " at operation " << k;
    const std::string now = set.index_bytes();
    EXPECT_TRUE(now == old_index() || now == packed_index()) << how << " at operation " << k;
  }

  // The operation observer numbers drives from 0 for A, which makes V 21, while inject_fault takes
  // the letter.
  static constexpr int kDataDrive = 'V' - 'A';

  // Counts the operations on the data drive in an undisturbed pack, which sets the range of k for
  // both sweeps. It also checks that such a pack really succeeds; otherwise the sweeps could pass
  // with the old index left in place each time.
  static int operations_of_a_pack() {
    auto set = set_up();
    int count = 0;
    set->dos.set_operation_observer([&](int drive, platform::Op) { count += drive == kDataDrive; });
    run_pack(*set);
    EXPECT_EQ(set->index_bytes(), packed_index());
    return count;
  }
};

TEST_F(PackInterrupted, EveryOperationFailing) {
  const int operations = operations_of_a_pack();
  // Guards against a sweep that passes because it had next to nothing to try.
  ASSERT_GT(operations, 5);
  for (int k = 0; k < operations; ++k) {
    auto set = set_up();
    // The first k operations on V go through and the next one fails, once; later operations work
    // again, so the pack's own tidying up can run.
    set->dos.inject_fault({'V', platform::Op::any, platform::kCritGeneralFailure, 1, k});
    run_pack(*set);
    expect_old_or_packed(*set, k, "failing");
  }
}

TEST_F(PackInterrupted, ProcessEndingAtEveryOperation) {
  const int operations = operations_of_a_pack();
  // The range includes operations itself, one past the last operation counted from 0, so a stop
  // after all the work is done is tried as well.
  for (int k = 0; k <= operations; ++k) {
    auto set = set_up();
    ASSERT_TRUE(testing::run_stopped_at(set->dos, kDataDrive, k, [&] { run_pack(*set); }))
        << "operation " << k;
    expect_old_or_packed(*set, k, "ending");
  }
}

// --- clean ----------------------------------------------------------------------

TEST_F(Maintenance, CleanEmptiesTheIndexesAndStartsAgainAtVolumeOne) {
  put_index(stored({index_record("A.TXT"), index_record("B.TXT")}));
  testing::write_file(data_dir() / "VLXVOLIX.DAT", std::string(40, 'v'));
  testing::write_file(data_dir() / "VLXGRPIX.DAT", std::string(40, 'g'));
  // The options start away from the values expected after the clean, so that each reset can be
  // seen. Logging is switched on for the log line checked below.
  program.options.volumes = 4;
  program.options.lastdisk = 4;
  program.options.lastleft = 5000;
  program.options.freevol = 'Y';
  program.options.logging = 'Y';
  keys.type({'Y'});
  keys.when("Indexes successfully refreshed", {kEnter});
  EXPECT_EQ(clean_indexes(program), 1);
  for (const char* name : {"VLXFILIX.DAT", "VLXVOLIX.DAT", "VLXGRPIX.DAT"})
    EXPECT_FALSE(fs::exists(data_dir() / name));
  // Read from the disk before the data files are opened again, so this is what the clean itself
  // saved.
  const std::string saved = testing::read_file(data_dir() / "VLXMORIX.DAT");
  ASSERT_EQ(saved.size(), store::kOptionsSize);
  const store::AOPTREC options = store::decode_options(reinterpret_cast<const uint8_t*>(saved.data()));
  EXPECT_EQ(options.volumes, 0);
  EXPECT_EQ(options.lastdisk, 0);
  EXPECT_EQ(options.lastleft, 0);
  EXPECT_EQ(options.freevol, 'N');
  EXPECT_EQ(options.arcdrive, 'A');  // everything else survives
  EXPECT_NE(testing::read_file(data_dir() / "VELMORIX.LOG").find("  INDEX:CLEAN"), std::string::npos);

  // Opening the data files creates the three missing indexes again, empty.
  ASSERT_EQ(store::open_data_files(program, "V:\\VELM.EXE"), 0);
  for (const char* name : {"VLXFILIX.DAT", "VLXVOLIX.DAT", "VLXGRPIX.DAT"})
    EXPECT_EQ(fs::file_size(data_dir() / name), 0u) << name;
  capture_screens_with("Archive statistics");
  keys.type({kEnter});
  (void)summary_statistics(program);
  for (const char* label : {"Deleted:", "Expired:", "Active:", "Total:"})
    EXPECT_NE(captured_row(label).find(label + tally(label, 0, "0")), std::string::npos) << label << "\n"
                                                                                         << captured;
  EXPECT_NE(captured.find("Total volumes used:     0"), std::string::npos) << captured;
  // With nothing archived there is no ratio to work out, and the figure is fixed at 100%.
  EXPECT_NE(captured.find("Average compression:    100%"), std::string::npos) << captured;

  // The counters are back at zero, so the next file archived goes to volume 1, not to one after
  // the old volume 4.
  answer_mount();
  EXPECT_EQ(archive("NEW.TXT", "new").disknbr, 1);
}

// --- summary --------------------------------------------------------------------

TEST_F(Maintenance, SummaryCountsEachRecordOnce) {
  // BOTH.TXT is deleted and expired but counts as deleted only, giving 200 + 300 = 500 bytes there
  // and 400 under expired. TODAY.TXT is still active: 100 + 1000 = 1,100. The compressed sizes of
  // all five add up to 500 of 2,000, a saving of 75%.
  put_index(stored({index_record("ACTIVE.TXT", "C:\\DATA\\", ' ', 0, 100, 50),
                    index_record("GONE.TXT", "C:\\DATA\\", 'D', 0, 200, 100),
                    index_record("BOTH.TXT", "C:\\DATA\\", 'D', kYesterday, 300, 100),
                    index_record("OLD.TXT", "C:\\DATA\\", ' ', kYesterday, 400, 100),
                    index_record("TODAY.TXT", "C:\\DATA\\", ' ', kToday, 1000, 150)}));
  program.options.volumes = 3;
  capture_screens_with("Archive statistics");
  keys.type({'x'});
  EXPECT_EQ(summary_statistics(program), 'x');
  const std::pair<const char*, std::string> rows[] = {
      {"Deleted:", tally("Deleted:", 2, "500")}, {"Expired:", tally("Expired:", 1, "400")},
      {"Active:", tally("Active:", 2, "1,100")}, {"Total:", tally("Total:", 5, "2,000")},
      {"Compressed:", at_29(11, "500")},         {"Average compression:", at_29(20, "75%")},
      {"Total volumes used:", at_29(19, "3")}};
  // Label and value are searched for as one string, so a figure in the wrong column fails as well
  // as a wrong figure.
  for (const auto& [label, value] : rows)
    EXPECT_NE(captured_row(label).find(label + value), std::string::npos) << label << "\n" << captured;
}

TEST(AverageCompression, FigureAsShown) {
  struct Case {
    int64_t compressed, total;
    int figure;
  };
  // The figure is the share saved, rounded down: 1 of 3 saves 66.7% and shows 66. Data that grew,
  // 150 from 100, shows 150 and not a negative number. The last pair exceeds 32 bits and still has
  // to give 25.
  const Case cases[] = {{0, 0, 100},     {50, 100, 50}, {100, 100, 0},
                        {150, 100, 150}, {1, 3, 66},    {int64_t(6) << 31, int64_t(8) << 31, 25}};
  for (const Case& c : cases)
    EXPECT_EQ(average_compression(c.compressed, c.total), c.figure) << c.compressed << "/" << c.total;
}

// --- delete index records ----------------------------------------------------------

TEST_F(Maintenance, DeleteMarksTheTaggedRecordsOnly) {
  // The file order differs from the name order, so the mark lands on record 2 only if the list's
  // first line is traced back to its record number.
  put_index(stored({index_record("C.TXT"), index_record("A.TXT"), index_record("B.TXT")}));
  keys.type({kF10});          // the form as it comes: everything
  keys.type({kRight, kF10});  // the first by name: A.TXT, record 2
  keys.when("  Deletion process completed   ", {kEnter});
  EXPECT_EQ(delete_index_records(program), kEnter);
  EXPECT_EQ(deleted_numbers(index_bytes()), std::vector<int>{2});
  EXPECT_EQ(keys.keys_left(), 0u);
}

TEST_F(Maintenance, DeleteWithoutTagsMarksNothing) {
  const std::string old = stored({index_record("A.TXT"), index_record("B.TXT")});
  put_index(old);
  keys.type({kF10, kF10});
  keys.when("  Deletion process completed   ", {kEnter});
  EXPECT_EQ(delete_index_records(program), kEnter);
  // The process runs to its closing message even with nothing tagged, but the index must stay the
  // same to the byte.
  EXPECT_EQ(index_bytes(), old);
  EXPECT_EQ(keys.keys_left(), 0u);
}

TEST_F(Maintenance, DeletePathIsTakenAsTyped) {
  struct Case {
    std::string path;
    std::vector<int> deleted;
  };
  // A path typed with its drive matches nothing. Without the drive it matches that directory on
  // both C and D, but not DATA\SUB below it, and the asterisk matches all four records.
  const Case cases[] = {{"C:\\DATA\\", {}}, {"\\DATA\\", {1, 2}}, {"*", {1, 2, 3, 4}}};
  for (const Case& c : cases) {
    // Written afresh for each case, because the marks of the case before would otherwise still be
    // there.
    put_index(stored({index_record("A.TXT", "C:\\DATA\\"), index_record("B.TXT", "D:\\DATA\\"),
                      index_record("C.TXT", "C:\\DATA\\SUB\\"), index_record("D.TXT", "C:\\OTHER\\")}));
    // A prefix match left over from a restore form must not carry over.
    program.restore.selection.subdirectories = true;
    keys.type({kEnter});  // past the drive
    keys.type(c.path);
    keys.type({kF10});
    if (c.deleted.empty()) {
      keys.when("No files found to process", {kEnter});
      EXPECT_EQ(delete_index_records(program), -1) << c.path;
    } else {
      // T tags the whole list, so the records marked are exactly those the path selected.
      keys.type({'T', kF10});
      keys.when("  Deletion process completed   ", {kEnter});
      EXPECT_EQ(delete_index_records(program), kEnter) << c.path;
    }
    EXPECT_EQ(deleted_numbers(index_bytes()), c.deleted) << c.path;
    EXPECT_EQ(keys.keys_left(), 0u) << c.path;
  }
}

TEST_F(Maintenance, DeleteReachesRecordsPastSixteenBits) {
  // Cut to 16 bits, 70,000 would become 4,464, and 40,000 would turn negative if signed. Either
  // slip would mark the wrong record or none.
  constexpr int kRecords = 70'000;
  // Both kinds of record are encoded once and the bytes appended repeatedly, which keeps building
  // 70,000 records cheap.
  const auto other = store::encode(index_record("F.TXT"));
  const auto wanted = encode(index_record("T.TXT"));
  std::string bytes;
  bytes.reserve(std::size_t(kRecords) * other.size());
  for (int n = 1; n <= kRecords; ++n) {
    const auto& r = (n == 40'000 || n == 70'000) ? wanted : other;
    bytes.append(r.begin(), r.end());
  }
  put_index(bytes);
  keys.type({kEnter, kEnter});  // past the drive and the path
  // Narrowing the form to this name leaves two records in the list, so tagging all of them marks
  // just 40,000 and 70,000.
  keys.type("T.TXT");
  keys.type({kF10});
  keys.type({'T', kF10});
  keys.when("  Deletion process completed   ", {kEnter});
  EXPECT_EQ(delete_index_records(program), kEnter);
  EXPECT_EQ(deleted_numbers(index_bytes()), (std::vector<int>{40'000, 70'000}));
}

}  // namespace
}  // namespace velm::maintain
