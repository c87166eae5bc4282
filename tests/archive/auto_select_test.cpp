// The automatic selection: what MATCH takes, the walk's order, the
// free-space target, DISK.FIL, the form's checks, and a whole run from the
// form.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "archive/archive_fixture.hpp"
#include "archive/auto_form.hpp"
#include "archive/auto_select.hpp"
#include "archive/dir_walk.hpp"
#include "archive/host_checks.hpp"
#include "frame/utilities.hpp"
#include "platform/names.hpp"
#include "platform/program_end.hpp"
#include "support/bytes.hpp"

namespace velm::archive {
namespace {

// A host file's modification time, local time.
void set_mtime(const fs::path& path, int year, int month, int day, int hour, int minute) {
  std::tm t{};
  // The C library counts years from 1900 and months from 0.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  // Lets mktime work out whether daylight saving applies on that day. A fixed value could shift
  // the hour, and with it the DOS time the tests compare.
  t.tm_isdst = -1;
  const timespec when{std::mktime(&t), 0};
  // utimensat takes the access time first and the modification time second; both get the same
  // value.
  const timespec times[2] = {when, when};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Puts the list in DISK.FIL and turns logging on for the selection tests. Unlike the fixture's
// select, write below leaves the list alone, so a file gets on it only if the code under test
// picks it.
struct AutoSelect : ArchiveFixture {
  AutoSelect() {
    program.frame.diskscan_mode = true;
    program.options.logging = 'Y';
  }

  void write(const std::string& path, const std::string& bytes = "x") {
    const fs::path host = c_dir() / host_part(path);
    fs::create_directories(host.parent_path());
    testing::write_file(host, bytes);
  }
  // C: cut to a capacity that leaves exactly `free` bytes free.
  void leave_free(uint64_t free) {
    // Drive numbers start at 0 for A:, so 2 is C:. The space in use stays as it is and the
    // capacity is set to it plus `free`: with 1,000 bytes used, asking for 5,000 free gives a
    // capacity of 6,000. Files written afterwards reduce the free space again.
    auto spec = *dos.drives().find(2);
    const uint64_t used = spec.capacity - drive_free_bytes(dos, 'C');
    spec.capacity = used + free;
    dos.drives().set('C', spec);
    ASSERT_EQ(drive_free_bytes(dos, 'C'), free);
  }
  // Reads the names back record by record through GETARCREC, so the order seen is the order in
  // DISK.FIL.
  std::vector<std::string> selected_names() {
    std::vector<std::string> names;
    for (int i = 0; i < program.archive.count; ++i) {
      PROCESS r;
      GETARCREC(program, i, r);
      names.push_back(name_of(r));
    }
    return names;
  }
  int select_in(const std::string& path, bool whole_tree = false, const std::string& pattern = "*.*") {
    // The option is kept as the form's text, "Y" or "N", and is set on each call so that an
    // earlier call has no effect.
    program.run.auto_whole_tree = whole_tree ? "Y" : "N";
    return auto_select(program, path, pattern);
  }
};

// Calls MATCH directly with made-up search results, one rule at a time. Since it returns 0 whether
// or not it takes the file, the list's count tells the outcome.
TEST_F(AutoSelect, MatchTakesWhatQualifiesAndNothingElse) {
  write("C:\\DATA\\F.TXT");
  const HostChecks checks(program);
  const uint16_t cutoff = make_dos_date(2026, 6, 1);
  struct Case {
    const char* what;
    uint16_t attribute, ftime, fdate;
    uint32_t fsize;
    char backup_only;
    uint16_t cutoff;
    const char* pattern;
    bool picked;
  };
  // The attribute is a set of DOS bits: 0x20 archive, 0x10 directory, 0x04 system, 0x02 hidden. So
  // 0x32 is a hidden directory with the archive bit and 0x26 a hidden system file. A cutoff of 0
  // means no date limit, and a file dated on the cutoff itself still qualifies.
  const Case cases[] = {
      {"plain file", 0x20, 0x5000, cutoff, 10, 'N', 0, "*.*", true},
      {"backup-only, archive bit clear", 0x00, 0x5000, cutoff, 10, 'Y', 0, "*.*", false},
      {"backup-only, archive bit set", 0x20, 0x5000, cutoff, 10, 'Y', 0, "*.*", true},
      {"placeholder: 0 bytes at 12:00am", 0x20, 0, cutoff, 0, 'N', 0, "*.*", false},
      {"0 bytes with a time", 0x20, 0x0001, cutoff, 0, 'N', 0, "*.*", true},
      {"directory", 0x10, 0x5000, cutoff, 0, 'N', 0, "*.*", false},
      {"hidden directory with archive bit", 0x32, 0x5000, cutoff, 0, 'N', 0, "*.*", false},
      {"hidden and system files", 0x26, 0x5000, cutoff, 10, 'N', 0, "*.*", true},
      {"dated on the cutoff", 0x20, 0x5000, cutoff, 10, 'N', cutoff, "*.*", true},
      {"dated a day later", 0x20, 0x5000, uint16_t(cutoff + 1), 10, 'N', cutoff, "*.*", false},
      {"pattern missed", 0x20, 0x5000, cutoff, 10, 'N', 0, "*.DOC", false},
      {"empty pattern", 0x20, 0x5000, cutoff, 10, 'N', 0, "", true},
      {"sounds like", 0x20, 0x5000, cutoff, 10, 'N', 0, "~F", true},
      {"sounds unlike", 0x20, 0x5000, cutoff, 10, 'N', 0, "~KZ", false},
  };
  for (const auto& c : cases) {
    // Empties the list, so each case expects a count of 0 or 1.
    program.archive.count = 0;
    program.run.backup_only = c.backup_only;
    program.run.older_than_date = c.cutoff;
    FoundEntry found{c.attribute, c.ftime, c.fdate, c.fsize, "F.TXT"};
    EXPECT_EQ(MATCH(program, checks, "C:\\DATA", found, c.pattern), 0) << c.what;
    EXPECT_EQ(program.archive.count, c.picked ? 1 : 0) << c.what;
  }
}

TEST_F(AutoSelect, WalkGoesDepthFirstByNameWithTheSeparatorFirst) {
  for (const char* path :
       {"C:\\B\\B.TXT", "C:\\A\\X\\X.TXT", "C:\\A-B\\AB.TXT", "C:\\A\\A.TXT", "C:\\R.TXT", "C:\\A\\A2.TXT"})
    write(path);
  fs::remove_all(c_dir() / "DATA");
  EXPECT_EQ(select_in("C:\\", true), kWalkEnded);
  // A directory's files come before its subdirectories. By plain character order A-B would sort
  // ahead of A\X, as '-' is 0x2D and '\' is 0x5C; ranking the separator first keeps everything
  // below A together.
  EXPECT_EQ(selected_names(),
            (std::vector<std::string>{"C:\\R.TXT", "C:\\A\\A.TXT", "C:\\A\\A2.TXT", "C:\\A\\X\\X.TXT",
                                      "C:\\A-B\\AB.TXT", "C:\\B\\B.TXT"}));
  // Six files of one byte each.
  EXPECT_EQ(program.archive.run_total_bytes, 6);
  // The archive drive, with no medium in it, was never asked for anything.
  EXPECT_FALSE(program.frame.io_error_seen);

  // Without the whole tree only the start directory counts.
  EXPECT_EQ(select_in("C:\\A"), kWalkEnded);
  // The six names from the first walk are gone, so a new selection starts with an empty list.
  EXPECT_EQ(selected_names(), (std::vector<std::string>{"C:\\A\\A.TXT", "C:\\A\\A2.TXT"}));
}

TEST_F(AutoSelect, TargetStopsAtTheFileThatPassesIt) {
  write("C:\\DATA\\A.BIN", std::string(100000, 'a'));
  write("C:\\DATA\\B.BIN", std::string(100000, 'b'));
  // Leaves the target 98,880 bytes away.
  leave_free(901120);
  program.run.free_space_target = 1000000;  // "1M"
  EXPECT_EQ(select_in("C:\\DATA"), kTargetReached);
  // The gain counts the disk space a file occupies, not its length: 100,000 bytes take up 100,352.
  // That makes 901,120 + 100,352 = 1,001,472, past the target, so B.BIN is not needed.
  EXPECT_EQ(program.archive.account.gain, 100352u);
  EXPECT_EQ(selected_names(), std::vector<std::string>{"C:\\DATA\\A.BIN"});

  // A target equal to the free space walks, and stops after a file with bytes.
  write("C:\\DATA\\0.TXT", "");
  // Free space equal to the target does not count as already there. 0.TXT is taken but frees
  // nothing, so the walk goes on to A.BIN and stops after it.
  program.run.free_space_target = drive_free_bytes(dos, 'C');
  EXPECT_EQ(select_in("C:\\DATA"), kTargetReached);
  EXPECT_EQ(selected_names(), (std::vector<std::string>{"C:\\DATA\\0.TXT", "C:\\DATA\\A.BIN"}));
}

TEST_F(AutoSelect, FreeSpaceAlreadyThereIsToldUnlessUnattended) {
  write("C:\\DATA\\A.BIN");
  auto spec = *dos.drives().find(2);
  spec.capacity = 10'000'000'000;  // more than 32 bits count
  dos.drives().set('C', spec);
  program.run.free_space_target = 5'000'000'000;  // "5000M"
  keys.when("No archiving necessary.  Specified freespace already available", {kEnter});
  EXPECT_EQ(select_in("C:\\DATA"), kNoArchivingNecessary);
  EXPECT_EQ(keys.keys_left(), 0u);
  // No key is scripted for this call, as an unattended run must skip the message and still return
  // the same result.
  program.run.unattended = true;
  EXPECT_EQ(select_in("C:\\DATA"), kNoArchivingNecessary);

  // More than the whole drive holds, so the walk runs out of files before the target is met. That
  // is a normal end, and the file found stays selected.
  program.run.free_space_target = 20'000'000'000;
  EXPECT_EQ(select_in("C:\\DATA"), kWalkEnded);
  EXPECT_EQ(program.archive.count, 1);
}

TEST_F(AutoSelect, EscAsksAndNoGoesOnWithoutSkipping) {
  write("C:\\DATA\\A.TXT");
  write("C:\\DATA\\B.TXT");
  // Esc is already waiting when the walk starts. Answering N must lose neither the file being
  // looked at nor the ones after it.
  keys.press({kEsc});
  keys.when("Confirm:  Are you sure you want to quit?", {'N'});
  EXPECT_EQ(select_in("C:\\DATA"), kWalkEnded);
  EXPECT_EQ(program.archive.count, 2);

  keys.press({kEsc});
  keys.when("Confirm:  Are you sure you want to quit?", {'Y'});
  EXPECT_EQ(select_in("C:\\DATA"), kSelectionQuit);
  // Quitting throws away what was selected so far.
  EXPECT_EQ(program.archive.count, 0);
}

// Checks the bytes the walk itself writes, where the ProcessRecord test checks the encoding alone.
TEST_F(AutoSelect, DiskFilRecordGoldenBytes) {
  write("C:\\DATA\\MEMO.TXT", std::string(0x1234, 'm'));
  // The stamp is set before the selection, because the record copies the date and time the
  // directory search reports.
  set_mtime(c_dir() / "DATA" / "MEMO.TXT", 2026, 11, 1, 10, 30);
  EXPECT_EQ(select_in("C:\\DATA"), kWalkEnded);
  std::string bytes(kProcessSize, 0);
  // Goes back to record 0; a seek is also needed before reading from a stream that was just
  // written.
  ASSERT_EQ(std::fseek(program.files.disk_fil, 0, SEEK_SET), 0);
  ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), program.files.disk_fil), bytes.size());
  const std::string name = "C:\\DATA\\MEMO.TXT";
  // The path is padded with zeros to its 100-byte field. The nine bytes that follow are given with
  // their length, since a plain literal would end at the first zero of the size.
  std::string expected = name + std::string(100 - name.size(), '\0');
  // 1 November 2026 (year 46, month 11, day 1) at 10:30:00, 0x1234 bytes, archive bit.
  expected += std::string("\x61\x5d\xc0\x53\x34\x12\x00\x00\x20", 9) + std::string(57, '\0');
  EXPECT_EQ(testing::hex({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}),
            testing::hex({reinterpret_cast<const uint8_t*>(expected.data()), expected.size()}));
}

