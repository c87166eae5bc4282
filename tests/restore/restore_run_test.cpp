// The restore and verify run: tagged files from three volumes, each volume
// asked for once and in order, back byte for byte; verify touching
// nothing; the error dialogue and the endings.

#include "restore/restore_run.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "kit/cp437.hpp"
#include "restore/restore_fixture.hpp"
#include "restore/state.hpp"
#include "restore/work_file.hpp"
#include "restore/zorvr.hpp"
#include "store/groups.hpp"

namespace velm::restore {
namespace {

// The run screen at the end of a restore into C:\NEW with the ID shown,
// the closing message over it; blanks at the ends of rows left out.
const std::vector<std::string> kRunScreenGolden = {
    "",
    "      ╔100%═══════╗             V E L M O R I X                         ID=VLX",
    "      ║   ██      ║",
    "      ║   ██      ║            Restore processing",
    "      ║   ██      ║",
    "      ║   ██      ║",
    "      ║   ██      ║                    Total       Completed      Remaining",
    "      ║   ██      ║      Files:        3           3              0",
    "      ║   ██      ║      Characters:   7,309       7,309          0",
    "      ║   ██      ║",
    "      ║   ╔══════════════════════════════════════════════════════════╗",
    "      ║   ║     Restore request has been completed successfully.     ║",
    "      ║   ║                                                          ║",
    "      ║   ║  Please remove the disk from the drive and press <ENTER> ║",
    "      ║   ╚══════════════════════════════════════════════════════════╝",
    "      ║   ██      ║      Target directory:  C:\\NEW",
    "      ║   ██      ║",
    "      ║   ██      ║                             Disk statistics for drive C:",
    "      ║   ██      ║",
    "      ║   ██      ║                            ░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "      ║   ██      ║",
    "      ╚0%═════════╝                        Total characters:   19,998,720",
    "                                           Characters used:    16,384",
    "  Percentage Complete:  100%               Characters free:    19,982,336",
    "",
};

struct RestoreRun : ::testing::Test, ArchiveSet {
  // Name order differs from volume order: ABC is on volume 3, BEE on 1,
  // CAT on 2.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"BEE.TXT", std::string(7000, 'b')}, {"CAT.TXT", "a cat " + std::string(300, 'c')}, {"ABC.TXT", "abc"}};
  std::vector<std::string> prompts;

  void SetUp() override {
    keys.always("  Waiting  ", {kEnter});
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (i > 0) {
        ASSERT_EQ(media::ZORVOARC(program, media::kNextVolume), 0);
      }
      archive(files[i].first, files[i].second, i == 0 ? 0x21 : 0x20, "about " + files[i].first);
    }
    ASSERT_EQ(media::pf_close(program, program.media.output_file), 0);
    for (const auto& [name, bytes] : files) fs::remove(c_dir() / "DATA" / name);
    program.run.overlay_mode = 'Y';
    program.options.resetattr = 'N';
    ASSERT_EQ(keys.keys_left(), 0u);
    keys.on_present = [this](const kit::Screen&) {
      const std::string text = keys.screen_text();
      const auto at = text.find("Insert archive disk");
      if (at == std::string::npos) return;
      const std::string prompt = text.substr(at, 21);
      if (prompts.empty() || prompts.back() != prompt) prompts.push_back(prompt);
    };
  }

