// The restore of one file, its process ended at every file operation on the
// target's drive: the target is the old file (or none) or the whole restored
// one, never a cut file; the same restore again brings the whole file and
// takes away the temporary files the stopped one left. Then what a restore
// does when the place it was told of changes under it: a link where a
// directory or the file was, a file that is no longer the one the overwrite
// rule was applied to.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "restore/restore_fixture.hpp"
#include "restore/state.hpp"
#include "restore/zorvr.hpp"
#include "store/host_status.hpp"
#include "support/stopped_run.hpp"

namespace velm::restore {
namespace {

struct Restoring : ArchiveSet {
  const std::string content = std::string(200000, 'k') + "end";

  // Archived with a mode and a time no DOS stamp gives.
  static constexpr mode_t kMode = 0604;
  static constexpr timespec kTime{1'700'000'001, 987'654'321};

  Restoring() {
    program.frame.output_buffer_size = 2048;
    answer_mount();
    testing::write_file(target(), content);
    ::chmod(target().c_str(), kMode);
    const timespec times[2] = {{0, UTIME_OMIT}, kTime};
    ::utimensat(AT_FDCWD, target().c_str(), times, 0);
    program.indexes.file_record = archive_as_it_is("BIG.DAT");
    EXPECT_EQ(media::pf_close(program, program.media.output_file), 0);
    program.restore.action = kRestoreRun;
    keys.always("", {kEnter});
  }

  fs::path target() const { return c_dir() / "DATA" / "BIG.DAT"; }
  // The restored file as it was archived, mode and time.
  bool as_archived() const {
    struct stat st {};
    return ::stat(target().c_str(), &st) == 0 && (st.st_mode & 07777) == kMode &&
           st.st_mtim.tv_sec == kTime.tv_sec && st.st_mtim.tv_nsec == kTime.tv_nsec;
  }
  bool temporaries_left() const {
    for (const auto& entry : fs::directory_iterator(c_dir() / "DATA"))
      if (entry.path().extension() == ".$$$") return true;
    return false;
  }
  int restore(char rule) {
    program.run.overlay_mode = rule;
    return ZORVR(program, "");
  }
};

struct World final : ::testing::Test, Restoring {
  void TestBody() override {}
};

enum class Before { nothing, placeholder, old_file };

struct StoppedRestore : ::testing::TestWithParam<Before> {
  static void prepare(World& w, Before before) {
    if (before == Before::nothing) fs::remove(w.target());
    if (before == Before::placeholder) testing::write_file(w.target(), "");
    if (before == Before::old_file) testing::write_file(w.target(), "an older version");
  }
};

TEST_P(StoppedRestore, TheTargetIsNeverCut) {
  const Before before = GetParam();
  int operations = 0;
  {
    World w;
    prepare(w, before);
    w.dos.set_operation_observer([&](int drive, platform::Op) { operations += drive == 'C' - 'A'; });
    ASSERT_EQ(w.restore('Y'), kDone);
    ASSERT_EQ(testing::read_file(w.target()), w.content);
  }
  ASSERT_GT(operations, 3);
  const std::string old = before == Before::old_file ? "an older version" : "";
  for (int k = 0; k < operations; ++k) {
    World w;
    prepare(w, before);
    ASSERT_TRUE(testing::run_stopped_at(w.dos, 'C' - 'A', k, [&] { (void)w.restore('Y'); }))
        << "operation " << k;
    const bool there = fs::exists(w.target());
    if (there) {
      const std::string now = testing::read_file(w.target());
      EXPECT_TRUE(now == w.content || (before != Before::nothing && now == old)) << "operation " << k;
      // Its mode and time are set before it takes the target's place.
      if (now == w.content) {
        EXPECT_TRUE(w.as_archived()) << "operation " << k;
      }
    }
    // Again, as a batch job would: a file already there is left alone,
    // unless it is a placeholder or the old one.
    ASSERT_EQ(w.restore(before == Before::nothing ? 'N' : 'Y'), kDone) << "operation " << k;
    EXPECT_EQ(testing::read_file(w.target()), w.content) << "operation " << k;
    EXPECT_TRUE(w.as_archived()) << "operation " << k;
    EXPECT_FALSE(w.temporaries_left()) << "operation " << k;
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(NewAndOver, StoppedRestore,
                         ::testing::Values(Before::nothing, Before::placeholder, Before::old_file));

struct ChangedPlaces : ::testing::Test, Restoring {};

// A directory of the path that is a link, even one inside the drive, is
// not gone through: the restore is refused and nothing is made there.
TEST_F(ChangedPlaces, ALinkForTheDirectoryIsNotFollowed) {
  fs::create_directories(c_dir() / "HOME" / "VICTIM");
  testing::write_file(c_dir() / "HOME" / "VICTIM" / "BIG.DAT", "the victim's own");
  fs::remove_all(c_dir() / "DATA");
  fs::create_directory_symlink("HOME/VICTIM", c_dir() / "DATA");
  EXPECT_EQ(restore('Y'), kFailed);
  EXPECT_EQ(testing::read_file(c_dir() / "HOME" / "VICTIM" / "BIG.DAT"), "the victim's own");
  EXPECT_EQ(std::distance(fs::directory_iterator(c_dir() / "HOME" / "VICTIM"), fs::directory_iterator()), 1);
}

// A link where the file was, to a file inside the drive: not written
// through, and the file behind it keeps its mode.
TEST_F(ChangedPlaces, ALinkForTheFileIsNeitherFollowedNorReplaced) {
  testing::write_file(c_dir() / "OTHER.DAT", "someone else's");
  ASSERT_EQ(::chmod((c_dir() / "OTHER.DAT").c_str(), 0444), 0);
  fs::remove(target());
  fs::create_symlink("../OTHER.DAT", target());
  (void)restore('Y');
  EXPECT_EQ(testing::read_file(c_dir() / "OTHER.DAT"), "someone else's");
  struct stat st {};
  ASSERT_EQ(::stat((c_dir() / "OTHER.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_FALSE(temporaries_left());
}

// The file the overwrite rule was applied to is swapped, while the data is
// written, for a hard link to another file: that file is not touched, and
// the restore says the file on disk stays.
TEST_F(ChangedPlaces, AFileSwappedAfterTheChoiceStays) {
  testing::write_file(target(), "an older version");
  testing::write_file(c_dir() / "OTHER.DAT", "someone else's");
  ASSERT_EQ(::chmod((c_dir() / "OTHER.DAT").c_str(), 0640), 0);
  bool swapped = false;
  dos.set_operation_observer([&](int drive, platform::Op op) {
    if (swapped || drive != 'C' - 'A' || op != platform::Op::write) return;
    swapped = true;
    fs::remove(target());
    fs::create_hard_link(c_dir() / "OTHER.DAT", target());
  });
  EXPECT_EQ(restore('Y'), kFailed);
  ASSERT_TRUE(swapped);
  EXPECT_EQ(testing::read_file(c_dir() / "OTHER.DAT"), "someone else's");
  struct stat st {};
  ASSERT_EQ(::stat((c_dir() / "OTHER.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_nlink, 2u);  // the link swapped in is where it was put
  EXPECT_FALSE(temporaries_left());
}

// Nothing was at the target when the restore was decided on; a file that
// comes there while the data is written (the user's own, or a link made
// into place) was never put to the overwrite rule: it stays as it came, and
// the restore says no file was made.
TEST_F(ChangedPlaces, AFileThatCameMeanwhileStays) {
  fs::remove(target());
  bool came = false;
  dos.set_operation_observer([&](int drive, platform::Op op) {
    if (came || drive != 'C' - 'A' || op != platform::Op::write) return;
    came = true;
    testing::write_file(target(), "written meanwhile");
  });
  std::string shown;
  keys.on_present = [&](const kit::Screen&) { shown += screen(); };
  EXPECT_EQ(restore('Y'), kFailed);
  ASSERT_TRUE(came);
  EXPECT_EQ(testing::read_file(target()), "written meanwhile");
  EXPECT_NE(shown.find("not restored"), std::string::npos) << shown;
  EXPECT_FALSE(temporaries_left());
}

// Replacing a file with an entry of before keeps what the user gave the
// file: its permissions (an executable stays one), with the archived
// read-only attribute on top. An entry that keeps the file's mode brings
// that back instead.
TEST_F(ChangedPlaces, AReplacedFileKeepsItsPermissionsUnlessTheEntryKeepsAMode) {
  const auto archived = store::decode_index_status(program.indexes.file_record.reserve);
  ASSERT_TRUE(archived);
  ASSERT_NE(archived->mode, 0750);
  for (const bool before : {false, true}) {
    if (before) as_written_before(program.indexes.file_record);
    testing::write_file(target(), "an older version");
    ASSERT_EQ(::chmod(target().c_str(), 0750), 0);
    ASSERT_EQ(restore('Y'), kDone);
    EXPECT_EQ(testing::read_file(target()), content);
    struct stat st {};
    ASSERT_EQ(::stat(target().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, before ? 0750u : archived->mode) << before;
  }
}

// A target disk that fills up is what the restore reports, not the
// archive; nothing is left behind.
TEST_F(ChangedPlaces, ATargetThatFillsUpIsReportedAsFull) {
  fs::remove(target());
  dos.drives().find('C' - 'A')->capacity = 100000;
  std::string shown;
  keys.on_present = [&](const kit::Screen&) { shown += screen(); };
  EXPECT_EQ(restore('Y'), kFailed);
  EXPECT_NE(shown.find("Error writing restore file (39)"), std::string::npos);
  EXPECT_EQ(shown.find("CRC error"), std::string::npos);
  EXPECT_EQ(shown.find("error decompressing"), std::string::npos);
  EXPECT_FALSE(fs::exists(target()));
  EXPECT_FALSE(temporaries_left());
}

}  // namespace
}  // namespace velm::restore