TEST_F(AutoSelect, NoRoomForAPendingDirectoryEndsThroughTheExitPathWithCode3) {
  const HostChecks checks(program);
  DirWalk walk(program, checks);
  // Shrinks the storage for directories still to be visited, so that two short names are enough to
  // overflow it: 7 + 6 = 13 bytes against a limit of 12.
  walk.limit_pending_bytes(12);
  walk.add_pending_dir("C:\\A\\B");  // 7 bytes with its end
  // The program's end arrives as an exception, which lets the test see the exit code and go on to
  // check the message and the closed files.
  try {
    walk.add_pending_dir("C:\\CD");  // 6 more: past the 12
    ADD_FAILURE() << "the walk went on";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 3);
  }
  EXPECT_EQ(console, "Out of space for directory name storage\n");
  EXPECT_EQ(program.files.disk_fil, nullptr);  // the data files were closed on the way
}

// K and M are decimal, 1,000 and 1,000,000. The largest 64-bit value is accepted, while one more
// than it, or a number that passes it once multiplied by its unit, is refused instead of wrapping
// to a small target.
TEST(FreeSpaceTarget, ReadsDecimalUnitsAndRefusesWhatIsNotACount) {
  const std::pair<const char*, uint64_t> good[] = {
      {"", 0},         {"0", 0},   {"1500", 1500},        {"300K", 300000},
      {"5M", 5000000}, {" +7", 7}, {"5000M", 5000000000}, {"18446744073709551615", UINT64_MAX}};
  for (const auto& [text, bytes] : good) {
    // Starts at 1, so the two cases that expect 0 show that the value was really written.
    uint64_t value = 1;
    EXPECT_TRUE(parse_free_space_target(text, value)) << text;
    EXPECT_EQ(value, bytes) << text;
  }
  for (const char* text : {"-5", "abc", "M", "18446744073709551616", "99999999999999999M"}) {
    uint64_t value = 0;
    EXPECT_FALSE(parse_free_space_target(text, value)) << text;
  }
}

