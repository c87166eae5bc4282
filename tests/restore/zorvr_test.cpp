// The restore of one file: where it goes, what becomes of a file already
// there, and that a restore which goes wrong never costs that file.

#include "restore/zorvr.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "frame/utilities.hpp"
#include "media/arc_records.hpp"
#include "media/state.hpp"
#include "restore/restore_fixture.hpp"
#include "restore/state.hpp"

namespace velm::restore {
namespace {

// The stamp that restored files are checked against, packed the DOS way: a date holds the years
// since 1980 in its top 7 bits, then 4 bits of month and 5 of day; a time holds 5 bits of hour, 6
// of minute and 5 of two-second steps. 0x5B8D splits into 45, 12 and 13, so 13 December 2025, and
// 0x53C0 into 10, 30 and 0, so 10:30. A later stamp is therefore also the higher number.
constexpr uint16_t kArchivedDate = 0x5B8D;
constexpr uint16_t kArchivedTime = 0x53C0;

struct Zorvr : ::testing::Test, ArchiveSet {
  const std::string content = "a memo worth keeping, " + std::string(5000, 'k');

  // Puts the memo on a volume and keeps the index record that comes back, since ZORVR takes the
  // file to restore from program.indexes.file_record. Rule 'Y' replaces without asking; a test of
  // another rule sets it afterwards.
  void SetUp() override {
    answer_mount();
    program.indexes.file_record = archive("MEMO.TXT", content, 0x21);
    // The volume was being written until here and has to be closed before a restore reads it back.
    ASSERT_EQ(media::pf_close(program, program.media.output_file), 0);
    program.restore.action = kRestoreRun;
    program.run.overlay_mode = 'Y';
  }

  fs::path original() const { return c_dir() / "DATA" / "MEMO.TXT"; }

  // The umask can only be read by setting it, so it is set to 0 for a moment and put back. It
  // belongs to the whole process: a file made by another thread in between would get the wrong
  // mode.
  static mode_t current_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
  }

  // A file of the memo's name that is there before the restore.
  void put_existing(const std::string& bytes, uint16_t date, uint16_t time, uint8_t attributes) {
    // The bytes go in from the host side, then the stamp and attributes through the emulated DOS,
    // so that they are kept the way ZORVR will look them up.
    testing::write_file(original(), bytes);
    platform::Handle handle = 0;
    ASSERT_EQ(dos.open("C:\\DATA\\MEMO.TXT", platform::Access::read_write, handle), 0);
    ASSERT_EQ(dos.set_file_time(handle, date, time), 0);
    ASSERT_EQ(dos.close(handle), 0);
    // The attributes come last, because a file that is already read-only could not be opened for
    // read_write to set its time.
    ASSERT_EQ(dos.set_attributes("C:\\DATA\\MEMO.TXT", attributes), 0);
  }

  // A failed ASSERT leaves only this helper, not the test that called it, so callers start with
  // date and time at 0 and their own checks fail too.
  void stamp_of(const std::string& path, uint16_t& date, uint16_t& time) {
    platform::Handle handle = 0;
    ASSERT_EQ(dos.open(path, platform::Access::read, handle), 0);
    ASSERT_EQ(dos.get_file_time(handle, date, time), 0);
    ASSERT_EQ(dos.close(handle), 0);
  }

  // Restores the memo and answers each expected message with Enter. No keys may be left over at
  // the end: one left means that an expected message never came up.
  int run(std::string_view target = "", const std::vector<std::string>& messages = {}) {
    for (const std::string& text : messages) keys.when(text, {kEnter});
    const int result = ZORVR(program, target);
    EXPECT_EQ(keys.keys_left(), 0u) << screen();
    return result;
  }

  // Names of the ".$$$" files directly in the directory. Tests expect none after a restore,
  // whether it worked or not.
  std::vector<std::string> temporaries(const fs::path& directory) const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(directory))
      if (entry.path().extension() == ".$$$") found.push_back(entry.path().filename().string());
    return found;
  }
};

