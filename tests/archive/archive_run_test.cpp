// The archive run: the PROCESS record, files across volumes from both forms
// of the list, the index save in the last label, the run's screen, the
// questions that stop it and its log lines.

#include <gtest/gtest.h>

#include <fstream>

#include "archive/archive_fixture.hpp"
#include "archive/process_record.hpp"
#include "archive/run_screen.hpp"
#include "media/arc_records.hpp"
#include "store/group_index.hpp"
#include "support/bytes.hpp"

namespace velm::archive {
namespace {

// Passes the pointer and the length separately, so zero bytes inside a view would be shown too. A
// view made from a plain literal ends before its terminator, which is why the zero padding is
// appended by hand.
std::string hex_of(std::string_view text) {
  return testing::hex({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

TEST(ProcessRecord, GoldenBytesAndRefusals) {
  PROCESS r;
  ASSERT_TRUE(make_process(r, "C:\\DOCS\\MEMO.TXT", 0x01020304, 0x5B8D, 0x53C0, 0x21, "memo"));
  const auto bytes = encode(r);
  // The path has 16 characters, so 84 zero bytes fill its field. The numbers go low byte first:
  // date 0x5B8D becomes 8d 5b and size 0x01020304 becomes 04 03 02 01.
  std::string expected = hex_of("C:\\DOCS\\MEMO.TXT") + std::string(2 * (100 - 16), '0') +
                         "8d5b"
                         "c053"
                         "04030201"
                         "21" +
                         hex_of("memo") + std::string(2 * (57 - 4), '0');
  EXPECT_EQ(testing::hex(bytes), expected);
  EXPECT_EQ(decode_process(bytes), r);

  // Fills the path field to its last byte, leaving no terminator. Decoding has to refuse this
  // rather than read on into the date.
  std::array<uint8_t, kProcessSize> unterminated = bytes;
  std::fill(unterminated.begin(), unterminated.begin() + 100, 'A');
  EXPECT_FALSE(decode_process(unterminated));
  // One byte short of the 166-byte record.
  EXPECT_FALSE(decode_process(std::span(bytes).first(165)));
  // 100 characters would fill the field and leave no room for the terminator, so 99 is the longest
  // path a record can hold.
  EXPECT_FALSE(make_process(r, std::string(100, 'x'), 0, 0, 0, 0));
}

// The parameters are the compression type and whether the list is kept in DISK.FIL (true) or in
// memory (false).
struct AcrossVolumes : ArchiveFixture, ::testing::WithParamInterface<std::tuple<char, bool>> {};

TEST_P(AcrossVolumes, FilesSpanVolumesAndTheLastLabelHoldsTheIndexSave) {
  const auto [ctype, diskscan] = GetParam();
  program.options.ctype = ctype;
  program.options.logging = 'Y';
  // Has to be set before the select calls below, because the fixture adds a file's size to the
  // run's total only while this flag is on.
  program.frame.diskscan_mode = diskscan;
  // A packed DOS date, 1 September 2026: year 46 from 1980, month 9, day 1. The run must stamp it
  // on the index records and then clear it, which is checked after the run.
  program.run.expiration_date = 0x5D21;
  answer_prompts();
  // The sizes add up to 700,000 + 300,003 + 500,000 + 0 = 1,500,003, the TB figure expected in the
  // log. The random files hardly compress, the repeated text does, and the empty file must still
  // get its own index record.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"C:\\DATA\\BIG.BIN", random_bytes(700000, 1)},
      {"C:\\DATA\\SUB\\TEXT.TXT", std::string(300000, 'a') + "end"},
      {"C:\\DATA\\NEXT.BIN", random_bytes(500000, 2)},
      {"C:\\DATA\\EMPTY.TXT", ""}};
  std::vector<PROCESS> selected;
  for (const auto& [path, bytes] : files) selected.push_back(select(path, bytes, "desc " + path.substr(8)));

  EXPECT_EQ(run(), 0);
  EXPECT_EQ(program.archive.archive_state, kNothingUnsaved);
  EXPECT_EQ(program.run.expiration_date, 0);

  const auto records = index_records();
  ASSERT_EQ(records.size(), files.size());
  // Index records are expected in the order of selection, which lets position i stand for the same
  // file in all three lists.
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& r = records[i];
    const std::string path = files[i].first;
    EXPECT_EQ(r.directory + store::fixed_text(r.filename), path);
    EXPECT_EQ(r.fsize, int32_t(files[i].second.size()));
    EXPECT_EQ(r.fdate, selected[i].fdate);
    EXPECT_EQ(r.ftime, selected[i].ftime);
    EXPECT_EQ(r.fattr, selected[i].fattr);
    EXPECT_EQ(r.expdt, 0x5D21);
    EXPECT_EQ(r.ctype, ctype);
    EXPECT_EQ(r.description, "desc " + path.substr(8));
    EXPECT_EQ(restore_entry(r), files[i].second) << path;
  }
  const int last = records.back().ldisknbr;
  // Stored without compression, 1,500,003 bytes cannot fit on one 900,000-byte volume. With
  // compression the test asks for no particular number of volumes.
  EXPECT_GE(last, ctype == 'N' ? 2 : 1);

  // The label of the last volume records the four parts in order; each
  // expands to the data file as it was saved.
  dos.drives().request_volume('A', last, false);
  const media::LABELFIL label = label_on_shelf(last);
  EXPECT_EQ(label.indxsave, 'Y');
  EXPECT_EQ(std::string({label.ofile, label.vindex, label.gindex, label.findex}), "OVGF");
  // The sequence numbers repeat the order of the letters: options first, then volume, group and
  // file index.
  EXPECT_EQ(std::vector<int>({label.oseq, label.vseq, label.gseq, label.fseq}),
            std::vector<int>({1, 2, 3, 4}));
  // Dresses each part of the label up as a file index entry, so that restore_entry can read it
  // back the way it reads an archived file.
  const std::pair<const char*, store::FILEINDX> parts[] = {
      {"VLXMORIX.DAT", {.disknbr = uint16_t(label.odisk), .offset = label.ooffset, .csize = label.osize}},
      {"VLXVOLIX.DAT", {.disknbr = uint16_t(label.vdisk), .offset = label.voffset, .csize = label.vsize}},
      {"VLXGRPIX.DAT", {.disknbr = uint16_t(label.gdisk), .offset = label.goffset, .csize = label.gsize}},
      {"VLXFILIX.DAT", {.disknbr = uint16_t(label.fdisk), .offset = label.foffset, .csize = label.fsize}}};
  for (auto [name, part] : parts) {
    part.ctype = ctype;
    // These entries are built from a volume, an offset and a size, with no checksum from the
    // label. The running check is therefore cleared and the expected sum set to 0 before each part
    // is restored.
    program.pump.check.reset();
    part.checksum = 0;
    const std::string saved = restore_entry(part);
    // The options file is compared by length alone; the other three parts must match their data
    // files byte for byte.
    if (std::string(name) != "VLXMORIX.DAT") {
      EXPECT_EQ(saved, data_file(name)) << name;
    }
    EXPECT_EQ(saved.size(), data_file(name).size()) << name;
  }

  // Nothing was deleted (action Keep); the list stays for later.
  for (const auto& [path, bytes] : files) EXPECT_EQ(on_c(path), bytes);
  EXPECT_EQ(data_file("VELMORIX.DEL"),
            "C:\\DATA\\BIG.BIN\nC:\\DATA\\SUB\\TEXT.TXT\nC:\\DATA\\NEXT.BIN\nC:\\DATA\\EMPTY.TXT\n");
  EXPECT_NE(log().find(kit::format_text("  ARCHIVE:COMPLETED SD:1 LD:%d TF:4 TB:1500003\n", last)),
            std::string::npos)
      << log();
}

// Two types times two forms of the list give four runs of the test.
INSTANTIATE_TEST_SUITE_P(TypesAndLists, AcrossVolumes,
                         ::testing::Combine(::testing::Values('N', '1'), ::testing::Bool()));

TEST_F(ArchiveFixture, ProgressScreenShowsTheFileAndTheTotals) {
  answer_prompts();
  program.frame.id_given = true;
  select("C:\\DATA\\ONE.TXT", std::string(1234, 'x'));
  select("C:\\DATA\\TWO.TXT", std::string(2000, 'y'));
  std::vector<std::string> rows;
  // The index save comes after the last file, so the captured screen holds the finished totals and
  // the details of TWO.TXT.
  capture_when_shown("Please wait... Now saving archive index to disk", rows);
  EXPECT_EQ(run(), 0);
  // The rows stay empty if the text was never shown. Stopping here keeps the indexing below from
  // reaching past the vector.
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_NE(rows[1].find("V E L M O R I X"), std::string::npos);
  EXPECT_EQ(rows[1].substr(72, 6), "ID=VLX");
  EXPECT_EQ(rows[8].substr(25, 6), "Files:");
  EXPECT_EQ(rows[8].substr(39, 1), "2");
  // Column 52 counts the files done and column 66 those still to do; here 2 and 0.
  EXPECT_EQ(rows[8].substr(52, 15), "2             0");
  // 1,234 + 2,000 bytes: the total in column 39 and the bytes done in column 52 agree at the end
  // of the run.
  EXPECT_EQ(rows[9].substr(39, 5), "3,234");
  EXPECT_EQ(rows[9].substr(52, 5), "3,234");
  EXPECT_EQ(rows[14].substr(37, 6), "2,000 ");
  EXPECT_EQ(rows[15].substr(45, 1), "/");  // the file's own stamp
  EXPECT_EQ(rows[17].substr(48, 28), "Disk statistics for drive A:");
  EXPECT_EQ(rows[23].substr(2, 20), "Percentage Complete:");
  EXPECT_EQ(program.progress.thermometer_window, 0);
}

// A run's totals pass 32 bits on today's disks; here the total is made
// up, the file written small.
TEST_F(ArchiveFixture, TotalsBeyondFourGigabytesShowAndLogWhole) {
  answer_prompts();
  program.options.logging = 'Y';
  // Comes before select, which then adds the file's 4 bytes to the run's total.
  program.frame.diskscan_mode = true;
  select("C:\\DATA\\ONE.TXT", "data");
  // Adds 5,368,709,120 bytes, making the total 5,368,709,124. A 32-bit count would wrap to
  // 1,073,741,828.
  program.archive.run_total_bytes += int64_t(5) << 30;
  std::vector<std::string> rows;
  capture_when_shown("Please wait... Now saving archive index to disk", rows);
  EXPECT_EQ(run(), 0);
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[9].substr(39, 13), "5,368,709,124");
  // Only the 4 real bytes are done, which leaves 5,368,709,120 to go and rounds to 0 percent.
  EXPECT_EQ(rows[9].substr(52, 2), "4 ");
  EXPECT_EQ(rows[9].substr(66, 13), "5,368,709,120");
  EXPECT_EQ(rows[23].substr(24, 3), " 0%");
  EXPECT_NE(log().find("  ARCHIVE:COMPLETED SD:1 LD:1 TF:1 TB:5368709124\n"), std::string::npos) << log();
}

// /S mounts the first volume without asking; the completion line still
// names the volumes the run used.
TEST_F(ArchiveFixture, SkippedPromptStillCountsTheVolumes) {
  answer_prompts();
  program.options.logging = 'Y';
  program.media.skip_prompt = true;
  select("C:\\DATA\\ONE.TXT", "data");
  EXPECT_EQ(run(), 0);
  EXPECT_NE(log().find("  ARCHIVE:COMPLETED SD:1 LD:1 TF:1 TB:4\n"), std::string::npos) << log();
}

// Draws the rows directly, without a run. The trailing blanks matter: each field is padded to its
// full width, 40, 13 and 12 columns, so a short value wipes out what a longer one left there.
TEST_F(ArchiveFixture, CurrentFileRows) {
  PROCESS r;
  ASSERT_TRUE(make_process(r, "C:\\DATA\\MEMO.TXT", 1234567, 0x5B8D, 0x53C0, 0));
  show_current_file(program, "C:\\DATA\\", "MEMO.TXT", r);
  // The drawing has to be flushed before the rows are read back.
  kit.w_flush();
  EXPECT_EQ(keys.row_text(12).substr(37, 40), "C:\\DATA\\" + std::string(32, ' '));
  EXPECT_EQ(keys.row_text(13).substr(37, 13), "MEMO.TXT     ");
  EXPECT_EQ(keys.row_text(14).substr(37, 12), "1,234,567   ");
}

// The extension decides, not the rest of the name or the content: ZIP.TXT is compressed although
// its name says ZIP, and the five files hold the same 5,000 bytes.
TEST_F(ArchiveFixture, StoredAsIsNamesKeepTheirBytes) {
  answer_prompts();
  program.options.ctype = '2';
  const std::pair<const char*, char> cases[] = {{"C:\\DATA\\PICS.GIF", 'N'},
                                                {"C:\\DATA\\DATA.ZIP", 'N'},
                                                {"C:\\DATA\\A.ARJ", 'N'},
                                                {"C:\\DATA\\LETTER.TXT", '2'},
                                                {"C:\\DATA\\ZIP.TXT", '2'}};
  for (auto [path, type] : cases) select(path, std::string(5000, 'z'));
  EXPECT_EQ(run(), 0);
  const auto records = index_records();
  ASSERT_EQ(records.size(), std::size(cases));
  for (std::size_t i = 0; i < records.size(); ++i)
    EXPECT_EQ(records[i].ctype, cases[i].second) << cases[i].first;
  // The type N chosen for single files must not stick in the user's option.
  EXPECT_EQ(program.options.ctype, '2');
}

// With an empty list the run ends before it asks for a volume, so no medium is created for volume
// 1.
TEST_F(ArchiveFixture, EmptyListSaysSoAndSavesNothing) {
  keys.when("No files found to process", {kEnter});
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(program.frame.help_context, 44);
  EXPECT_FALSE(program.frame.archiving_active);
  EXPECT_FALSE(fs::exists(medium(1)));
}

TEST_F(ArchiveFixture, EscIsActedOnAfterTheFileAndNoGoesOn) {
  answer_prompts();
  select("C:\\DATA\\A.TXT", "aaa");
  select("C:\\DATA\\B.TXT", "bbb");
  // Opens the output ahead of the run. Otherwise the mount prompt would come up first and could
  // swallow the waiting Esc.
  ASSERT_EQ(media::ZORVOARC(program, media::kOpenOutput), 0);  // no prompt in between
  keys.press({kEsc});                                          // waiting before the first file is done
  // The question opens with Yes selected, so the right arrow moves to No before Enter confirms.
  // Enter alone, as in the next test, means Yes.
  keys.when("Do you want to quit? (No files will be changed)", {kit::kKeyRight, kEnter});
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(index_records().size(), 2u);
}

TEST_F(ArchiveFixture, EscYesSavesTheIndexesAndDeletesNothing) {
  answer_prompts();
  // Asks for archived files to be deleted, so that A.TXT surviving below proves that quitting
  // cancels the deletion.
  program.options.delete_ = '1';
  select("C:\\DATA\\A.TXT", "aaa");
  select("C:\\DATA\\B.TXT", "bbb");
  ASSERT_EQ(media::ZORVOARC(program, media::kOpenOutput), 0);
  keys.press({kEsc});
  keys.when("Do you want to quit? (No files will be changed)", {kEnter});
  // Quitting returns -1, unlike the failed first file in the next test, which returns 0.
  EXPECT_EQ(run(), -1);
  // Esc is looked at once the current file is finished, so A.TXT is archived and B.TXT is not. The
  // indexes are still saved to the volume's label, which keeps A.TXT restorable.
  EXPECT_EQ(index_records().size(), 1u);
  EXPECT_EQ(label_on_shelf(1).indxsave, 'Y');
  EXPECT_TRUE(exists("C:\\DATA\\A.TXT"));
  EXPECT_EQ(program.archive.count, 0);
  EXPECT_EQ(program.run.reset_backup, 'N');
}

TEST_F(ArchiveFixture, AFailedFirstFileEndsTheRunWithNothingToSave) {
  answer_prompts();
  program.options.logging = 'Y';
  program.options.delete_ = '1';
  select("C:\\DATA\\GONE.TXT", "gone");
  select("C:\\DATA\\KEPT.TXT", "kept");
  // Removed after select, which needs the file on disk to build its record. The run then finds a
  // listed file that is gone and gets DOS error 2, file not found.
  fs::remove(c_dir() / "DATA" / "GONE.TXT");
  keys.when("Error 2 accessing file C:\\DATA\\GONE.TXT", {kEnter});
  keys.when("Processing ended abnormally", {kEnter});
  // The failure is told by the messages and the log, not by the return value. As nothing was
  // archived, no index save is due, KEPT.TXT stays and no delete list is written.
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(program.archive.archive_state, kNothingUnsaved);
  EXPECT_TRUE(index_records().empty());
  EXPECT_NE(log().find("  ARCHIVE:ERROR 8 2\n"), std::string::npos) << log();
  EXPECT_EQ(log().find("COMPLETED"), std::string::npos);
  EXPECT_TRUE(exists("C:\\DATA\\KEPT.TXT"));
  EXPECT_FALSE(fs::exists(data_dir() / "VELMORIX.DEL"));
}

TEST_F(ArchiveFixture, ResetAttrClearsTheArchiveBitOnlyWhereItWasSet) {
  answer_prompts();
  program.run.reset_backup = 'Y';
  select("C:\\DATA\\SET.TXT", "set");
  select("C:\\DATA\\CLEAR.TXT", "clear");
  ASSERT_EQ(dos.set_attributes("C:\\DATA\\CLEAR.TXT", platform::kAttrReadOnly), 0);
  // Both the disk and the list must say read-only: select built this record while the file still
  // had the attributes it was created with. Index 1 is the second file selected.
  program.archive.pr_array[1].fattr = platform::kAttrReadOnly;
  EXPECT_EQ(run(), 0);
  uint8_t set = 0, clear = 0;
  ASSERT_EQ(dos.get_attributes("C:\\DATA\\SET.TXT", set), 0);
  ASSERT_EQ(dos.get_attributes("C:\\DATA\\CLEAR.TXT", clear), 0);
  EXPECT_EQ(set & platform::kAttrArchive, 0);
  // Compares the whole byte, so a run that set or cleared any other attribute would fail too.
  EXPECT_EQ(clear, platform::kAttrReadOnly);
  EXPECT_EQ(program.run.reset_backup, 'N');
}

TEST_F(ArchiveFixture, GroupTotalsGrowByTheWholeRunAtItsStart) {
  answer_prompts();
  store::GroupRecord group;
  store::set_fixed_text(group.name, "LETTERS");
  group.description = "old letters";
  int32_t id = 0;
  // Adds the group, reads it back, raises its totals to 3 files and 100 bytes and stores it again.
  // The id filled in along the way is what the run and the later checks use.
  ASSERT_EQ(store::IOMG(program, 'A', id, group), 0);
  ASSERT_EQ(store::IOMG(program, 'F', id, group), 0);
  store::add_to_group_totals(group, 3, 100);
  ASSERT_EQ(store::IOMG(program, 'U', id, group), 0);
  // The list has a blank record in front and positions count from 1, so position 2 is the LETTERS
  // group.
  program.groups.list = {store::GroupRecord{}, group};
  program.groups.selected_position = 2;
  program.groups.selected_id = id;
  select("C:\\DATA\\A.TXT", std::string(40, 'a'));
  select("C:\\DATA\\B.TXT", std::string(60, 'b'));
  std::vector<std::string> rows;
  capture_when_shown("Archive group: LETTERS", rows);
  EXPECT_EQ(run(), 0);
  ASSERT_FALSE(rows.empty());
  EXPECT_NE(rows[5].find("Archive group: LETTERS"), std::string::npos);
  ASSERT_EQ(store::IOMG(program, 'F', id, group), 0);
  // 3 + 2 files, and below 100 + 40 + 60 bytes. Adding the run's totals twice would give 7 and
  // 300.
  EXPECT_EQ(store::group_file_count(group), 5u);
  EXPECT_EQ(store::group_byte_count(group), 200u);
  EXPECT_TRUE(program.groups.list.empty());
  for (const auto& r : index_records()) EXPECT_EQ(r.groupid, id);
}

TEST_F(ArchiveFixture, VerboseLogNamesEveryFile) {
  answer_prompts();
  program.options.logging = 'Y';
  program.log.verbose = true;
  select("C:\\DATA\\A.TXT", "a");
  EXPECT_EQ(run(), 0);
  EXPECT_NE(log().find("  ARCHIVED:C:\\DATA\\A.TXT\n"), std::string::npos) << log();
}

// In disk-scan mode the run reads its list from DISK.FIL, so the test writes bad records there by
// hand. A record cut off after 100 of 166 bytes and one whose path has no terminator must each end
// the program with their own message and exit code 0.
TEST_F(ArchiveFixture, DamagedWorkFileRecordsEndTheProgramWithAMessage) {
  struct Case {
    std::string bytes;
    const char* message;
  };
  const PROCESS good = [] {
    PROCESS r;
    make_process(r, "C:\\DATA\\A.TXT", 1, 0, 0, 0);
    return r;
  }();
  const auto encoded = encode(good);
  std::string unterminated(encoded.begin(), encoded.end());
  std::fill(unterminated.begin(), unterminated.begin() + 100, 'N');
  const Case cases[] = {{std::string(encoded.begin(), encoded.begin() + 100), "Read error in GETARCREC"},
                        {unterminated, "Damaged record 0 in DISK.FIL (GETARCREC)"}};
  for (const Case& c : cases) {
    program.frame.diskscan_mode = true;
    program.frame.leaving = false;
    std::FILE* file = program.files.disk_fil;
    ASSERT_TRUE(file);
    std::rewind(file);
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), file);
    // Standard C wants a flush or a seek between writing and reading on the same stream, and the
    // run reads through this one.
    std::fflush(file);
    // No select was called, so the count is set by hand to make the run fetch record 0.
    program.archive.count = 1;
    keys.when(c.message, {kEnter});
    EXPECT_EQ(exit_code_of([&] { run(); }), 0) << c.message;
    EXPECT_EQ(keys.keys_left(), 0u) << c.message;
    // Ending the program closes the data files. They are opened again so that the next case has a
    // DISK.FIL to write to.
    ASSERT_EQ(store::open_data_files(program, "V:\\VELM.EXE"), 0);
  }
}