// Fills the form's fields as text before it opens. The defaults ask for no free space and set no
// age limit.
struct AutoForm : AutoSelect {
  void fill(const std::string& path, const std::string& free_space = "0", const std::string& older = "") {
    program.run.auto_path = path;
    program.run.auto_free_space = free_space;
    program.run.auto_older_than = older;
  }
};

TEST_F(AutoForm, BadInputShowsTheFormAgainWithTheInputKept) {
  const std::pair<std::string, std::string> cases[] = {
      {"Freespace -5 invalid", "-5"},
      {"Freespace lots invalid", "lots"},
      {"Date 31/31/99 invalid", "0"},
      {"Drive Q is invalid", "0"},
      {"Path C:\\NOWHERE provided is invalid", "0"},
  };
  for (const auto& [message, free_space] : cases) {
    // The expected message decides which field is made bad; the others get valid input, so that no
    // other check can fail first.
    fill(message.find("Drive") != std::string::npos  ? "Q:\\"
         : message.find("Path") != std::string::npos ? "C:\\NOWHERE"
                                                     : "C:\\DATA",
         free_space, message.find("Date") != std::string::npos ? "31/31/99" : "");
    // F10 submits, Enter closes the message and Esc leaves the form when it comes back. That all
    // keys are used up below proves the form was shown a second time.
    keys.when("Press F10 to begin", {kit::kKeyF10});
    keys.when(message, {kEnter});
    keys.when("Press F10 to begin", {kEsc});
    automatic_archiving(program, "V:\\VELM.EXE");
    EXPECT_EQ(keys.keys_left(), 0u) << message;
    EXPECT_EQ(program.run.auto_free_space, free_space) << message;
  }
  // The fixture's constructor had turned this on, so the form must have switched it off on its way
  // out.
  EXPECT_FALSE(program.frame.diskscan_mode);
  EXPECT_EQ(program.run.older_than_date, 0);
}