TEST_F(Zorvr, RestoresIntoAnotherDirectoryAsArchived) {
  ASSERT_EQ(run("C:\\NEW"), kDone);
  EXPECT_EQ(testing::read_file(c_dir() / "NEW" / "MEMO.TXT"), content);
  uint16_t date = 0, time = 0;
  stamp_of("C:\\NEW\\MEMO.TXT", date, time);
  EXPECT_EQ(date, kArchivedDate);
  EXPECT_EQ(time, kArchivedTime);
  uint8_t attributes = 0;
  ASSERT_EQ(dos.get_attributes("C:\\NEW\\MEMO.TXT", attributes), 0);
  // 0x21 is the archive bit 0x20 with the read-only bit 0x01, as given to archive() in SetUp.
  // Read-only has to come back too, though the file had to be written and stamped first.
  EXPECT_EQ(attributes, 0x21);
  EXPECT_TRUE(temporaries(c_dir() / "NEW").empty());
  EXPECT_EQ(program.pump.source_handle, -1);
}

// The target directory of an earlier restore, removed since, is made again.
TEST_F(Zorvr, TargetDirectoryRemovedSinceIsMadeAgain) {
  ASSERT_EQ(run("C:\\NEW"), kDone);
  fs::remove_all(c_dir() / "NEW");
  // The target is the same as the time before, so a remembered directory name must not be taken as
  // proof that the directory is still there.
  ASSERT_EQ(run("C:\\NEW"), kDone);
  EXPECT_EQ(testing::read_file(c_dir() / "NEW" / "MEMO.TXT"), content);
}

struct ExistingCase {
  char rule;
  uint16_t date, time;  // of the file already there
  bool replaced;
};

struct ExistingFile : Zorvr, ::testing::WithParamInterface<ExistingCase> {};

// The file already there is read-only, which must not stop a replacement. Afterwards the bit is
// set in both outcomes, but from different sources: from put_existing if the file was kept, from
// the archived 0x21 if it was replaced.
TEST_P(ExistingFile, OverwriteRuleDecides) {
  const ExistingCase c = GetParam();
  put_existing("what was there", c.date, c.time, platform::kAttrReadOnly);
  program.run.overlay_mode = c.rule;
  ASSERT_EQ(run(), kDone);
  const std::string now = testing::read_file(original());
  EXPECT_EQ(now == content, c.replaced);
  if (!c.replaced) {
    EXPECT_EQ(now, "what was there");
  }
  uint8_t attributes = 0;
  ASSERT_EQ(dos.get_attributes("C:\\DATA\\MEMO.TXT", attributes), 0);
  EXPECT_EQ(attributes & platform::kAttrReadOnly, platform::kAttrReadOnly) << "read-only either way";
  EXPECT_TRUE(temporaries(c_dir() / "DATA").empty());
}

// 'Y' replaces even a file of the same stamp, and 'N' keeps even a much older one. 'U' replaces
// only an older file and compares the date before the time: 0x5B8C with 0xBF7D (the day before at
// 23:59:58) is older although its time is higher, and 0x5B8E at midnight is newer although its
// time is lower. An equal stamp counts as not older, so that file stays.
INSTANTIATE_TEST_SUITE_P(Rules, ExistingFile,
                         ::testing::Values(ExistingCase{'Y', kArchivedDate, kArchivedTime, true},
                                           ExistingCase{'N', 0x4000, 0, false},
                                           ExistingCase{'U', kArchivedDate, kArchivedTime - 0x20, true},
                                           ExistingCase{'U', kArchivedDate - 1, 0xBF7D, true},
                                           ExistingCase{'U', kArchivedDate, kArchivedTime, false},
                                           ExistingCase{'U', kArchivedDate + 1, 0, false}));

TEST_F(Zorvr, CheckValueThatDiffersKeepsTheFileThere) {
  put_existing("what was there", 0x4000, 0, 0);
  // Only the index record is changed, the data on the volume is whole. Everything is thus read and
  // unpacked before the difference shows, and the file there must still be untouched at that
  // point.
  program.indexes.file_record.checksum ^= 1;
  EXPECT_EQ(run("", {"CRC error on file C:\\DATA\\MEMO.TXT",
                     "C:\\DATA\\MEMO.TXT not restored: the file on disk is as it was"}),
            kCheckFailed);
  EXPECT_EQ(testing::read_file(original()), "what was there");
  EXPECT_TRUE(temporaries(c_dir() / "DATA").empty());
  EXPECT_EQ(program.frame.help_context, 53);
}

