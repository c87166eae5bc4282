// What a volume must hold, and which volume numbers may be written: an
// archive file that lost its name fails where the program closes it, a
// volume number its label name cannot hold is refused before anything is
// written, and each volume of the run is checked where its medium can be
// reached.

#include <gtest/gtest.h>

#include <functional>

#include "media/archive_file.hpp"
#include "media/media_fixture.hpp"
#include "media/volume_check.hpp"

namespace velm::media {
namespace {

struct VolumeCheck : MediaFixture {
  VolumeCheck() {
    keys.always("", {kEnter});
    dos.set_critical_handler([this](const platform::CriticalError& error) {
      critical.push_back(error);
      return platform::CriticalAnswer::fail;
    });
    // A message is gone from the screen once answered.
    keys.on_present = [this](const kit::Screen& screen) {
      for (int r = 0; r < kit::kRows; ++r) shown += screen.row_text(r) + "\n";
    };
  }

  // Volumes 1 and 2 written as a run writes them, the output left open.
  void write_two_volumes() {
    ASSERT_EQ(ZORVOARC(program, kOpenOutput), 0);
    ASSERT_EQ(pf_write(program, "first volume", 12, program.media.output_file.get()), 12);
    pf_commit(program.media.output_file.get());
    ASSERT_EQ(ZORVOARC(program, kNextVolume), 0);
    ASSERT_EQ(pf_write(program, "second", 6, program.media.output_file.get()), 6);
    pf_commit(program.media.output_file.get());
  }

  std::vector<platform::CriticalError> critical;
  std::string shown;
};

// A fresh set of volumes for each case of a table.
struct Set final : VolumeCheck {
  void TestBody() override {}
};

TEST_F(VolumeCheck, AnArchiveFileWhoseMediumWentFailsToClose) {
  write_two_volumes();
  fs::remove_all(medium(2));

  EXPECT_EQ(close_archive_files(program), 8);

  ASSERT_FALSE(critical.empty());
  EXPECT_EQ(critical.front().error_value, platform::kCritNotReady);
  EXPECT_EQ(critical.front().drive, 0);
}

// The shelf loads every volume of the run; a medium that is gone, cut
// short, or another set's volume of that number fails the check.
TEST_F(VolumeCheck, EveryVolumeOnAShelfIsLookedAt) {
  const std::function<void(Set&)> harms[] = {
      [](Set& f) { fs::remove_all(f.medium(1)); },
      [](Set& f) { fs::resize_file(f.medium(1) / "ARCHIVE.DAT", 11); },
      [](Set& f) {
        fs::remove_all(f.medium(1));
        f.shelve(label(1, 0, 2), "first volume");  // created another day
      },
      [](Set& f) { fs::remove(f.medium(2) / "VOL_0002.VOL"); },
  };
  for (std::size_t i = 0; i <= std::size(harms); ++i) {
    Set f;
    f.write_two_volumes();
    ASSERT_EQ(close_archive_files(f.program), 0);
    if (i < std::size(harms)) harms[i](f);

    EXPECT_EQ(check_written_volumes(f.program), i < std::size(harms) ? 8 : 0) << i;

    EXPECT_EQ(f.dos.drives().medium('A'), f.medium(2)) << i;
    EXPECT_TRUE(f.critical.empty()) << i;
  }
}

// Fed by hand, only the medium in the drive can be looked at: the volume
// written last.
TEST_F(VolumeCheck, ADriveFedByHandChecksTheVolumeInIt) {
  fs::create_directories(temp.path() / "slot");
  dos.drives().set('A', {platform::DriveKind::removable, temp.path() / "slot", std::nullopt, 900'000, 2048});
  ASSERT_EQ(ZORVOARC(program, kOpenOutput), 0);
  ASSERT_EQ(pf_write(program, "in the drive", 12, program.media.output_file.get()), 12);
  pf_commit(program.media.output_file.get());
  ASSERT_EQ(close_archive_files(program), 0);
  program.media.written_volumes.insert(program.media.written_volumes.begin(), WrittenVolume{7});
  EXPECT_EQ(check_written_volumes(program), 0);

  dos.drives().load_medium('A', std::nullopt);
  program.media.written_volumes = {WrittenVolume{1}};
  EXPECT_EQ(check_written_volumes(program), 8);
  EXPECT_TRUE(critical.empty());
  EXPECT_NE(shown.find("Archive volume 1 can no longer be found in drive A:."), std::string::npos) << shown;
}

TEST_F(VolumeCheck, AVolumeNumberItsLabelNameCannotHoldIsNeverWritten) {
  shelve(label(1000), "volume 1000");
  const std::string before = testing::read_file(medium(1000) / "VOL_1000.VOL");
  program.options.volumes = 9999;

  EXPECT_EQ(ZORVOARC(program, kOpenOutput), 8);

  EXPECT_NE(shown.find("Archive volume 10000 cannot be labeled.  Volume numbers end at 9999"),
            std::string::npos)
      << shown;
  EXPECT_EQ(testing::read_file(medium(1000) / "VOL_1000.VOL"), before);
  EXPECT_FALSE(fs::exists(temp.path() / "shelf" / "10000"));
  EXPECT_EQ(program.options.volumes, 9999);
}

}  // namespace
}  // namespace velm::media