TEST_F(AutoForm, EscKeepsWhatWasTyped) {
  fill("C:\\DATA");
  keys.when("Press F10 to begin", {'X', kEsc});
  automatic_archiving(program, "V:\\VELM.EXE");
  // The typed letter lands in the path field, but where in the text it goes is left open.
  EXPECT_NE(program.run.auto_path, "C:\\DATA");
  EXPECT_NE(program.run.auto_path.find('X'), std::string::npos);
}

TEST_F(AutoForm, F10SelectsAndArchivesThenLeaves) {
  write("C:\\DATA\\OLD.TXT", "old text");
  write("C:\\DATA\\SUB\\DEEP.TXT", "deep");
  set_mtime(c_dir() / "DATA" / "OLD.TXT", 2020, 1, 1, 12, 0);
  set_mtime(c_dir() / "DATA" / "SUB" / "DEEP.TXT", 2020, 1, 1, 12, 0);
  write("C:\\DATA\\NEW.TXT", "new");
  // With an age of "30" the two files stamped 2020 qualify. NEW.TXT keeps the time it was just
  // written and is left out.
  fill("C:\\DATA", "0", "30");
  program.run.auto_whole_tree = "Y";
  answer_prompts();
  keys.when("Press F10 to begin", {kit::kKeyF10});
  keys.when("Do you want this to be group archive?", {'N'});
  automatic_archiving(program, "V:\\VELM.EXE");
  std::vector<std::string> archived;
  for (const auto& r : index_records()) archived.push_back(r.directory + store::fixed_text(r.filename));
  EXPECT_EQ(archived, (std::vector<std::string>{"C:\\DATA\\OLD.TXT", "C:\\DATA\\SUB\\DEEP.TXT"}));
  EXPECT_FALSE(program.frame.diskscan_mode);
  EXPECT_EQ(program.run.older_than_date, 0);
  EXPECT_NE(log().find("ARCHIVE:COMPLETED"), std::string::npos);
}

