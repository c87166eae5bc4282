// The output and input archive files moving from volume to volume, and the
// clearing of a new diskette.

#include <gtest/gtest.h>

#include "frame/utilities.hpp"
#include "media/archive_file.hpp"
#include "media/media_fixture.hpp"
#include "media/pf.hpp"
#include "transfer/pump.hpp"

namespace velm::media {
namespace {

using ArchiveFile = MediaFixture;

// Runs ZORVOARC through its output, next-volume and input requests on a shelf of directories, then
// empties a diskette with clear_output_diskette. The open file, its label and the volume numbers
// live in program.media and pass from one call to the next, so what is open has to be closed
// before its medium is removed. The answer to a prompt is scripted with keys.when before the call
// that raises it. Zero from keys_left shows that the scripted prompts really came up.
struct IndexSaveCase {
  char indxsave;
  int32_t expected_position;
};

// With indxsave 'Y' writing starts at foffset, 120000, on top of the saved index; with 'N' it
// starts at the end of the 130000-byte file.
TEST_F(ArchiveFile, ContinuingRunStartsAtTheIndexSaveOrTheEnd) {
  for (IndexSaveCase c : {IndexSaveCase{'Y', 120000}, IndexSaveCase{'N', 130000}}) {
    // The label the last round left open is closed before its medium goes.
    program.media.current_volume = 0;
    ASSERT_EQ(close_label(program), 0);
    fs::remove_all(medium(1));
    LABELFIL one = label(1);
    one.indxsave = c.indxsave;
    one.vseq = 2;
    // Lies between the two expected positions, so a start taken from voffset would match neither
    // round.
    one.voffset = 125000;
    one.fseq = 1;
    one.foffset = 120000;
    one.fdisk = one.vdisk = 1;
    shelve(one, std::string(130000, 'd'));
    program.options.lastdisk = 1;
    if (c.indxsave == 'Y') add_volume_record(1);
    keys.when("Insert archive disk 1 into drive A.", {kEnter});
    ASSERT_EQ(ZORVOARC(program, kOpenOutput), 0);
    PfHandle* out = program.media.output_file.get();
    ASSERT_TRUE(out);
    EXPECT_EQ(pf_tell(out), c.expected_position);
    // The file's own clusters count as free: they may be written over.
    EXPECT_EQ(out->space_at_open, int32_t(drive_free_bytes(dos, 'A')) + 131072);
    // space_at_open counts from the start of the file, so the start position comes off it. The
    // 131072 bytes are the 130000 rounded up to 64 blocks of 2048; a start at 120000 leaves 11072
    // of them besides the free space.
    EXPECT_EQ(program.media.ARCSPACE, out->space_at_open - c.expected_position);
    // New data takes the place of the saved index, so the label must stop announcing one.
    EXPECT_EQ(program.media.label.indxsave, 'N');
    EXPECT_EQ(program.media.archive_direction, 2);
    ASSERT_EQ(pf_close(program, program.media.output_file), 0);
  }
}

TEST_F(ArchiveFile, NextVolumeStartsAFreshArchiveFile) {
  keys.when("Insert NEW archive diskette 1 into drive A.", {kEnter});
  ASSERT_EQ(ZORVOARC(program, kOpenOutput), 0);
  ASSERT_EQ(pf_write(program, "first", 5, program.media.output_file.get()), 5);
  // An old medium 2 left on the shelf is put aside, never reused.
  fs::create_directories(medium(2));
  testing::write_file(medium(2) / "ARCHIVE.DAT", "stale");
  keys.when("Insert NEW archive diskette 2 into drive A.", {kEnter});
  // Closes the file of volume 1 on the way, which is why its five bytes can be read from the shelf
  // on the next line.
  ASSERT_EQ(ZORVOARC(program, kNextVolume), 0);
  EXPECT_EQ(testing::read_file(medium(1) / "ARCHIVE.DAT"), "first");
  EXPECT_EQ(program.media.previous_volume, 1);
  EXPECT_EQ(program.media.current_volume, 2);
  EXPECT_EQ(pf_tell(program.media.output_file.get()), 0);
  EXPECT_EQ(fs::file_size(medium(2) / "ARCHIVE.DAT"), 0u);
  // The end of the activity closes what is open.
  ASSERT_EQ(pf_write(program, "second", 6, program.media.output_file.get()), 6);
  EXPECT_EQ(close_archive_files(program), 0);
  EXPECT_EQ(testing::read_file(medium(2) / "ARCHIVE.DAT"), "second");
  EXPECT_FALSE(program.media.output_file);
  EXPECT_EQ(program.media.label_handle, -1);
}

TEST_F(ArchiveFile, ClosedVolumeIsReReadOnlyWithVerification) {
  for (char verify : {'N', 'Y'}) {
    program.options.verify[0] = verify;
    // Back to no volumes, so the second round asks for diskette 1 again.
    program.options.volumes = 0;
    program.media = {};
    fs::remove_all(temp.path() / "shelf");
    keys.when("Insert NEW archive diskette 1 into drive A.", {kEnter});
    ASSERT_EQ(ZORVOARC(program, kOpenOutput), 0);
    ASSERT_EQ(pf_write(program, "data", 4, program.media.output_file.get()), 4);
    // Waits for a read on A. With 'Y' the re-read of the closed file meets it and the error is
    // shown, yet the move still returns 0; with 'N' it stays unused until clear_faults.
    dos.inject_fault({'A', platform::Op::read, platform::kCritReadFault, 1});
    if (verify == 'Y') keys.when("Error during file checking on A:\\ARCHIVE.DAT", {kEnter});
    keys.when("Insert NEW archive diskette 2 into drive A.", {kEnter});
    ASSERT_EQ(ZORVOARC(program, kNextVolume), 0) << verify;
    EXPECT_EQ(keys.keys_left(), 0u) << verify;
    dos.clear_faults();
  }
}

TEST_F(ArchiveFile, VerifyVolumeOffTouchesNothing) {
  program.options.verify[0] = 'N';
  EXPECT_EQ(transfer::verify_volume(program, "A:\\NONE.DAT"), 0);
  program.options.verify[0] = 'Y';
  // With checking on, a missing file costs two screens and gives -1; the readable file further
  // down passes without a prompt.
  keys.when("Error accessing file C:\\NONE.DAT for file check", {kEnter});
  keys.when("DOS Explanation of error", {kEnter});
  EXPECT_EQ(transfer::verify_volume(program, "C:\\NONE.DAT"), -1);
  testing::write_file(c_dir() / "BIG.DAT", std::string(50000, 'x'));
  EXPECT_EQ(transfer::verify_volume(program, "C:\\BIG.DAT"), 0);
  EXPECT_EQ(keys.keys_left(), 0u);
}

TEST_F(ArchiveFile, InputFileOpensOnTheVolumeOfTheRecord) {
  shelve(label(1, 0, 2), "one");
  shelve(label(2, 1, 0), "two");
  program.indexes.file_record.disknbr = 2;
  keys.when("Insert archive disk 2 into drive A.", {kEnter});
  ASSERT_EQ(ZORVOARC(program, kOpenInput), 0);
  // Zeroed so that the text is terminated: eight bytes are asked for and the file gives three.
  char got[8] = {};
  EXPECT_EQ(pf_read(program, got, 8, program.media.input_file.get()), 3);
  EXPECT_EQ(std::string(got), "two");
  EXPECT_EQ(program.media.archive_direction, 1);
  program.indexes.file_record.disknbr = 5;
  keys.when("Insert archive disk 5 into drive A.", {kEsc});
  // Esc at the mount prompt does not end the mount yet; 'Q' at the waiting screen does, and
  // ZORVOARC answers 8.
  keys.when("[  Waiting for disk #5  ]", {'Q'});
  EXPECT_EQ(ZORVOARC(program, kOpenInput), 8);
}

struct Clearing : MediaFixture {
  fs::path a = temp.path() / "diskette";
  Clearing() {
    fs::create_directories(a / "SUB" / "DEEP");
    fs::create_directories(a / "ARC");
    testing::write_file(a / "README.TXT", "r");
    testing::write_file(a / "LOCKED.TXT", "l");
    testing::write_file(a / "SUB" / "DEEP" / "X.DAT", "x");
    testing::write_file(a / "ARC" / "OLD.DAT", "o");
    dos.drives().set('A', {platform::DriveKind::removable, {}, std::nullopt, 900000, 2048});
    dos.drives().load_medium('A', a);
    // Comes after the medium is loaded because the path goes through drive A. The clearing has to
    // get past this attribute as well.
    EXPECT_EQ(dos.set_attributes("A:\\LOCKED.TXT", platform::kAttrReadOnly), 0);
    store::set_fixed_text(program.options.arcpath, "\\ARC\\");
  }
};

TEST_F(Clearing, YesDeletesEverythingButTheArchiveDirectory) {
  keys.when("Caution - are you SURE you want to delete all files on drive A", {'Y'});
  const int drive = dos.current_drive();
  EXPECT_EQ(clear_output_diskette(program, 'A'), 0);
  EXPECT_EQ(dos.current_drive(), drive);
  EXPECT_FALSE(fs::exists(a / "README.TXT"));
  EXPECT_FALSE(fs::exists(a / "LOCKED.TXT"));
  EXPECT_FALSE(fs::exists(a / "SUB"));
  // The archive directory itself survives, but the old file in it goes.
  EXPECT_TRUE(fs::is_directory(a / "ARC"));
  EXPECT_FALSE(fs::exists(a / "ARC" / "OLD.DAT"));
  // Asked once: the next diskette is cleared without a question.
  testing::write_file(a / "NEXT.TXT", "n");
  EXPECT_EQ(clear_output_diskette(program, 'A'), 0);
  EXPECT_FALSE(fs::exists(a / "NEXT.TXT"));
  EXPECT_EQ(keys.keys_left(), 0u);
}

TEST_F(Clearing, NoKeepsTheFilesForTheWholeRun) {
  keys.when("Caution - are you SURE you want to delete all files on drive A", {'N'});
  EXPECT_EQ(clear_output_diskette(program, 'A'), 0);
  // No second answer is scripted: the refusal is remembered in program. It returns 0 too, so the
  // run goes on.
  EXPECT_EQ(clear_output_diskette(program, 'A'), 0);
  EXPECT_TRUE(fs::exists(a / "README.TXT"));
  EXPECT_TRUE(fs::exists(a / "SUB" / "DEEP" / "X.DAT"));
  EXPECT_EQ(keys.keys_left(), 0u);
}

}  // namespace
}  // namespace velm::media