TEST_F(Zorvr, DataCutShortKeepsTheFileThere) {
  put_existing("what was there", 0x4000, 0, 0);
  const store::FILEINDX& memo = program.indexes.file_record;
  // The cut falls in the memo's packed data, so the reading fails first and the check value then
  // differs as well. Both are reported, and the result is that of the check.
  cut_entry_data(1, memo.offset, memo.csize);
  EXPECT_EQ(run("", {"error decompressing/reading archive data", "CRC error on file C:\\DATA\\MEMO.TXT",
                     "C:\\DATA\\MEMO.TXT not restored: the file on disk is as it was"}),
            kCheckFailed);
  EXPECT_EQ(testing::read_file(original()), "what was there");
  EXPECT_TRUE(temporaries(c_dir() / "DATA").empty());
}

// The date stamp alone fails: the file is whole and takes its place all
// the same, new or over the one there, and the result says so.
TEST_F(Zorvr, StampThatFailsKeepsTheWholeFile) {
  // The new file comes first, then the same failure with a file to replace; both end with the
  // archived content in place and kStampFailed.
  for (const bool existing : {false, true}) {
    if (existing) {
      put_existing("what was there", 0x4000, 0, 0);
    } else {
      fs::remove(original());
    }
    // The stamp comes after the look for a file there (and its identity);
    // each case is the first restore into the directory.
    program.utility.last_ensured_directory.clear();
    // The fault has to hit the stamp and not an earlier attributes operation. With a file already
    // there its identity is looked up too, so the last number is 2 instead of 1.
    dos.inject_fault({'C', platform::Op::attributes, platform::kCritGeneralFailure, 1, existing ? 2 : 1});
    EXPECT_EQ(run("", {"DOS error 31 setting file's date stamp C:\\DATA\\MEMO.TXT"}), kStampFailed)
        << existing;
    EXPECT_EQ(testing::read_file(original()), content) << existing;
    EXPECT_TRUE(temporaries(c_dir() / "DATA").empty()) << existing;
    EXPECT_EQ(program.pump.source_handle, -1);
    dos.clear_faults();
  }
}

// The directory is removed beforehand and must still be missing after a good and a bad check,
// which shows that verifying does not even prepare the target. A bad check brings the CRC message
// alone, without "not restored", as no file was at stake.
TEST_F(Zorvr, VerifyModeReadsAndChecksWithoutWriting) {
  program.frame.verify_mode = true;
  fs::remove_all(c_dir() / "DATA");
  EXPECT_EQ(run(), kDone);
  EXPECT_EQ(program.pump.check.value, program.indexes.file_record.checksum);
  program.indexes.file_record.checksum ^= 1;
  EXPECT_EQ(run("", {"CRC error on file C:\\DATA\\MEMO.TXT"}), kCheckFailed);
  EXPECT_FALSE(fs::exists(c_dir() / "DATA"));
}

TEST_F(Zorvr, EmptyEntryMakesAnEmptyStampedFile) {
  // SetUp's answer served the mount for the memo; archiving a second file needs one of its own.
  answer_mount();
  program.indexes.file_record = archive("EMPTY.DAT", "");
  ASSERT_EQ(media::pf_close(program, program.media.output_file), 0);
  // The source is removed, so the empty file found afterwards can only come from the restore,
  // which must make and stamp it although there is no data to write.
  fs::remove(c_dir() / "DATA" / "EMPTY.DAT");
  ASSERT_EQ(run(), kDone);
  EXPECT_EQ(fs::file_size(c_dir() / "DATA" / "EMPTY.DAT"), 0u);
  uint16_t date = 0, time = 0;
  stamp_of("C:\\DATA\\EMPTY.DAT", date, time);
  EXPECT_EQ(date, kArchivedDate);
}