TEST_F(AutoForm, APathNamedAsTheHostShowsItIsTaken) {
  fs::create_directories(c_dir() / "DATA" / "Quarterly Reports");
  testing::write_file(c_dir() / "DATA" / "Quarterly Reports" / "Q1.TXT", "first quarter");
  set_mtime(c_dir() / "DATA" / "Quarterly Reports" / "Q1.TXT", 2020, 1, 1, 12, 0);
  fill("C:\\DATA\\Quarterly Reports");
  answer_prompts();
  keys.when("Press F10 to begin", {kit::kKeyF10});
  keys.when("Do you want this to be group archive?", {'N'});
  automatic_archiving(program, "V:\\VELM.EXE");
  // The host name has 17 characters and a space, so it cannot be a DOS name. The form replaces the
  // typed path with the short alias; the index stores the alias as the directory and keeps the
  // long name in extra2.
  const std::string alias = "C:\\DATA\\" + platform::alias_for("Quarterly Reports");
  EXPECT_EQ(program.run.auto_path, alias);
  const auto records = index_records();
  ASSERT_EQ(records.size(), 1u) << screen();
  EXPECT_EQ(records[0].directory, alias + "\\");
  EXPECT_EQ(records[0].extra2, "/Quarterly Reports");
}

// The date typed at the prompt before the form stands unless the form's
// own field gives another.
TEST_F(AutoForm, TheExpirationFieldOverridesThePromptsDateOnlyWhenFilled) {
  const uint16_t asked = 0x5D21;
  // 0x659F is 31 December 2030 as a packed DOS date: year 50 from 1980, month 12, day 31.
  const std::pair<std::string, uint16_t> cases[] = {{"", asked}, {"12/31/30", 0x659F}};
  for (const auto& [field, expected] : cases) {
    write("C:\\DATA\\OLD.TXT", "old text " + field);
    set_mtime(c_dir() / "DATA" / "OLD.TXT", 2020, 1, 1, 12, 0);
    fill("C:\\DATA", "0", "30");
    program.run.auto_expiration = field;
    // Set again in each round, because a completed run clears it.
    program.run.expiration_date = asked;
    answer_prompts();
    keys.when("Press F10 to begin", {kit::kKeyF10});
    keys.when("Do you want this to be group archive?", {'N'});
    automatic_archiving(program, "V:\\VELM.EXE");
    const auto records = index_records();
    ASSERT_FALSE(records.empty()) << field;
    // The index still holds the first round's record, so the newest one is read from the end.
    EXPECT_EQ(records.back().expdt, expected) << field;
  }
}

TEST_F(AutoForm, EscAtTheGroupChoiceShowsTheFormAgain) {
  write("C:\\DATA\\OLD.TXT", "old text");
  set_mtime(c_dir() / "DATA" / "OLD.TXT", 2020, 1, 1, 12, 0);
  fill("C:\\DATA", "0", "30");
  keys.when("Press F10 to begin", {kit::kKeyF10});
  // Esc here goes back one step, to the form, and does not start the archive. The second Esc then
  // leaves the form with nothing archived.
  keys.when("Do you want this to be group archive?", {kEsc});
  keys.when("Press F10 to begin", {kEsc});
  automatic_archiving(program, "V:\\VELM.EXE");
  EXPECT_TRUE(index_records().empty());
  EXPECT_EQ(keys.keys_left(), 0u);
}

}  // namespace
}  // namespace velm::archive
