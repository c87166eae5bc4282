/*
 * Checks what happens when a drive cannot carry out a call: the error goes to a critical handler,
 * and its answer decides the result. The fixture's handler records each error in seen and takes
 * its answer from answers, which a test fills beforehand; with none left it answers fail. Retry
 * repeats the operation, fail makes the call return an error, and abort ends the program by an
 * exception. The errors come from injected faults, an empty slot or write protection, and the
 * later tests also follow media as they change in drive A.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/dos.hpp"
#include "platform/program_end.hpp"
#include "temp_drive.hpp"

namespace velm::platform {
namespace {

namespace fs = std::filesystem;

class Critical : public testing::TempDrive {
 protected:
  void SetUp() override {
    TempDrive::SetUp();
    shelf = base / "shelf";
    // The drive gets a shelf but no medium, so A: is an empty slot until a volume is requested or
    // loaded.
    dos->drives().set('A', DriveSpec{.kind = DriveKind::removable, .shelf = shelf});
    dos->set_critical_handler([this](const CriticalError& e) {
      seen.push_back(e);
      return answers.empty() ? CriticalAnswer::fail : next_answer();
    });
  }
  // Takes the oldest answer off the list; the list must not be empty.
  CriticalAnswer next_answer() {
    CriticalAnswer a = answers.front();
    answers.erase(answers.begin());
    return a;
  }

  fs::path shelf;
  std::vector<CriticalError> seen;
  std::vector<CriticalAnswer> answers;
};

TEST_F(Critical, InjectedFaultAnsweredWithRetryAndWithFail) {
  // The last value is how many operations the fault hits. With 1, the retried write meets no
  // fault.
  dos->inject_fault({'C', Op::write, kCritWriteFault, 1});
  answers = {CriticalAnswer::retry};
  EXPECT_EQ(write_file("C:\\F.TXT", "data"), 0) << "retry repeats the write, which now succeeds";
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].error_value, kCritWriteFault);
  // Critical errors number drives from 0, so C is 2 and A is 0. The disk_free and
  // get_current_directory calls further down count from 1, where A is 1.
  EXPECT_EQ(seen[0].drive, 2);
  EXPECT_EQ(seen[0].ah, kCritWrite | kCritFailAllowed | kCritRetryAllowed);
  EXPECT_EQ(read_file("C:\\F.TXT"), "data");

  seen.clear();
  dos->inject_fault({'C', Op::read, kCritReadFault, 1});
  Handle h = 0;
  char buffer[8];
  uint32_t done = 0;
  ASSERT_EQ(dos->open("C:\\F.TXT", Access::read, h), 0);
  // The list of answers is used up by now, so the handler answers fail and the read returns the
  // general error for a failed critical error.
  EXPECT_EQ(dos->read(h, buffer, 8, done), kErrFailOnInt24);
  EXPECT_EQ(dos->last_error(), kErrFailOnInt24);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].ah, kCritFailAllowed | kCritRetryAllowed) << "a read";
  EXPECT_EQ(dos->read(h, buffer, 8, done), 0) << "the fault was for one operation";
  EXPECT_EQ(dos->close(h), 0);
}

TEST_F(Critical, FaultsLastTheirCountAndAbortEndsTheProgram) {
  // A count of -1 keeps the fault up until clear_faults, so both retries fail again and the
  // handler is asked three times before ignore ends the call.
  dos->inject_fault({'C', Op::any, kCritGeneralFailure, -1});
  answers = {CriticalAnswer::retry, CriticalAnswer::retry, CriticalAnswer::ignore};
  uint8_t a = 0;
  EXPECT_EQ(dos->get_attributes("C:\\X", a), kErrFailOnInt24) << "ignore is taken as fail";
  EXPECT_EQ(seen.size(), 3u);
  answers = {CriticalAnswer::abort};
  try {
    (void)dos->make_directory("C:\\D");  // never answers
    FAIL() << "abort must end the program";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, kCriticalAbortExitCode);
  }
  dos->clear_faults();
  // That this succeeds also shows that the aborted call made no directory.
  EXPECT_EQ(dos->make_directory("C:\\D"), 0);
}

TEST_F(Critical, WithoutAHandlerTheCallFailsWithTheMatchingDosError) {
  dos->set_critical_handler(nullptr);
  dos->inject_fault({'C', Op::open, kCritSectorNotFound, 1});
  Handle h = 0;
  EXPECT_EQ(dos->create("C:\\X", 0, h), 0) << "the fault waits for an open";
  EXPECT_EQ(dos->close(h), 0);
  // With no handler to ask, the call returns the error that matches the fault instead of
  // kErrFailOnInt24. The create before it did not use up the fault, which was set for opens.
  EXPECT_EQ(dos->open("C:\\X", Access::read, h), kErrSectorNotFound);
  SearchArea area{};
  EXPECT_EQ(dos->find_first("A:\\*.*", 0, area), kErrNotReady) << "empty slot";
}

TEST_F(Critical, EmptySlotIsNotReadyUntilAMediumIsLoaded) {
  SearchArea area{};
  answers = {CriticalAnswer::fail};
  EXPECT_EQ(dos->find_first("A:\\*.*", 0, area), kErrFailOnInt24);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].error_value, kCritNotReady);
  EXPECT_EQ(seen[0].drive, 0);

  // The handler loads the medium and says retry: the search goes on.
  fs::create_directories(base / "disk");
  // This replaces the fixture's handler, so nothing more is added to seen. Loading the medium
  // before answering retry is what lets the repeated operation succeed.
  dos->set_critical_handler([&](const CriticalError&) {
    dos->drives().load_medium('A', base / "disk");
    return CriticalAnswer::retry;
  });
  EXPECT_EQ(write_file("A:\\VOL.DAT", "v"), 0);
  EXPECT_TRUE(fs::exists(base / "disk" / "VOL.DAT"));
  DiskFree f;
  EXPECT_EQ(dos->disk_free(1, f), 0);
}

TEST_F(Critical, ShelfLoadsTheVolumeAskedFor) {
  DriveTable& drives = dos->drives();
  // The last argument asks for a blank medium when true and for the one already on the shelf when
  // false.
  drives.request_volume('A', 1, true);
  ASSERT_EQ(write_file("A:\\VOL_0001.VOL", "one"), 0);
  drives.request_volume('A', 2, true);
  EXPECT_EQ(read_file("A:\\VOL_0001.VOL"), "<error>") << "a blank medium";
  ASSERT_EQ(write_file("A:\\VOL_0002.VOL", "two"), 0);
  drives.request_volume('A', 1, false);
  EXPECT_EQ(read_file("A:\\VOL_0001.VOL"), "one");
  EXPECT_TRUE(fs::exists(shelf / "0002" / "VOL_0002.VOL"));

  drives.request_volume('A', 1, true);  // a new set reuses number 1
  EXPECT_EQ(read_file("A:\\VOL_0001.VOL"), "<error>");
  // A blank medium for a number in use renames the old directory from 0001 to 0001.1, so the
  // earlier set's files survive.
  EXPECT_TRUE(fs::exists(shelf / "0001.1" / "VOL_0001.VOL")) << "the old medium is put aside, not wiped";

  drives.request_volume('A', 7, false);
  EXPECT_FALSE(drives.medium('A')) << "no medium 7 on the shelf: the slot stays empty";
  // A medium can also be put in by its directory, without a request by number.
  drives.load_medium('A', shelf / "0002");
  EXPECT_EQ(read_file("A:\\VOL_0002.VOL"), "two");
}

TEST_F(Critical, CurrentDirectoryGoesBackToTheRootWhenTheMediumChanges) {
  fs::create_directories(base / "m1" / "SUB");
  fs::create_directories(base / "m2");
  dos->drives().load_medium('A', base / "m1");
  ASSERT_EQ(dos->change_directory("A:\\SUB"), 0);
  std::string dir;
  ASSERT_EQ(dos->get_current_directory(1, dir), 0);
  EXPECT_EQ(dir, "SUB");
  // The second medium has no SUB, so a directory remembered from the first would lead nowhere. The
  // root is given as an empty string.
  dos->drives().load_medium('A', base / "m2");
  ASSERT_EQ(dos->get_current_directory(1, dir), 0);
  EXPECT_EQ(dir, "");
}

TEST_F(Critical, WriteProtectedDriveRaisesWriteProtect) {
  fs::create_directories(base / "ro");
  dos->drives().set('A', DriveSpec{.kind = DriveKind::removable, .root = base / "ro", .write_protected = true});
  Handle h = 0;
  // No answers are queued, so the handler answers fail and the file is never created.
  EXPECT_EQ(dos->create("A:\\X.DAT", 0, h), kErrFailOnInt24);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].error_value, kCritWriteProtect);
  EXPECT_EQ(seen[0].ah & kCritWrite, kCritWrite);
  EXPECT_FALSE(fs::exists(base / "ro" / "X.DAT"));
  SearchArea area{};
  // The search reads the empty directory and finds nothing, which is an ordinary result and not a
  // critical error.
  EXPECT_EQ(dos->find_first("A:\\*.*", 0, area), kErrNoMoreFiles) << "reading is fine";
}

}  // namespace
}  // namespace velm::platform
