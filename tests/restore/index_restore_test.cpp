// The index restore: the four data files come back from the last volume's
// index save, all together or not at all.

#include "restore/index_restore.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "app/startup.hpp"
#include "media/arc_records.hpp"
#include "restore/restore_fixture.hpp"
#include "restore/state.hpp"

namespace velm::restore {
namespace {

// Asked once the saved copy fails; these tests answer No.
const std::string kRebuildQuestion = "Rebuild the indexes by reading every volume?";

// Matches the full text of the question; any other message is simply acknowledged with Enter.
int answer_to(const std::string& text) { return text == kRebuildQuestion ? 'N' : kEnter; }

struct IndexRestore : ::testing::Test, ArchiveSet {
  void SetUp() override {
    archive_some_files();
    // split() is virtual and SetUp runs once the object is fully built, so a derived fixture
    // decides here how the save is laid out.
    save_indexes(split());
  }
  virtual bool split() const { return false; }

  // Runs the index restore as the menu does between activities, answering
  // the first prompt and then the messages expected, in order.
  int restore(const std::vector<std::string>& messages = {}) {
    // The answers are queued before the call because restore_indexes asks for them while it runs.
    // A message that never came up leaves its key behind, which expect_all_answered() then
    // reports.
    program.restore.action = kIndexRestore;
    keys.when("Press <Enter> when diskette is ready", {kEnter});
    for (const std::string& text : messages) keys.when(text, {answer_to(text)});
    return restore_indexes(program);
  }
  void expect_all_answered() const { EXPECT_EQ(keys.keys_left(), 0u) << screen(); }
  // Replaces every data file with something recognisably different.
  void change_data_files() {
    // Each file then holds "current " and its own name, so a test can tell a file left alone from
    // one restored, and from one restored under the wrong name.
    for (const char* name : kSaveOrder)
      testing::write_file(data_dir() / name, std::string("current ") + name);
  }
};

TEST_F(IndexRestore, UtilitiesItemRestoresDeletedIndexesByteForByte) {
  // The program has to start without any of its data files, reach the menu and bring all four back
  // from the volume.
  for (const char* name : kSaveOrder) fs::remove(data_dir() / name);
  load_last_volume();
  keys.when("Main Menu", "U");
  keys.when("Utilties", "B");
  keys.when("Press <Enter> when diskette is ready", {kEnter});
  keys.when("Index successfully restored", {kEnter});
  keys.when("Main Menu", "E");
  EXPECT_EQ(exit_code_of([&] { run_program(program, {"V:\\VELM.EXE", "/NC"}); }), 0);
  expect_all_answered();
  for (const char* name : kSaveOrder) EXPECT_EQ(testing::read_file(data_dir() / name), saved[name]) << name;
  EXPECT_EQ(program.run.overlay_mode, 'A') << "the overwrite rule is the user's again";
}

TEST_F(IndexRestore, EscAtTheFirstPromptRestoresNothing) {
  change_data_files();
  const auto before = data_directory();
  // Does not go through restore(), which would answer this prompt with Enter.
  program.restore.action = kIndexRestore;
  keys.when("Press <Enter> when diskette is ready", {kEsc});
  EXPECT_EQ(restore_indexes(program), -2);
  EXPECT_EQ(data_directory(), before);
}

TEST_F(IndexRestore, MediumWithoutLabelRestoresNothing) {
  change_data_files();
  const auto before = data_directory();
  dos.drives().request_volume('A', 9, false);  // no such medium: the drive is empty
  EXPECT_NE(restore({"No (A:\\VOL_*.VOL) volume file on disk", kRebuildQuestion}), 0);
  expect_all_answered();
  EXPECT_EQ(data_directory(), before);
}

TEST_F(IndexRestore, ShortLabelEndsTheProgram) {
  load_last_volume();
  testing::write_file(label_file(last_volume), testing::read_file(label_file(last_volume)).substr(0, 60));
  // A label cut to 60 bytes leads neither to a return value nor to the rebuild question: the
  // program ends with code 8, and exit_code_of picks that up.
  EXPECT_EQ(exit_code_of([&] { restore({"invalid volume length, expected 66 chars, read 60"}); }), 8);
}

TEST_F(IndexRestore, LabelFileLongerThanTheLabelIsReadAsTheLabel) {
  change_data_files();
  load_last_volume();
  // The bytes behind the label must be ignored: the restore gives the same four files as with an
  // untouched label.
  testing::write_file(label_file(last_volume),
                      testing::read_file(label_file(last_volume)) + "trailing bytes");
  ASSERT_EQ(restore(), 0);
  expect_all_answered();
  for (const char* name : kSaveOrder) EXPECT_EQ(testing::read_file(data_dir() / name), saved[name]) << name;
}

TEST_F(IndexRestore, VolumeWithoutSavedIndexesOffersTheRebuildFromEveryVolume) {
  change_data_files();
  media::LABELFIL label = last_label();
  label.indxsave = 'N';
  write_last_label(label);
  load_last_volume();
  program.restore.action = kIndexRestore;
  keys.when("Press <Enter> when diskette is ready", {kEnter});
  // This test answers Yes, so it queues its own keys instead of using restore(). The rebuilt file
  // index must equal the saved one, and the file that stood there before becomes the .OLD copy.
  keys.when(kRebuildQuestion, {'Y'});
  keys.when("2 archived files found on 1 volumes.", {kEnter});
  ASSERT_EQ(restore_indexes(program), 0) << screen();
  expect_all_answered();
  auto now = data_directory();
  EXPECT_EQ(now["VLXFILIX.DAT"], saved["VLXFILIX.DAT"]) << "every record as the archive run wrote it";
  EXPECT_EQ(now["VLXFILIX.OLD"], "current VLXFILIX.DAT");
  EXPECT_EQ(now["VLXMORIX.DAT"], "current VLXMORIX.DAT") << "the options record is left as it is";
}

// The save's parts on two volumes: the options file on volume 1, the
// indexes on volume 2, the last.
struct SplitIndexRestore : IndexRestore {
  bool split() const override { return true; }
};

TEST_F(SplitIndexRestore, PartOnAnEarlierVolumeIsAskedForAndKeepsItsName) {
  ASSERT_EQ(last_volume, 2);
  ASSERT_EQ(last_label().odisk, 1);
  change_data_files();
  const auto vlx_indexes = data_directory();
  // Four bytes, to take the terminating zero along. From here on the program's own id is ABC,
  // while the volumes hold files named VLX.
  std::memcpy(program.frame.id, "ABC", 4);
  load_last_volume();
  // Once volume 1 is in the drive, the last volume is asked for again.
  ASSERT_EQ(restore({"Insert archive disk 1 into drive A.", "Insert archive disk 2 into drive A."}), 0);
  expect_all_answered();

  auto now = data_directory();
  // The three indexes saved on the last volume arrive under the program's id. The options file,
  // saved on volume 1, replaces VLXMORIX.DAT under its own name.
  EXPECT_EQ(now["ABCVOLIX.DAT"], saved["VLXVOLIX.DAT"]);
  EXPECT_EQ(now["ABCGRPIX.DAT"], saved["VLXGRPIX.DAT"]);
  EXPECT_EQ(now["ABCFILIX.DAT"], saved["VLXFILIX.DAT"]);
  EXPECT_EQ(now["VLXMORIX.DAT"], saved["VLXMORIX.DAT"]) << "saved on another volume: no rename";
  // count() does not add the name to the map as operator[] would, which matters for the size
  // compared below: the old files plus the three new ABC ones.
  EXPECT_EQ(now.count("ABCMORIX.DAT"), 0u);
  for (const char* name : {"VLXVOLIX.DAT", "VLXGRPIX.DAT", "VLXFILIX.DAT"})
    EXPECT_EQ(now[name], vlx_indexes.at(name));
  EXPECT_EQ(now.size(), vlx_indexes.size() + 3) << "no temporary file is left";
  EXPECT_FALSE(program.media.prompt_suppressed);
  EXPECT_FALSE(program.restore.id_rename);
}

// A label whose index-save block cannot be trusted restores nothing.
struct BadLabel {
  const char* what;
  std::function<void(media::LABELFIL&)> change;
  std::vector<std::string> messages;  // shown in this order
};

const std::string kFileIndexFailed = "Restore of index (VLXFILIX.DAT) failed with rc=8";

// The message names the part at which the restore gave up. The save has four parts on a single
// volume, so order 5 and volume 2 are both just out of range. A bad offset is only noticed while
// reading, so the reader's own message can come before the failure.
const BadLabel kBadLabels[] = {
    {"NoIndexSave", [](media::LABELFIL& l) { l.indxsave = 'N'; }, {kRebuildQuestion}},
    {"NegativeOffset", [](media::LABELFIL& l) { l.foffset = -1; }, {kFileIndexFailed, kRebuildQuestion}},
    {"NegativeSize",
     [](media::LABELFIL& l) { l.gsize = -5; },
     {"Restore of index (VLXGRPIX.DAT) failed with rc=8", kRebuildQuestion}},
    {"VolumeZero",
     [](media::LABELFIL& l) { l.vdisk = 0; },
     {"Restore of index (VLXVOLIX.DAT) failed with rc=8", kRebuildQuestion}},
    {"VolumeAfterTheLast",
     [](media::LABELFIL& l) { l.odisk = 2; },
     {"Restore of index (VLXMORIX.DAT) failed with rc=8", kRebuildQuestion}},
    {"OrderOutOfRange", [](media::LABELFIL& l) { l.fseq = 5; }, {kFileIndexFailed, kRebuildQuestion}},
    {"OrderTwice", [](media::LABELFIL& l) { l.gseq = l.fseq; }, {kFileIndexFailed, kRebuildQuestion}},
    {"PartNotRecorded", [](media::LABELFIL& l) { l.findex = '-'; }, {kFileIndexFailed, kRebuildQuestion}},
    {"HeaderOfAnotherIndex",
     [](media::LABELFIL& l) { std::swap(l.foffset, l.goffset); },
     {"Restore of index (VLXGRPIX.DAT) failed with rc=8", kRebuildQuestion}},
    // The first file's header, after the record of its directory.
    {"HeaderOfAUserFile",
     [](media::LABELFIL& l) { l.foffset = int32_t(media::kDirectoryRecordSize); },
     {kFileIndexFailed, kRebuildQuestion}},
    {"OffsetPastTheEnd",
     [](media::LABELFIL& l) { l.foffset = 5'000'000; },
     {"ERROR:  Read 0 needed 2", kFileIndexFailed, kRebuildQuestion}},
    {"OffsetInsideARecord",
     [](media::LABELFIL& l) { l.foffset = 1; },
     {"Invalid file header rec", kFileIndexFailed, kRebuildQuestion}},
};

struct BadLabels : IndexRestore, ::testing::WithParamInterface<BadLabel> {};

TEST_P(BadLabels, RestoreNothingAndKeepTheFilesThere) {
  // The files are changed before the snapshot, so a single part put in place before the bad one
  // was noticed would make the two directories differ.
  change_data_files();
  const auto before = data_directory();
  media::LABELFIL label = last_label();
  GetParam().change(label);
  write_last_label(label);
  load_last_volume();
  EXPECT_NE(restore(GetParam().messages), 0);
  expect_all_answered();
  EXPECT_EQ(data_directory(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadLabels, ::testing::ValuesIn(kBadLabels),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(IndexRestore, PartCutShortLeavesTheGoodIndexesInPlace) {
  change_data_files();
  const auto before = data_directory();
  // The last part, the file index, loses most of its data: the other three
  // are whole by then.
  const media::LABELFIL label = last_label();
  ASSERT_EQ(label.fseq, 4);
  // The label stays correct and the part's header can still be found; the fault only shows while
  // its data is read, when the other parts have already been unpacked.
  cut_entry_data(last_volume, label.foffset, label.fsize);
  load_last_volume();
  EXPECT_EQ(restore({"error decompressing/reading archive data", kFileIndexFailed, kRebuildQuestion}), 8);
  expect_all_answered();
  EXPECT_EQ(data_directory(), before);
}

// A save taken of an index that was already damaged: the volume holds a
// faithful copy of a file no reader accepts.
struct SavedIndexSpoilt : ::testing::Test, ArchiveSet {
  struct Spoil {
    const char* name;
    std::function<std::string(const std::string&)> change;
  };
  // The order is essential: the file is spoilt before the save, so the volume holds the spoilt
  // bytes, and the data files are replaced after it, so that anything put in place shows. The
  // first prompt is queued here, which is why restore() below adds only the messages after it.
  void save_with(const Spoil& spoil) {
    archive_some_files();
    const fs::path file = data_dir() / spoil.name;
    testing::write_file(file, spoil.change(testing::read_file(file)));
    save_indexes();
    for (const char* name : kSaveOrder)
      testing::write_file(data_dir() / name, std::string("current ") + name);
    load_last_volume();
    program.restore.action = kIndexRestore;
    keys.when("Press <Enter> when diskette is ready", {kEnter});
  }
  int restore(const std::vector<std::string>& messages) {
    for (const std::string& text : messages) keys.when(text, {answer_to(text)});
    const int result = restore_indexes(program);
    EXPECT_EQ(keys.keys_left(), 0u) << screen();
    return result;
  }
  static std::size_t first_record_size(const std::string& bytes) {
    // The length word is stored low byte first and does not count itself: 0x30 0x00 gives 2 + 48 =
    // 50. Without the casts to uint8_t a byte from 0x80 up could turn negative and spoil the sum.
    return 2 + (uint8_t(bytes[0]) | uint8_t(bytes[1]) << 8);
  }
};

TEST_F(SavedIndexSpoilt, DamagedIndexIsRefusedAndNothingIsPutInPlace) {
  // The second record's length word as a record cut short and appended
  // after would leave it.
  save_with({"VLXFILIX.DAT", [](const std::string& bytes) {
               std::string spoilt = bytes;
               const std::size_t second = first_record_size(bytes);
               // Low byte first, 0x6f and 0x18 make 0x186F, the 6255 in the message.
               spoilt[second] = '\x6f';
               spoilt[second + 1] = '\x18';
               return spoilt;
             }});
  // The saved copy already carries the damage, but the first record is untouched, so its length
  // still leads to the second one.
  const std::size_t second = first_record_size(saved["VLXFILIX.DAT"]);
  const auto before = data_directory();
  EXPECT_EQ(restore({"Saved file index V:\\VLXFILIX.DAT damaged: record length 6255 at offset " +
                         std::to_string(second),
                     kFileIndexFailed, kRebuildQuestion}),
            8);
  EXPECT_EQ(data_directory(), before);
}

TEST_F(SavedIndexSpoilt, DamagedVolumeIndexIsRefused) {
  // Only the low byte of the first length word changes, to 13; the message expects exactly 13, so
  // the high byte is zero.
  save_with({"VLXVOLIX.DAT", [](const std::string& bytes) { return "\x0d" + bytes.substr(1); }});
  const auto before = data_directory();
  EXPECT_NE(restore({"Saved volume index V:\\VLXVOLIX.DAT damaged: record length 13 at offset 0",
                     "Restore of index (VLXVOLIX.DAT) failed with rc=8", kRebuildQuestion}),
            0);
  EXPECT_EQ(data_directory(), before);
}

TEST_F(SavedIndexSpoilt, RecordCutShortAtTheEndIsDroppedAndTheRestPutInPlace) {
  // The length is given because the text contains a zero byte, at which it would otherwise end.
  // The word announces 48 bytes and only 7 follow, 9 bytes in all with the word.
  const std::string cut("\x30\x00partial", 9);
  save_with({"VLXGRPIX.DAT", [&](const std::string& bytes) { return bytes + cut; }});
  // The save was taken with the cut record in place, so the expected file is the saved one without
  // its last 9 bytes. Nothing else is refused: the result is 0 and the other indexes are put in
  // place too.
  const std::string whole = saved["VLXGRPIX.DAT"].substr(0, saved["VLXGRPIX.DAT"].size() - cut.size());
  EXPECT_EQ(restore({"Cut record in group index V:\\VLXGRPIX.DAT: 9 bytes dropped at offset " +
                     std::to_string(whole.size())}),
            0);
  EXPECT_EQ(testing::read_file(data_dir() / "VLXGRPIX.DAT"), whole);
  EXPECT_EQ(testing::read_file(data_dir() / "VLXFILIX.DAT"), saved["VLXFILIX.DAT"]);
}

}  // namespace
}  // namespace velm::restore