// A file archived as it is on the host: mode, time and owner come back
// exactly, set-id bits only with the owner; an entry of before comes back
// as it always did, with its DOS date and the mode a new file gets.
TEST_F(Zorvr, HostStatusComesBackWithTheFile) {
  // `mode` is what the file has when archived, `back` what it must have after the restore. 04755
  // without the owner kept comes back as 0755, while 06750 with the owner kept stays whole. For an
  // entry of before, `back` is not looked at, since the mode then follows from the umask.
  struct Case {
    mode_t mode;
    bool owners_kept;
    bool before;
    mode_t back;
  };
  const timespec stamp{1'736'000'001, 123'456'789};  // an odd second
  for (const Case& c :
       {Case{0755, false, false, 0755}, Case{0600, false, false, 0600}, Case{0444, false, false, 0444},
        Case{04755, false, false, 0755}, Case{06750, true, false, 06750}, Case{0750, false, true, 0}}) {
    const fs::path path = c_dir() / "DATA" / "HOST.TXT";
    testing::write_file(path, "host file");
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    // Only the modification time is set; UTIME_OMIT leaves the access time as it is.
    const timespec times[2] = {{0, UTIME_OMIT}, stamp};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    dos.set_owners_kept(c.owners_kept);
    answer_mount();
    program.indexes.file_record = archive_as_it_is("HOST.TXT");
    ASSERT_EQ(media::pf_close(program, program.media.output_file), 0);
    if (c.before) as_written_before(program.indexes.file_record);
    ::chmod(path.c_str(), 0644);
    // With the file gone, mode and time found below must come from the archive and not from what
    // was left on disk.
    fs::remove(path);
    ASSERT_EQ(run(), kDone) << c.mode;
    ASSERT_EQ(media::pf_close(program, program.media.input_file), 0);  // the next case appends to the volume
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(testing::read_file(path), "host file");
    if (c.before) {
      // With a umask of 022, for example, 0666 becomes 0644, whatever mode the file was archived
      // with.
      EXPECT_EQ(st.st_mode & 07777, 0666u & ~current_umask()) << "a new file's mode";
      // DOS times count in steps of two seconds, so 1,736,000,001 falls back to 1,736,000,000 and
      // the nanoseconds are lost.
      EXPECT_EQ(st.st_mtim.tv_sec, stamp.tv_sec - 1) << "the DOS date's even second";
      EXPECT_EQ(st.st_mtim.tv_nsec, 0);
    } else {
      EXPECT_EQ(st.st_mode & 07777, c.back) << c.mode;
      EXPECT_EQ(st.st_mtim.tv_sec, stamp.tv_sec) << c.mode;
      EXPECT_EQ(st.st_mtim.tv_nsec, stamp.tv_nsec) << c.mode;
      EXPECT_EQ(st.st_uid, getuid());
    }
  }
}

struct AskCase {
  int key;        // the answer
  uint16_t time;  // of the file already there (the archived date)
  bool replaced;
  char rule_after;
};

struct AskAnswers : Zorvr, ::testing::WithParamInterface<AskCase> {};

// The dates are equal here, so for an answer that depends on age the time alone decides. The rule
// found afterwards shows whether the answer was for this file or for the rest of the run.
TEST_P(AskAnswers, EachAnswerDecidesAndSomeStayForTheRun) {
  const AskCase c = GetParam();
  put_existing("what was there", kArchivedDate, c.time, 0);
  program.run.overlay_mode = 'A';
  keys.when("File MEMO.TXT already exists.  Ok to replace?", {c.key});
  ASSERT_EQ(run(), kDone);
  EXPECT_EQ(testing::read_file(original()) == content, c.replaced);
  EXPECT_EQ(program.run.overlay_mode, c.rule_after);
  EXPECT_EQ(program.frame.help_context, 57);
  EXPECT_TRUE(temporaries(c_dir() / "DATA").empty());
}

// One minute before the archived time, 10:29, as the minutes start at bit 5.
constexpr uint16_t kEarlier = kArchivedTime - 0x20;
// 'Y', 'N', Enter, Esc and 'U' settle this one file and leave the rule at 'A', so the next file is
// asked about again. 'C' does what 'U' does and turns the rule into 'U', 'R' replaces and leaves
// 'Y', 'O' keeps and leaves 'N'. 'U' and 'C' are tried with both times: 10:29 is replaced, 10:30
// is not, being no older than the archived file.
INSTANTIATE_TEST_SUITE_P(
    Answers, AskAnswers,
    ::testing::Values(AskCase{kEnter, kArchivedTime, true, 'A'},  // "Yes" stands first
                      AskCase{'Y', kArchivedTime, true, 'A'}, AskCase{'N', kEarlier, false, 'A'},
                      AskCase{kEsc, kEarlier, false, 'A'}, AskCase{'U', kEarlier, true, 'A'},
                      AskCase{'U', kArchivedTime, false, 'A'}, AskCase{'C', kEarlier, true, 'U'},
                      AskCase{'C', kArchivedTime, false, 'U'}, AskCase{'R', kArchivedTime, true, 'Y'},
                      AskCase{'O', kEarlier, false, 'N'}));

TEST_F(Zorvr, AskShowsBothStampsAndNamesAPlaceholder) {
  put_existing("", 0x26CF, 0, 0);  // 15 June 1999, midnight: a placeholder
  program.run.overlay_mode = 'A';
  std::string question;
  // The question is gone once it is answered, so its screen is caught as it is shown. Only the
  // first one is kept.
  keys.on_present = [&](const kit::Screen&) {
    if (question.empty() && screen().find("Auto-Restore") != std::string::npos) question = screen();
  };
  keys.when("Files MEMO.TXT is an Auto-Restore file", {'O'});
  ASSERT_EQ(run(), kDone);
  EXPECT_NE(question.find("On disk 15JUN99 / 12:00a, in archives "), std::string::npos) << question;
  EXPECT_NE(question.find(" Cont. update "), std::string::npos) << question;
  EXPECT_NE(question.find(" cont. nO replace "), std::string::npos) << question;
  // Answered for the run: the next file of that name is left unasked.
  ASSERT_EQ(run(), kDone);
  EXPECT_EQ(testing::read_file(original()), "");
}

// Rewrites the memo's header on the volume as `change` has it.
void rewrite_header(Zorvr& t, const std::function<void(media::ArcHeader&)>& change) {
  const fs::path archive = t.medium(1) / "ARCHIVE.DAT";
  const std::string bytes = testing::read_file(archive);
  // The index record's offset is where the entry's header begins in the volume file.
  const std::size_t at = std::size_t(t.program.indexes.file_record.offset);
  // The header starts with a length word, low byte first, that does not count itself: bytes 50 00
  // in hex mean 80 bytes after the word, 82 in all.
  const std::size_t length = 2 + (uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
  auto header =
      media::decode_arc_header({reinterpret_cast<const uint8_t*>(bytes.data()) + at, length}).value();
  change(header);
  // A changed directory can make the header longer or shorter, and the bytes after it move along.
  // The offset of the entry itself stays right, but those of later entries would not; the tests
  // rewrite a volume that holds only the memo.
  const auto encoded = media::encode(header);
  testing::write_file(
      archive, bytes.substr(0, at) + std::string(encoded.begin(), encoded.end()) + bytes.substr(at + length));
}

TEST_F(Zorvr, NamesFromAVolumeThatLeadElsewhereAreRefused) {
  // Steps to the parent, a directory without a drive, device names as directory or as file (with
  // and without an extension), ".." as the name, and a directory of 3 + 7 * 9 = 66 characters
  // whose parts are each of legal length.
  const std::pair<const char*, const char*> crafted[] = {
      {"C:\\..\\", "MEMO.TXT"},
      {"C:\\DATA\\..\\..\\", "MEMO.TXT"},
      {"\\DATA\\", "MEMO.TXT"},
      {"C:\\CON\\", "MEMO.TXT"},
      {"C:\\DATA\\", "NUL.TXT"},
      {"C:\\DATA\\", "CON"},
      {"C:\\DATA\\", ".."},
      {"C:\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\", "MEMO.TXT"},
  };
  fs::remove(original());
  const std::string before = testing::read_file(medium(1) / "ARCHIVE.DAT");
  for (const auto& [directory, name] : crafted) {
    // Each case starts from the untouched volume, because the header's length changes with the
    // directory and the changes would otherwise pile up.
    testing::write_file(medium(1) / "ARCHIVE.DAT", before);
    rewrite_header(*this, [&](media::ArcHeader& h) {
      h.directory = directory;
      // The name field has a fixed size and is cleared first: "CON" copied over "MEMO.TXT" would
      // otherwise read "CONO.TXT".
      std::fill(h.filename.begin(), h.filename.end(), 0);
      std::copy_n(name, std::strlen(name), h.filename.begin());
    });
    // Dropping the open volume makes the restore open the rewritten file afresh.
    program.media.input_file.reset();
    // Which message comes depends on where the name is refused, so the answers stand ready without
    // having to be used, and ZORVR is called directly instead of through run, which wants every
    // key taken.
    keys.always("  Waiting  ", {kEnter});
    keys.always("no plain DOS name", {kEnter});
    keys.always("Invalid file header rec", {kEnter});
    const int result = ZORVR(program, "");
    EXPECT_TRUE(result == kRefused || result == kFailed) << directory << name;
    std::vector<std::string> made;
    // Counts what lies directly in C: apart from DATA; DATA itself must be empty, which is checked
    // next.
    for (const auto& e : fs::recursive_directory_iterator(temp.path()))
      if (e.path().filename() != "DATA" && e.path().parent_path() == c_dir())
        made.push_back(e.path().string());
    EXPECT_TRUE(made.empty()) << directory << name;
    EXPECT_TRUE(fs::is_empty(c_dir() / "DATA")) << directory << name;
  }
  // The same entry goes where the user says, under its name.
  testing::write_file(medium(1) / "ARCHIVE.DAT", before);
  // The target given by the user takes the place of the entry's directory, so a bad directory does
  // no harm when only the name is used.
  rewrite_header(*this, [](media::ArcHeader& h) { h.directory = "C:\\..\\..\\"; });
  EXPECT_EQ(run("C:\\NEW"), kDone);
  EXPECT_EQ(testing::read_file(c_dir() / "NEW" / "MEMO.TXT"), content);
}

// A link where the file goes, pointing out of the drive: whatever the
// outcome, nothing is written through it.
TEST_F(Zorvr, LinkWhereTheFileGoesIsNeverWrittenThrough) {
  const fs::path outside = temp.path() / "OUTSIDE.TXT";
  testing::write_file(outside, "not yours");
  fs::remove(original());
  fs::create_symlink(outside, original());
  keys.always("creating restore file", {kEnter});
  keys.always("not restored", {kEnter});
  const int result = ZORVR(program, "");
  EXPECT_TRUE(result == kDone || result == kFailed) << result;
  EXPECT_EQ(testing::read_file(outside), "not yours");
  // Success means that the link itself gave way to a real file holding the memo; after a failure
  // only the file outside matters.
  if (result == kDone) {
    EXPECT_FALSE(fs::is_symlink(original()));
    EXPECT_EQ(testing::read_file(original()), content);
  }
  EXPECT_TRUE(temporaries(c_dir() / "DATA").empty());
}

TEST_F(Zorvr, DirectoryWhereTheFileGoesStaysAndIsReported) {
  fs::remove(original());
  fs::create_directories(original());
  // A file inside shows that the directory was neither emptied nor replaced.
  testing::write_file(original() / "INSIDE.TXT", "inside");
  keys.when("creating restore file C:\\DATA\\MEMO.TXT", {kEnter});
  EXPECT_EQ(ZORVR(program, ""), kFailed);
  EXPECT_EQ(keys.keys_left(), 0u) << screen();
  EXPECT_EQ(testing::read_file(original() / "INSIDE.TXT"), "inside");
  EXPECT_TRUE(temporaries(c_dir() / "DATA").empty());
}

TEST_F(Zorvr, UnknownActionEndsTheProgram) {
  // An action ZORVR does not know ends the program with code 8 instead of returning a result, so
  // the call is wrapped in exit_code_of.
  program.restore.action = 'Q';
  keys.when("ZORVR invalid action of Q", {kEnter});
  EXPECT_EQ(exit_code_of([&] { (void)ZORVR(program, ""); }), 8);
}

}  // namespace
}  // namespace velm::restore