TEST_F(ArchiveFixture, AFileOfFourGigabytesIsKept) {
  answer_prompts();
  program.options.delete_ = '1';
  select("C:\\DATA\\SMALL.TXT", "small");
  fs::create_directories(c_dir() / "DATA");
  { std::ofstream huge(c_dir() / "DATA" / "HUGE.BIN", std::ios::binary); }
  // 4,294,967,296 bytes is one more than a 32-bit size can hold.
  fs::resize_file(c_dir() / "DATA" / "HUGE.BIN", uint64_t(1) << 32);  // sparse
  PROCESS r;
  // The record is made by hand with the largest size its field can carry, as select would have to
  // write the content out.
  ASSERT_TRUE(make_process(r, "C:\\DATA\\HUGE.BIN", 0xFFFFFFFF, 0, 0, 0));
  ASSERT_TRUE(add_to_selection(program, r));
  keys.when("C:\\DATA\\HUGE.BIN is too large to archive and is kept", {kEnter});
  EXPECT_EQ(run(), 0);
  // Deletion is on and SMALL.TXT is deleted after archiving, but a file that was skipped must stay
  // on the disk at its full length.
  EXPECT_EQ(fs::file_size(c_dir() / "DATA" / "HUGE.BIN"), uint64_t(1) << 32);
  EXPECT_FALSE(exists("C:\\DATA\\SMALL.TXT"));
  EXPECT_EQ(index_records().size(), 1u);
}

