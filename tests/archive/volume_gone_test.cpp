// A volume taken away while the run goes on (a diskette pulled, a disk
// unplugged, a share dropped) never lets the originals go: the run ends
// with them untouched, a message and a log line, whether or not the data
// is read back after it is written.

#include <gtest/gtest.h>

#include "archive/archive_fixture.hpp"
#include "media/mount.hpp"

namespace velm::archive {
namespace {

constexpr int kArchiveDrive = 0;  // A, as the operation observer numbers drives

struct VolumeGone : ArchiveFixture, ::testing::WithParamInterface<std::tuple<char, bool>> {
  VolumeGone() {
    const auto [action, verify] = GetParam();
    program.options.ctype = 'N';
    program.options.delete_ = action;
    program.options.verify = {verify ? 'Y' : 'N', 0};
    program.options.logging = 'Y';
    keys.always("", {kEnter});
  }

  void choose(int count, std::size_t size) {
    for (int i = 0; i < count; ++i) {
      const std::string path = kit::format_text("C:\\DATA\\FILE%d.BIN", i);
      files.emplace_back(path, random_bytes(size, unsigned(i) + 1));
      select(path, files.back().second);
    }
  }

  void expect_originals_kept_and_told(int volume, char drive) {
    EXPECT_FALSE(program.run.archive_saved);
    for (const auto& [path, bytes] : files) EXPECT_EQ(on_c(path), bytes) << path;
    const std::string told =
        kit::format_text("Archive volume %d can no longer be found in drive %c:.", volume, drive);
    EXPECT_NE(shown.find(told), std::string::npos) << shown;
    EXPECT_NE(log().find(kit::format_text("ARCHIVE:VOLUME %d MISSING FROM %c:", volume, drive)),
              std::string::npos)
        << log();
  }

  // D: a fixed drive, the archive in D:\ARC.
  void archive_on_directory_drive() {
    fs::create_directories(temp.path() / "d" / "ARC");
    dos.drives().set('D', {platform::DriveKind::fixed, temp.path() / "d", std::nullopt, 20'000'000, 2048});
    program.options.arcdrive = 'D';
    store::set_fixed_text(program.options.arcpath, "\\ARC\\");
  }

  // Everything any pop-up said, since a message is gone once answered.
  void collect_screens() {
    keys.on_present = [this](const kit::Screen& screen) {
      for (int r = 0; r < kit::kRows; ++r) shown += screen.row_text(r) + "\n";
    };
  }

  std::vector<std::pair<std::string, std::string>> files;
  std::string shown;
};

// The shelf's medium of volume 2 goes while volume 3 is written: the
// writes to volume 3 succeed, and only the check before the originals go
// can tell.
TEST_P(VolumeGone, AShelfMediumTakenAwayKeepsEveryOriginal) {
  choose(4, 600000);
  collect_screens();
  bool removed = false;
  dos.set_operation_observer([&](int drive, platform::Op op) {
    if (removed || drive != kArchiveDrive || op != platform::Op::write || program.media.current_volume != 3)
      return;
    fs::remove_all(medium(2));
    removed = true;
  });

  run();

  ASSERT_TRUE(removed) << "volume 3 was never written";
  expect_originals_kept_and_told(2, 'A');
  // The drive is left with the medium it held.
  EXPECT_EQ(dos.drives().medium('A'), medium(3));
}

// A directory drive: the archive directory goes once the run has closed
// its volume for the last time, so that nothing but the check can see it.
TEST_P(VolumeGone, ADirectoryDriveEmptiedAfterTheLastCloseKeepsEveryOriginal) {
  archive_on_directory_drive();
  choose(2, 5000);
  collect_screens();
  bool removed = false;
  dos.set_operation_observer([&](int drive, platform::Op) {
    const media::MediaState& m = program.media;
    const bool closed =
        !m.output_file && m.label_handle < 0 && program.archive.archive_state == kRunCompleted;
    if (removed || drive != kDataDrive || !closed) return;
    fs::remove_all(temp.path() / "d" / "ARC");
    removed = true;
  });

  run();

  ASSERT_TRUE(removed);
  expect_originals_kept_and_told(1, 'D');
}

// The archive directory goes while the archive file is written: the file
// has no name left, and every write to it from then on is the medium
// failing, not a success.
TEST_P(VolumeGone, ADirectoryDriveEmptiedWhileWrittenFailsTheWrites) {
  archive_on_directory_drive();
  program.frame.output_buffer_size = 2048;
  choose(3, 9000);
  std::vector<platform::CriticalError> critical;
  dos.set_critical_handler([&](const platform::CriticalError& error) {
    critical.push_back(error);
    program.frame.io_error_seen = true;
    return platform::CriticalAnswer::fail;
  });
  int writes = 0;
  dos.set_operation_observer([&](int drive, platform::Op op) {
    if (drive == 'D' - 'A' && op == platform::Op::write && ++writes == 2)
      fs::remove_all(temp.path() / "d" / "ARC");
  });

  try {
    run();
  } catch (const ProgramEnd&) {
    // Leaving through the exit path is as good an end as any here.
  }

  ASSERT_FALSE(critical.empty());
  EXPECT_EQ(critical.front().error_value, platform::kCritNotReady);
  EXPECT_EQ(critical.front().drive, 'D' - 'A');
  EXPECT_TRUE(critical.front().ah & platform::kCritWrite);
  EXPECT_FALSE(program.run.archive_saved);
  for (const auto& [path, bytes] : files) EXPECT_EQ(on_c(path), bytes) << path;
}

INSTANTIATE_TEST_SUITE_P(DeleteOrPlaceholderVerifyOrNot, VolumeGone,
                         ::testing::Combine(::testing::Values('1', '2'), ::testing::Bool()));

}  // namespace
}  // namespace velm::archive
