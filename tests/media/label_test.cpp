// The label record, the mount prompts and the chain of volumes.

#include <gtest/gtest.h>

#include "media/archive_file.hpp"
#include "media/label.hpp"
#include "media/media_fixture.hpp"
#include "media/mount.hpp"
#include "frame/utilities.hpp"
#include "support/bytes.hpp"

namespace velm::media {
namespace {

using testing::hex;

// The length word 4000 is 64, the 66 bytes without the word itself. On disk the next volume (0400)
// comes before the previous one (0200), and disk numbers left unset are ffff, that is -1.
TEST(LabelRecord, GoldenBytes) {
  LABELFIL l = fresh_label(3, 2, 0x5B8D);
  l.next = 4;
  l.upddate = 0x5B8E;
  l.indxsave = 'Y';
  l.findex = 'F';
  l.foffset = 0x01020304;
  l.osize = -2;
  l.fdisk = 3;
  l.oseq = 4;
  const auto bytes = encode(l);
  ASSERT_EQ(bytes.size(), 66u);
  EXPECT_EQ(hex(bytes),
            "4000" "0300" "0400" "0200" "8d5b" "8e5b" "59" "46" "2d" "2d" "2d" "00"
            "04030201" "00000000" "00000000" "00000000"
            "00000000" "00000000" "00000000" "feffffff"
            "0300" "ffff" "ffff" "ffff"
            "ffff" "ffff" "ffff" "0400");
  EXPECT_EQ(decode_label(bytes), l);
}

// Two checks are at work: the span must be exactly 66 bytes, so 60 and 67 both fail, and the
// length word must be 64, so 60 in its first byte fails even at the right size.
TEST(LabelRecord, OnlyAWholeRecordIsRead) {
  const auto bytes = encode(fresh_label(1, 0, 0));
  std::vector<uint8_t> longer(bytes.begin(), bytes.end());
  longer.push_back(0);
  std::vector<uint8_t> wrong_length(bytes.begin(), bytes.end());
  wrong_length[0] = 60;
  EXPECT_FALSE(decode_label(std::span(bytes).first(60)));
  EXPECT_FALSE(decode_label(longer));
  EXPECT_FALSE(decode_label(wrong_length));
}

using Mount = MediaFixture;

// An empty set needs no earlier volume: the mount asks for a new diskette, writes a label and
// nothing else into VOL_0001.VOL, and adds volume 1 to the index. A previous volume of 0 means
// there is none.
TEST_F(Mount, FirstRunOfANewSetLabelsVolumeOne) {
  keys.when("Insert NEW archive diskette 1 into drive A.", {kEnter});
  EXPECT_EQ(BAKMDSK(program, kFirstOutput), 1);
  EXPECT_EQ(keys.keys_left(), 0u);
  EXPECT_EQ(program.media.current_volume, 1);
  EXPECT_EQ(program.options.volumes, 1);
  EXPECT_EQ(fs::file_size(medium(1) / "VOL_0001.VOL"), 66u);
  const LABELFIL written = label_on_shelf(1);
  EXPECT_EQ(written, fresh_label(1, 0, today_dos_date(dos)));
  EXPECT_EQ(volume_record(1).status, 1);
  EXPECT_EQ(volume_record(1).prev, 0);
  EXPECT_EQ(program.archive.first_volume, 1);
}

// A link lives in four places, the labels and the index records of both volumes, and the mount of
// volume 2 must update all of them, including the label already written on volume 1.
TEST_F(Mount, NextVolumeIsLinkedBothWays) {
  keys.when("Insert NEW archive diskette 1 into drive A.", {kEnter});
  ASSERT_EQ(BAKMDSK(program, kFirstOutput), 1);
  program.media.previous_volume = 1;  // as the output file's move does
  // With a volume still current the mount could take it as the one in hand, so the number moves to
  // previous_volume and current_volume is cleared.
  program.media.current_volume = 0;
  testing::write_file(medium(1) / "ARCHIVE.DAT", "old");
  keys.when("Insert NEW archive diskette 2 into drive A.", {kEnter});
  EXPECT_EQ(BAKMDSK(program, kNextOutput), 2);
  EXPECT_EQ(label_on_shelf(1).next, 2);
  EXPECT_EQ(label_on_shelf(2).prev, 1);
  EXPECT_EQ(volume_record(1).next, 2);
  EXPECT_EQ(volume_record(2).prev, 1);
  EXPECT_EQ(program.options.volumes, 2);
  EXPECT_EQ(program.archive.mounts, 1);
}

// Declining the last volume and choosing S goes on with a new one. Volume 2 must still be linked
// to volume 1, although volume 1 was never mounted in this second run.
TEST_F(Mount, StartNewDiskLinksTheVolumeLeftOpen) {
  keys.when("Insert NEW archive diskette 1 into drive A.", {kEnter});
  ASSERT_EQ(BAKMDSK(program, kFirstOutput), 1);
  // A second run of the same session continues where the first stopped.
  program.options.lastdisk = 1;
  program.media.previous_volume = 1;
  program.media.current_volume = 0;
  // While archiving is active, Esc opens the window with the quit choices. With archive_state not
  // set here, its text says that quitting is safe; the test that sets it to 1 meets the warning
  // instead.
  program.frame.archiving_active = true;
  keys.when("Insert archive disk 1 into drive A.", {kEsc});
  keys.when("(You may safely quit at this point)", {'S'});
  keys.when("Insert NEW archive diskette 2 into drive A.", {kEnter});
  EXPECT_EQ(BAKMDSK(program, kFirstOutput), 2);
  EXPECT_TRUE(keys.shows("Insert NEW archive diskette 2") || keys.keys_left() == 0u);
  // The set no longer continues on an old volume, so lastdisk is cleared.
  EXPECT_EQ(program.options.lastdisk, 0);
  EXPECT_EQ(label_on_shelf(1).next, 2);
  EXPECT_EQ(volume_record(1).next, 2);
  EXPECT_EQ(label_on_shelf(2).prev, 1);
}

// With lastdisk set, the first output mount asks for an existing disk rather than a NEW one. The
// volume count stays at 1, and the label and ARCHIVE.DAT are kept as they were.
TEST_F(Mount, ContinuesOnTheLastVolumeOfTheSet) {
  add_volume_record(1);
  shelve(label(1), "data");
  program.options.lastdisk = 1;
  program.options.volumes = 1;
  keys.when("Insert archive disk 1 into drive A.", {kEnter});
  EXPECT_EQ(BAKMDSK(program, kFirstOutput), 1);
  EXPECT_EQ(program.media.label, label(1));
  EXPECT_EQ(program.options.volumes, 1);
  EXPECT_EQ(testing::read_file(medium(1) / "ARCHIVE.DAT"), "data");
}

// The label of volume 2 says that an index save is on it but began on volume 1. The mount
// therefore asks for volume 2, reads its label, frees it and goes back to volume 1 to write on
// from there.
TEST_F(Mount, IndexSaveBegunOnThePreviousVolumeStepsBack) {
  add_volume_record(1, 0, 2);
  add_volume_record(2, 1, 0);
  LABELFIL one = label(1, 0, 2);
  LABELFIL two = label(2, 1, 0);
  two.indxsave = 'Y';
  two.fdisk = 1;  // the file index part began on volume 1
  two.fseq = 1;
  // Only the file index part points to an earlier volume; the other three parts are on volume 2
  // itself. One part is enough to cause the step back.
  two.vdisk = two.gdisk = two.odisk = 2;
  shelve(one, "one");
  shelve(two, "two");
  program.options.lastdisk = 2;
  program.options.volumes = 2;
  keys.when("Insert archive disk 2 into drive A.", {kEnter});
  keys.when("Insert archive disk 1 into drive A.", {kEnter});
  EXPECT_EQ(BAKMDSK(program, kFirstOutput), 1);
  EXPECT_EQ(keys.keys_left(), 0u);
  // Volume 2 is released but not forgotten: its status drops to 0 and its save fields are reset,
  // with fdisk at -1, while the link back to volume 1 stays.
  EXPECT_EQ(program.options.freevol, 'Y');
  EXPECT_EQ(volume_record(2).status, 0);
  const LABELFIL reset = label_on_shelf(2);
  EXPECT_EQ(reset.indxsave, 'N');
  EXPECT_EQ(reset.fdisk, -1);
  EXPECT_EQ(reset.prev, 1);
  // The freed volume is the next one written.
  program.media.previous_volume = 1;
  program.media.current_volume = 0;
  // The prompt does not say NEW, since volume 2 already belongs to the set. Mounting it for output
  // turns its status from 0 back to 1.
  keys.when("Insert archive disk 2 into drive A.", {kEnter});
  EXPECT_EQ(BAKMDSK(program, kNextOutput), 2);
  EXPECT_EQ(volume_record(2).status, 1);
}

TEST_F(Mount, ReadingTheWrongVolumeSaysWhichIsMounted) {
  // B: is fed by hand: the medium in it stays whatever the prompt asks.
  fs::create_directories(temp.path() / "b3");
  dos.drives().set('B', {platform::DriveKind::removable, {}, std::nullopt, 900000, 2048});
  dos.drives().load_medium('B', temp.path() / "b3");
  // The label holds only zero bytes, so the 3 reported as mounted can only come from the file
  // name.
  testing::write_file(temp.path() / "b3" / "VOL_0003.VOL", std::string(66, 0));
  program.options.arcdrive = 'B';
  program.indexes.file_record.disknbr = 2;
  // The script follows the mount loop: Enter accepts the wrong disk, the message is acknowledged,
  // the same prompt returns, and Esc leads to the waiting window, where Q cancels. A cancelled
  // mount answers -1 and sets mount_cancelled.
  keys.when("Insert archive disk 2 into drive B.", {kEnter});
  keys.when("Volume mounted 3, volume needed 2", {kEnter});
  keys.when("Insert archive disk 2 into drive B.", {kEsc});
  keys.when("[  Waiting for disk #2  ]", {'Q'});
  EXPECT_EQ(BAKMDSK(program, kReading), -1);
  EXPECT_EQ(keys.keys_left(), 0u);
  EXPECT_TRUE(program.media.mount_cancelled);
  EXPECT_EQ(program.frame.help_context, 39);

  // With no medium in the drive there is no volume number to report, so the message names only the
  // one needed.
  dos.drives().load_medium('B', std::nullopt);
  keys.when("Insert archive disk 2 into drive B.", {kEnter});
  keys.when("Volume needed:  2", {kEnter});
  keys.when("Insert archive disk 2 into drive B.", {kEsc});
  keys.when("[  Waiting for disk #2  ]", {'Q'});
  EXPECT_EQ(BAKMDSK(program, kReading), -1);
  EXPECT_EQ(keys.keys_left(), 0u);
}

// Reading takes the wanted volume from the file index record. After the mount the label is in
// memory and its handle is open, and a second call for the same volume needs no key.
TEST_F(Mount, ReadingFindsTheVolumeOnTheShelf) {
  shelve(label(1, 0, 2));
  shelve(label(2, 1, 0));
  program.indexes.file_record.disknbr = 2;
  keys.when("Insert archive disk 2 into drive A.", {kEnter});
  EXPECT_EQ(BAKMDSK(program, kReading), 2);
  EXPECT_EQ(program.media.label, label(2, 1, 0));
  EXPECT_GE(program.media.label_handle, 0);
  // The volume in hand is not asked for again.
  EXPECT_EQ(BAKMDSK(program, kReading), 2);
}

TEST_F(Mount, DamagedLabelIsNeverUsed) {
  struct Case {
    std::string bytes;
    int found;
  };
  // The size is right here but the length word is 10 instead of 64. The 100 zero bytes fail the
  // same way: only 66 of them are read, and their length word is 0.
  std::string wrong_length(66, 0);
  wrong_length[0] = 10;
  // What the message reports is the count really read.
  const Case cases[] = {{std::string(60, 0), 60}, {std::string(100, 0), 66}, {wrong_length, 66}};
  for (const Case& c : cases) {
    fs::create_directories(medium(1));
    testing::write_file(medium(1) / "VOL_0001.VOL", c.bytes);
    program.indexes.file_record.disknbr = 1;
    // Clearing the current volume makes each round mount afresh; a volume in hand would not be
    // asked for again.
    program.media.current_volume = 0;
    keys.when("Insert archive disk 1 into drive A.", {kEnter});
    keys.when("invalid volume length, expected 66 chars, read " + std::to_string(c.found), {kEnter});
    EXPECT_EQ(BAKMDSK(program, kReading), -1) << c.found;
    EXPECT_EQ(keys.keys_left(), 0u) << c.found;
    // A refused label must not leave its file open, and -1 stands for no handle.
    EXPECT_EQ(program.media.label_handle, -1);
  }
}

// The mount reads just the first 66 of these 100 bytes, so what follows does no harm. decode_label
// given all 100 would refuse them, as it takes only a span of the exact size.
TEST_F(Mount, LabelFollowedByMoreBytesIsRead) {
  const auto bytes = encode(label(1));
  fs::create_directories(medium(1));
  testing::write_file(medium(1) / "VOL_0001.VOL", std::string(bytes.begin(), bytes.end()) + std::string(34, 'x'));
  program.indexes.file_record.disknbr = 1;
  keys.when("Insert archive disk 1 into drive A.", {kEnter});
  EXPECT_EQ(BAKMDSK(program, kReading), 1);
  EXPECT_EQ(program.media.label.volser, 1);
}

TEST_F(Mount, MediumOfAnotherVolumeIsOverwrittenOnlyWhenAllowed) {
  fs::create_directories(medium(1));
  testing::write_file(medium(1) / "VOL_0003.VOL", "old");
  // The drive is set anew with the medium loaded by hand, so volume 3 is found in it although
  // volume 1 is asked for.
  dos.drives().set('A', {platform::DriveKind::removable, {}, std::nullopt, 900000, 2048});
  dos.drives().load_medium('A', medium(1));
  keys.when("Insert NEW archive diskette 1 into drive A.", {kEnter});
  // N returns to the mount prompt and leaves the medium alone; Y accepts it for volume 1. Deleting
  // its files is a separate question, and N there still lets the mount succeed, with both label
  // files on the medium.
  keys.when("Volume in drive A: is labeled archive volume 3", {'N'});
  keys.when("Insert NEW archive diskette 1 into drive A.", {kEnter});
  keys.when("Volume in drive A: is labeled archive volume 3", {'Y'});
  // The old label is a file like any other on a diskette.
  keys.when("Caution - are you SURE you want to delete all files on drive A", {'N'});
  EXPECT_EQ(BAKMDSK(program, kFirstOutput), 1);
  EXPECT_EQ(keys.keys_left(), 0u);
  EXPECT_TRUE(fs::exists(medium(1) / "VOL_0003.VOL"));
  EXPECT_EQ(fs::file_size(medium(1) / "VOL_0001.VOL"), 66u);
}

// skip_prompt serves for one mount: the first clears it, so the second has to ask for its diskette
// again.
TEST_F(Mount, SkipPromptMountsTheFirstVolumeUnasked) {
  program.media.skip_prompt = true;
  EXPECT_EQ(BAKMDSK(program, kFirstOutput), 1);
  EXPECT_FALSE(program.media.skip_prompt);
  EXPECT_TRUE(fs::exists(medium(1) / "VOL_0001.VOL"));
  program.media.previous_volume = 1;
  program.media.current_volume = 0;
  keys.when("Insert NEW archive diskette 2 into drive A.", {kEnter});
  EXPECT_EQ(BAKMDSK(program, kNextOutput), 2);
  EXPECT_EQ(keys.keys_left(), 0u);
}

// No keys are scripted, so a prompt would have nothing to answer it. The space for the archive is
// taken from the free bytes of the drive itself.
TEST_F(Mount, SingleFixedDiskAsksNothing) {
  program.options.arcdtype = kSingleFixedDisk;
  program.options.arcdrive = 'C';
  EXPECT_EQ(BAKMDSK(program, kFirstOutput), 1);
  EXPECT_EQ(program.media.ARCSPACE, int32_t(drive_free_bytes(dos, 'C')));
  EXPECT_EQ(program.media.current_volume, 1);
}

TEST_F(Mount, QuitAfterFilesWereArchivedWarns) {
  program.frame.archiving_active = true;
  // An archive_state of 1 changes the quit window to its warning.
  program.archive.archive_state = 1;
  keys.when("Insert NEW archive diskette 1 into drive A.", {kEsc});
  keys.when("(It is not reccommended that you quit)", {'F'});
  // The choices end differently: F returns kFormatNow and sets format_now for the caller, C goes
  // back to the mount prompt, and Q shows the cancel message, returns -1 and resets archive_state
  // to 0.
  EXPECT_EQ(new_disk(program, kNewVolume, 1), kFormatNow);
  EXPECT_TRUE(program.media.format_now);
  keys.when("Insert NEW archive diskette 1 into drive A.", {kEsc});
  keys.when("(It is not reccommended that you quit)", {'C'});
  keys.when("Insert NEW archive diskette 1 into drive A.", {kEsc});
  keys.when("(It is not reccommended that you quit)", {'Q'});
  keys.when("Archive processing has been canceled at users request.", {kEnter});
  EXPECT_EQ(new_disk(program, kNewVolume, 1), -1);
  EXPECT_EQ(keys.keys_left(), 0u);
  EXPECT_EQ(program.archive.archive_state, 0);
  EXPECT_EQ(program.frame.help_context, 42);
}

TEST_F(Mount, VerboseLogNotesEveryMountAsked) {
  // The fixture turns logging off, so it is switched on here together with verbose.
  program.options.logging = 'Y';
  program.log.verbose = true;
  keys.when("  Waiting  ", {kEnter});
  keys.when("  Waiting  ", {kEnter});
  (void)new_disk(program, kNewVolume, 4);  // the log is what is checked
  (void)new_disk(program, kExistingVolume, 2);
  const std::string log = testing::read_file(data_dir() / "VELMORIX.LOG");
  EXPECT_NE(log.find("  MOUNT:4 NEW:YES\n  MOUNT:2 NEW:NO\n"), std::string::npos) << log;
  // These follow the order of the mounts, not the size of the numbers: 4 was asked for first and 2
  // last.
  EXPECT_EQ(program.archive.first_volume, 4);
  EXPECT_EQ(program.archive.last_volume, 2);
  EXPECT_EQ(program.archive.mounts, 1);  // the first mount of a run is not counted
}

// The text printed beforehand must come back when the prompt closes, so the whole screen is
// compared. An I/O error noted earlier is cleared by the prompt, and Enter answers 0.
TEST_F(Mount, PromptWindowShowsItsLinesAndGoesAway) {
  program.frame.id_given = true;
  kit.w_print_at(16, 20, 7, "%s", "underneath");
  const kit::Screen before = kit.screen();
  keys.when("ID=VLX", {kEnter});
  program.frame.io_error_seen = true;
  EXPECT_EQ(new_disk(program, kExistingVolume, 7), 0);
  EXPECT_EQ(keys.keys_left(), 0u);
  EXPECT_FALSE(program.frame.io_error_seen);
  EXPECT_EQ(program.frame.help_context, 39);
  EXPECT_TRUE(kit.screen() == before);
}

}  // namespace
}  // namespace velm::media