TEST_F(ArchiveFixture, LastLabelBlockGoldenBytes) {
  answer_prompts();
  program.options.ctype = 'N';
  select("C:\\DATA\\A.TXT", "abc");
  EXPECT_EQ(run(), 0);
  const auto bytes = media::encode(label_on_shelf(1));
  // indxsave, the four letters, a pad byte, then offsets, sizes, volumes
  // and order numbers, each in the order F, V, G, O. The options file
  // follows the 127-byte entry of A.TXT (its directory's record, header,
  // data and trailer); each part's header is 90 bytes.
  EXPECT_EQ(testing::hex(std::span(bytes).subspan(12)),
            "59"
            "46"
            "56"
            "47"
            "4f"
            "00"
            "79030000"
            "97020000"
            "0f030000"
            "7f000000"
            "56000000"
            "0e000000"
            "00000000"
            "ae010000"
            "0100"
            "0100"
            "0100"
            "0100"
            "0400"
            "0200"
            "0300"
            "0100")
      << testing::hex(std::span(bytes).subspan(12));
}

TEST_F(ArchiveFixture, UnattendedRunLeavesTheLastLinesUpForTwoSeconds) {
  // Answers the mount prompt but not the closing message. An unattended run must not wait for a
  // key there; it pauses at least 2,000 milliseconds instead.
  keys.always("  Waiting  ", {kEnter});
  program.run.unattended = true;
  select("C:\\DATA\\A.TXT", "abc");
  std::vector<std::string> rows;
  capture_when_shown("Archiving complete.  Remove the diskette", rows);
  EXPECT_EQ(run(), 0);
  EXPECT_FALSE(rows.empty());
  EXPECT_GE(keys.slept(), 2000u);
  EXPECT_EQ(keys.keys_left(), 0u);
}

}  // namespace
}  // namespace velm::archive