  void select_all() {
    ASSERT_EQ(GET_FILES(program), 0);
    sort_after_get_files(program, kDirectoryNameOrder);
    ASSERT_EQ(tag_latest_versions(program, false), 0);
  }
};

TEST_F(RestoreRun, EachVolumeOnceAndEveryFileBack) {
  select_all();
  keys.when("Restore request has been completed successfully.", {kEnter});
  EXPECT_EQ(restore_run(program, ""), 0);
  EXPECT_EQ(prompts, (std::vector<std::string>{"Insert archive disk 1", "Insert archive disk 2",
                                               "Insert archive disk 3"}));
  for (const auto& [name, bytes] : files)
    EXPECT_EQ(testing::read_file(c_dir() / "DATA" / name), bytes) << name;
  uint8_t attributes = 0;
  ASSERT_EQ(dos.get_attributes("C:\\DATA\\BEE.TXT", attributes), 0);
  EXPECT_EQ(attributes, 0x21);
  EXPECT_EQ(program.run.overlay_mode, 'Y');
  EXPECT_EQ(keys.keys_left(), 0u);
}

TEST_F(RestoreRun, TargetDirectoryAndAttributesReset) {
  select_all();
  program.options.resetattr = 'Y';
  program.run.overlay_mode = 'A';
  keys.when("Restore request has been completed successfully.", {kEnter});
  EXPECT_EQ(restore_run(program, "C:\\NEW"), 0);
  for (const auto& [name, bytes] : files)
    EXPECT_EQ(testing::read_file(c_dir() / "NEW" / name), bytes) << name;
  uint8_t attributes = 0;
  ASSERT_EQ(dos.get_attributes("C:\\NEW\\BEE.TXT", attributes), 0);
  EXPECT_EQ(attributes, 0x01);
  EXPECT_EQ(program.run.overlay_mode, 'A');
}

// A directory the run puts files in gets the mode and time its records
// keep once they are all in; one the user names as the target keeps its own.
TEST_F(RestoreRun, DirectoriesGetTheirStatusOnceTheirFilesAreIn) {
  const fs::path sub = c_dir() / "DATA" / "SUB";
  fs::create_directories(sub);
  testing::write_file(sub / "NEW.TXT", "new");
  ASSERT_EQ(::chmod(sub.c_str(), 0700), 0);
  const timespec stamp{1'700'000'003, 5};
  const timespec times[2] = {{0, UTIME_OMIT}, stamp};
  ASSERT_EQ(::utimensat(AT_FDCWD, sub.c_str(), times, 0), 0);
  ASSERT_EQ(media::ASTART(program, "C:\\DATA\\SUB\\", "NEW.TXT", 3, 0x20, 0x5B8D, 0x53C0, 0, "", "", "", 0),
            0);
  ASSERT_EQ(media::pf_close(program, program.media.output_file), 0);
  for (const char* target : {"", "C:\\NEW\\SUB"}) {
    fs::remove_all(sub);
    select_all();
    keys.when("Restore request has been completed successfully.", {kEnter});
    ASSERT_EQ(restore_run(program, target), 0) << target;
    const fs::path made = *target ? c_dir() / "NEW" / "SUB" : sub;
    EXPECT_EQ(testing::read_file(made / "NEW.TXT"), "new") << target;
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    if (*target) {
      EXPECT_NE(st.st_mode & 07777, 0700u);
      EXPECT_NE(st.st_mtim.tv_sec, stamp.tv_sec);
    } else {
      EXPECT_EQ(st.st_mode & 07777, 0700u);
      EXPECT_EQ(st.st_mtim.tv_sec, stamp.tv_sec);
      EXPECT_EQ(st.st_mtim.tv_nsec, stamp.tv_nsec);
    }
    EXPECT_TRUE(program.restore.directory_statuses.empty());
  }
}

TEST_F(RestoreRun, AnsweredRuleLastsTheRunOnly) {
  for (const auto& [name, bytes] : files) testing::write_file(c_dir() / "DATA" / name, "old");
  select_all();
  program.run.overlay_mode = 'A';
  keys.when("already exists.  Ok to replace?", {'O'});  // cont. nO replace: no more questions
  keys.when("Restore request has been completed successfully.", {kEnter});
  EXPECT_EQ(restore_run(program, ""), 0);
  for (const auto& [name, bytes] : files)
    EXPECT_EQ(testing::read_file(c_dir() / "DATA" / name), "old") << name;
  EXPECT_EQ(program.run.overlay_mode, 'A');
}

TEST_F(RestoreRun, VerifyTouchesNothingAndReportsAnErrorAfterContinue) {
  program.frame.verify_mode = true;
  auto damage_second = [this] {
    int32_t number = 1;
    store::FILEINDX record;
    ASSERT_EQ(store::IOMF(program, 'G', number, record), 0);
    record.checksum ^= 1;
    ASSERT_EQ(store::IOMF(program, 'U', number, record), 0);
  };
  damage_second();
  select_all();
  keys.always("CRC error on file", {kEnter});
  keys.when("A DOS I/O or CRC error has occured during the processing.", {'C'});
  keys.when("Verification process ended with errors.", {kEnter});
  EXPECT_NE(restore_run(program, ""), 0);
  for (const auto& [name, bytes] : files) EXPECT_FALSE(fs::exists(c_dir() / "DATA" / name)) << name;
  EXPECT_EQ(keys.keys_left(), 0u) << screen();

  damage_second();  // mended again
  select_all();
  keys.when("Verification complete.  All files confirmed OK", {kEnter});
  EXPECT_EQ(restore_run(program, ""), 0);
  EXPECT_EQ(keys.keys_left(), 0u) << screen();
}

// With 4DOS descriptions on, each restored file's description goes back
// into the description file of the directory it was archived from, once,
// and the file keeps its attributes; verify writes none.
TEST_F(RestoreRun, DescriptionsComeBackWithTheirFiles) {
  const fs::path descriptions = c_dir() / "DATA" / "DESCRIPT.ION";
  testing::write_file(descriptions, "OTHER.TXT stays\r\ncat.txt already here\r\n");
  ASSERT_EQ(dos.set_attributes("C:\\DATA\\DESCRIPT.ION", platform::kAttrHidden), 0);
  program.options.descript4 = 'Y';
  select_all();
  keys.when("Restore request has been completed successfully.", {kEnter});
  EXPECT_EQ(restore_run(program, "C:\\NEW"), 0);
  EXPECT_EQ(testing::read_file(descriptions),
            "OTHER.TXT stays\r\ncat.txt already here\r\nBEE.TXT about BEE.TXT\r\nABC.TXT about ABC.TXT\r\n");
  uint8_t attributes = 0;
  ASSERT_EQ(dos.get_attributes("C:\\DATA\\DESCRIPT.ION", attributes), 0);
  EXPECT_EQ(attributes & platform::kAttrHidden, platform::kAttrHidden);
  EXPECT_FALSE(fs::exists(c_dir() / "DATA" / "DESCRIPT.A$A"));

  fs::remove(descriptions);
  program.frame.verify_mode = true;
  select_all();
  keys.when("Verification complete.  All files confirmed OK", {kEnter});
  EXPECT_EQ(restore_run(program, ""), 0);
  EXPECT_FALSE(fs::exists(descriptions));
  EXPECT_EQ(keys.keys_left(), 0u) << screen();
}

// CAT.TXT, the last tagged file in volume order, fails its check value and
// is answered "Continue"; ABC.TXT after it is not tagged. The run ends with
// CAT.TXT's result.
TEST_F(RestoreRun, ContinueOnTheLastTaggedFileEndsWithItsResult) {
  int32_t number = 1;
  store::FILEINDX record;
  ASSERT_EQ(store::IOMF(program, 'G', number, record), 0);
  record.checksum ^= 1;
  ASSERT_EQ(store::IOMF(program, 'U', number, record), 0);
  select_all();
  ASSERT_EQ(RestTag(program, 0, TagAction::untag), 1);  // ABC.TXT, first by name
  keys.when("CRC error on file C:\\DATA\\CAT.TXT", {kEnter});
  keys.when("not restored", {kEnter});
  keys.when("A DOS I/O or CRC error has occured during the processing.", {'C'});
  keys.when("Restore process ended abnormally", {kEnter});
  EXPECT_EQ(restore_run(program, ""), kCheckFailed);
  EXPECT_EQ(keys.keys_left(), 0u) << screen();
  EXPECT_EQ(testing::read_file(c_dir() / "DATA" / "BEE.TXT"), files[0].second);
  EXPECT_FALSE(fs::exists(c_dir() / "DATA" / "ABC.TXT"));
}

// CAT.TXT is there read-only and cannot be made writable: it stays as it
// was, with its attributes, and the run does not end as a success.
TEST_F(RestoreRun, ReadOnlyFileLeftAsItWasEndsWithErrors) {
  testing::write_file(c_dir() / "DATA" / "CAT.TXT", "old cat");
  ASSERT_EQ(dos.set_attributes("C:\\DATA\\CAT.TXT", 0x21), 0);
  select_all();
  program.options.resetattr = 'Y';
  bool injected = false;
  keys.on_present = [&](const kit::Screen& screen) {
    if (injected || screen.row_text(11).find("CAT.TXT") == std::string::npos) return;
    injected = true;
    // The directory of the file before, the existing file's identity, the
    // stamp, host status, existing file again: the change of attributes.
    dos.inject_fault({'C', platform::Op::attributes, platform::kCritGeneralFailure, 1, 5});
  };
  keys.when("ZORVR:  Error changing attribute on C:\\DATA\\CAT.TXT", {kEnter});
  keys.when("Restore process ended abnormally", {kEnter});
  EXPECT_EQ(restore_run(program, ""), kFailed);
  EXPECT_EQ(keys.keys_left(), 0u) << screen();
  EXPECT_EQ(testing::read_file(c_dir() / "DATA" / "CAT.TXT"), "old cat");
  uint8_t attributes = 0;
  ASSERT_EQ(dos.get_attributes("C:\\DATA\\CAT.TXT", attributes), 0);
  EXPECT_EQ(attributes, 0x21) << "no reset on a file the run did not write";
  ASSERT_EQ(dos.get_attributes("C:\\DATA\\ABC.TXT", attributes), 0);
  EXPECT_EQ(attributes, 0x00) << "reset on the files it wrote";
  EXPECT_EQ(testing::read_file(c_dir() / "DATA" / "ABC.TXT"), "abc");
}

TEST_F(RestoreRun, RefusedEntryEndsWithErrorsAndTheRestComesBack) {
  // The index names a directory that is no plain DOS path for CAT.TXT.
  int32_t number = 1;
  store::FILEINDX record;
  ASSERT_EQ(store::IOMF(program, 'G', number, record), 0);
  ASSERT_EQ(store::fixed_text(record.filename), "CAT.TXT");
  record.directory = "C:\\COM1\\";  // the length the record has
  ASSERT_EQ(store::IOMF(program, 'U', number, record), 0);
  select_all();
  keys.when("no plain DOS name", {kEnter});
  keys.when("Restore process ended abnormally", {kEnter});
  EXPECT_EQ(restore_run(program, ""), kFailed);
  EXPECT_EQ(keys.keys_left(), 0u) << screen();
  EXPECT_EQ(testing::read_file(c_dir() / "DATA" / "BEE.TXT"), files[0].second);
  EXPECT_EQ(testing::read_file(c_dir() / "DATA" / "ABC.TXT"), "abc");
  EXPECT_FALSE(fs::exists(c_dir() / "CAT.TXT"));
  EXPECT_FALSE(fs::exists(temp.path() / "CAT.TXT"));
}

// Esc after the user answered "cont. nO replace": the run stops at once and
// the rule the user had is back.
TEST_F(RestoreRun, EscStopsTheRunAndPutsTheRuleBack) {
  for (const auto& [name, bytes] : files) testing::write_file(c_dir() / "DATA" / name, "old");
  select_all();
  program.run.overlay_mode = 'A';
  keys.when("already exists.  Ok to replace?", {'O'});
  bool asked = false, pressed = false;
  keys.on_present = [&](const kit::Screen&) {
    const bool asking = keys.shows("already exists.  Ok to replace?");
    if (asking) asked = true;
    if (asked && !asking && !pressed) {
      pressed = true;
      keys.press({kEsc});
    }
  };
  std::string confirm;
  keys.when("Confirm:  Are you sure you want to quit?", {kEnter});
  EXPECT_EQ(restore_run(program, ""), -1);
  EXPECT_EQ(keys.keys_left(), 0u) << screen();
  EXPECT_TRUE(pressed);
  EXPECT_EQ(program.run.overlay_mode, 'A');
  for (const auto& [name, bytes] : files)
    EXPECT_EQ(testing::read_file(c_dir() / "DATA" / name), "old") << name;
  EXPECT_EQ(program.progress.thermometer_window, 0);
}

struct ReadFault : RestoreRun, ::testing::WithParamInterface<bool> {};

// A read fault on the second volume; "Quit" ends the run there, "Continue"
// goes on with the third. Either way the run ends with errors.
TEST_P(ReadFault, QuitOrContinue) {
  const bool go_on = GetParam();
  select_all();
  dos.set_critical_handler([this](const platform::CriticalError&) {
    program.frame.io_error_seen = true;
    return platform::CriticalAnswer::fail;
  });
  bool injected = false;
  keys.on_present = [&](const kit::Screen& screen) {
    if (injected || screen.row_text(11).find("CAT.TXT") == std::string::npos) return;
    injected = true;
    // Past volume 2's label, CAT.TXT's header and its directory's record:
    // its data.
    dos.inject_fault({'A', platform::Op::read, platform::kCritReadFault, 1, 3});
  };
  keys.always("Error reading file being archived", {kEnter});
  keys.always("error decompressing/reading archive data", {kEnter});
  keys.always("CRC error on file", {kEnter});
  keys.always("not restored", {kEnter});
  keys.when("A DOS I/O or CRC error has occured during the processing.", {go_on ? 'C' : kEnter});
  keys.when("Restore process ended abnormally", {kEnter});
  // Quit: the result of the file that ended the run (its data cut short
  // gives the check value that differs).
  EXPECT_EQ(restore_run(program, ""), go_on ? kFailed : kCheckFailed);
  EXPECT_EQ(keys.keys_left(), 0u) << screen();
  EXPECT_TRUE(injected);
  EXPECT_EQ(testing::read_file(c_dir() / "DATA" / "BEE.TXT"), files[0].second);
  EXPECT_FALSE(fs::exists(c_dir() / "DATA" / "CAT.TXT"));
  EXPECT_EQ(fs::exists(c_dir() / "DATA" / "ABC.TXT"), go_on);
  for (const auto& e : fs::directory_iterator(c_dir() / "DATA")) EXPECT_NE(e.path().extension(), ".$$$");
}

INSTANTIATE_TEST_SUITE_P(Answers, ReadFault, ::testing::Bool());

struct FullTarget : RestoreRun, ::testing::WithParamInterface<bool> {};

// C: has room for BEE.TXT and no more: CAT.TXT cannot be written. An
// existing CAT.TXT stays as it was, a new one is not left behind, BEE.TXT
// stays restored, and the message says which.
TEST_P(FullTarget, DiskFullMidRun) {
  const bool existing = GetParam();
  if (existing) testing::write_file(c_dir() / "DATA" / "CAT.TXT", "old cat");
  select_all();
  platform::DiskFree free;
  ASSERT_EQ(dos.disk_free(3, free), 0);
  const uint64_t room = 4 * free.cluster_bytes();  // BEE.TXT's 7,000 bytes
  // Through the DOS calls: the drive keeps its used space from them.
  platform::Handle filler = 0;
  const std::string fill(free.free_bytes() - room, 'f');
  uint32_t written = 0;
  ASSERT_EQ(dos.create("C:\\FILLER", 0, filler), 0);
  ASSERT_EQ(dos.write(filler, fill.data(), uint32_t(fill.size()), written), 0);
  ASSERT_EQ(dos.close(filler), 0);
  ASSERT_EQ(dos.disk_free(3, free), 0);
  ASSERT_EQ(free.free_bytes(), room);
  keys.always("Error writing restore file", {kEnter});
  keys.always("error decompressing/reading archive data", {kEnter});
  keys.when(existing ? "C:\\DATA\\CAT.TXT not restored: the file on disk is as it was"
                     : "C:\\DATA\\CAT.TXT not restored: no file made",
            {kEnter});
  keys.when("Restore process ended abnormally", {kEnter});
  EXPECT_EQ(restore_run(program, ""), kFailed);
  EXPECT_EQ(keys.keys_left(), 0u) << screen();
  EXPECT_EQ(testing::read_file(c_dir() / "DATA" / "BEE.TXT"), files[0].second);
  EXPECT_EQ(fs::exists(c_dir() / "DATA" / "CAT.TXT"), existing);
  if (existing) {
    EXPECT_EQ(testing::read_file(c_dir() / "DATA" / "CAT.TXT"), "old cat");
  }
  EXPECT_FALSE(fs::exists(c_dir() / "DATA" / "ABC.TXT"));
  for (const auto& e : fs::directory_iterator(c_dir() / "DATA")) EXPECT_NE(e.path().extension(), ".$$$");
}

INSTANTIATE_TEST_SUITE_P(ExistingOrNew, FullTarget, ::testing::Bool());

// The run screen as the user sees it at the end, with a target given.
TEST_F(RestoreRun, RunScreenGolden) {
  select_all();
  program.frame.id_given = true;
  std::vector<std::string> shown;
  keys.on_present = [&](const kit::Screen& now) {
    if (!shown.empty() || !keys.shows("Restore request has been completed successfully.")) return;
    for (int row = 0; row < kit::kRows; ++row) {
      std::string text = kit::cp437_to_utf8(now.row_text(row));
      text.erase(text.find_last_not_of(' ') + 1);
      shown.push_back(text);
    }
  };
  keys.when("Restore request has been completed successfully.", {kEnter});
  EXPECT_EQ(restore_run(program, "C:\\NEW"), 0);
  EXPECT_EQ(shown, kRunScreenGolden);
}

// The files go back to C: while V: is current: the disk statistics are
// said to be C:'s, as their figures are.
TEST_F(RestoreRun, DiskStatisticsNameTheDriveWrittenTo) {
  select_all();
  dos.set_current_drive('V' - 'A');
  std::string shown;
  keys.on_present = [&](const kit::Screen& now) {
    if (keys.shows("Restore request has been completed successfully.")) shown = now.row_text(17);
  };
  keys.when("Restore request has been completed successfully.", {kEnter});
  EXPECT_EQ(restore_run(program, ""), 0);
  EXPECT_NE(shown.find("Disk statistics for drive C:"), std::string::npos) << shown;
}

TEST_F(RestoreRun, TheChosenGroupIsNamedOnTheRunScreen) {
  select_all();
  store::GroupRecord group;
  store::set_fixed_text(group.name, "LETTERS");
  int32_t id = 0;
  ASSERT_EQ(store::IOMG(program, 'A', id, group), 0);
  store::FILL_GROUP(program, store::kRestoreGroups);
  program.groups.selected_position = 2;
  program.groups.selected_id = group.groupid;
  bool named = false;
  keys.on_present = [&](const kit::Screen& now) {
    named = named || now.row_text(4).find("Group name: LETTERS") != std::string::npos;
  };
  keys.when("Restore request has been completed successfully.", {kEnter});
  EXPECT_EQ(restore_run(program, ""), 0);
  EXPECT_TRUE(named);
  EXPECT_TRUE(program.groups.list.empty());
}

TEST_F(RestoreRun, NothingTagged) {
  ASSERT_EQ(GET_FILES(program), 0);
  sort_after_get_files(program, kDirectoryNameOrder);
  keys.when("No files selected for restore", {kEnter});
  EXPECT_EQ(restore_run(program, ""), -1);
  EXPECT_EQ(keys.keys_left(), 0u);
}

}  // namespace
}  // namespace velm::restore
