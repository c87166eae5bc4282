// The diskette format check and formatting of new volumes: the formats a
// drive gets, the system area written, failed tracks, the drive's answers
// (write protection, no diskette), old DOS, drives that are never touched,
// the progress pop-up and the check inside the mount.

#include "media/format.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "media/capacity.hpp"
#include "media/media_fixture.hpp"
#include "media/mount.hpp"
#include "support/bytes.hpp"

namespace velm::media {
namespace {

using platform::DisketteType;

// Formats diskette images through FormatDisk and check_disk_format and judges them by return
// codes, by the drive calls recorded in dos, and by fsck.fat and mdir run as separate programs,
// whose exit status and output come back in this struct. An empty image stands for an unformatted
// diskette. Injected faults, the call log and program.media.format outlive a single call, so loops
// load an empty image again, clear faults and look at the log from a remembered position. The last
// tests run the check inside BAKMDSK, where its answer decides whether the mount goes on, asks
// again or is given up.
struct Command {
  int status = -1;
  std::string output;
};

// The shell folds the error stream into the output, so a failed check can print the tool's own
// words. A tool that is not installed gives a nonzero status from the shell and so fails the test.
Command run(const std::string& command) {
  Command result;
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  // Reads to the end before pclose; a program still writing would otherwise lose its pipe.
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    result.output.append(buffer, got);
  const int status = pclose(pipe);
  // pclose gives a wait status, not an exit code. A program ended by a signal keeps the -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string hex_of(std::string_view text) {
  return testing::hex(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Single quotes keep blanks and dollar signs from the shell. The path itself must not contain a
// single quote.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

Command fsck(const fs::path& image) {
  // fsck.fat often lies in a directory that an ordinary user's PATH lacks. With -n it reports
  // problems and leaves the image unchanged.
  return run("PATH=\"$PATH:/usr/sbin:/sbin\" fsck.fat -n " + quoted(image));
}

// What mdir says is free, as a plain number ("1 457 664 bytes free").
long mdir_free_bytes(const fs::path& image) {
  const Command listing = run("MTOOLS_SKIP_CHECK=1 mdir -i " + quoted(image) + " ::");
  const auto at = listing.output.find(" bytes free");
  if (at == std::string::npos) return -1;
  // The start of the line holding the phrase. If that is the first line, rfind gives npos, and
  // adding 1 wraps it to 0, the start of the text.
  const auto line = listing.output.rfind('\n', at);
  std::string digits;
  for (char c : listing.output.substr(line + 1, at - line - 1))
    if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
  // No digits means no number was found. It gives -1, because 0 would be a valid count of free
  // bytes.
  return digits.empty() ? -1 : std::stol(digits);
}

struct FormatCase {
  DisketteType type;
  char capacity;
  const char* format;  // the standard format the drive takes
};

struct FormatFixture : MediaFixture {
  FormatFixture() {
    // The mark belongs with the capacity: without it the capacity is passed over and the drive's
    // largest format is taken.
    program.options.capacity = '3';
    mark_capacity_chosen(program.options);
  }

  fs::path image() const { return temp.path() / "disk.img"; }
  // A: a diskette drive fed by hand, with an empty (unformatted) image.
  void diskette_drive(DisketteType type, bool write_protected = false, bool remote = false) {
    platform::DriveSpec spec;
    spec.kind = platform::DriveKind::removable;
    spec.diskette = type;
    spec.write_protected = write_protected;
    spec.remote = remote;
    // The drive is set up first and the image loaded into it afterwards. Emptying the image makes
    // each call start from an unformatted diskette, also in a loop.
    dos.drives().set('A', spec);
    testing::write_file(image(), "");
    dos.drives().load_medium('A', image());
  }
  std::string image_bytes() const { return testing::read_file(image()); }
  // On the kit's screen, shown yet or not.
  bool drawn(std::string_view text) const {
    for (int row = 0; row < 25; ++row)
      if (kit.screen().row_text(row).find(text) != std::string::npos) return true;
    return false;
  }
  bool called(uint16_t function, uint16_t minor = 0) const {
    for (const auto& call : dos.ioctl_calls())
      if (call.function == function && call.minor == minor) return true;
    return false;
  }
  // Counts the format calls since the start of the test. The log is not cleared in between, so a
  // test that wants the calls of one step takes the count before it.
  int formats_called() const {
    int n = 0;
    for (const auto& call : dos.ioctl_calls()) n += call.function == 0x440D && call.minor == 0x0842;
    return n;
  }
  // The BPB the boot sector of the image carries (offsets 11 to 32).
  Geometry boot_geometry() const {
    const std::string bytes = image_bytes();
    Bpb bpb{};
    // The size test keeps the copy within an empty image, whose BPB then stays zero. The fields
    // behind the first 22 bytes stay zero as well.
    if (bytes.size() >= 512) std::copy_n(bytes.begin() + 11, 22, bpb.begin());
    return geometry_of(bpb);
  }
  void fail_sector(uint32_t sector) {
    // Drive and sector are set and the other fields keep their defaults. Formatting works by
    // tracks, so a fault on one sector fails the whole track it lies in.
    platform::Fault fault;
    fault.drive = 'A';
    fault.sector = sector;
    dos.inject_fault(fault);
  }
};

// Answers the table entry itself, not a copy, so its address can be compared with format.chosen. A
// misspelt name throws instead of picking some other format.
const StandardFormat& named(std::string_view name) {
  for (const auto& f : kStandardFormats)
    if (name == f.name) return f;
  throw std::invalid_argument("no such format");
}

TEST(FormatTables, KindAndDensityChooseTheFormat) {
  // Rows are drive kinds 1 to 5, columns low and high density. Kinds 1 and 3 have one format
  // whatever the density, and kind 5 gets no more than kind 4.
  const char* expected[5][2] = {
      {"360K", "360K"}, {"360K", "1.2M"}, {"720K", "720K"}, {"720K", "1.44M"}, {"720K", "1.44M"}};
  for (int kind = 1; kind <= 5; ++kind)
    for (int hd = 0; hd <= 1; ++hd)
      EXPECT_STREQ(choose_format(kind, hd).name, expected[kind - 1][hd]) << kind;
}

TEST(FormatTables, StandardFormatsAndTheirDataAreas) {
  struct Row {
    const char* name;
    unsigned data_sectors, cylinders, first_data;
  };
  for (const Row& row : {Row{"360K", 708, 40, 12}, Row{"1.2M", 2371, 80, 29}, Row{"720K", 1426, 80, 14},
                         Row{"1.44M", 2847, 80, 33}}) {
    // The data area is what follows the boot sector, both FATs and the root directory. For 1.44M
    // that is 1 + 2 * 9 + 14 = 33 sectors, which leaves 2847 of 2880.
    const Geometry g = geometry_of(named(row.name).bpb);
    EXPECT_EQ(g.data_sectors(), row.data_sectors) << row.name;
    EXPECT_EQ(g.cylinders(), row.cylinders) << row.name;
    EXPECT_EQ(g.first_data_sector(), row.first_data) << row.name;
  }
  EXPECT_EQ(testing::hex(named("1.44M").bpb),
            "0002"
            "01"
            "0100"
            "02"
            "e000"
            "400b"
            "f0"
            "0900"
            "1200"
            "0200"
            "00000000"
            "00000000"
            "000000000000");
}

TEST(FormatTables, Fat12EntriesPackAsTwelveBits) {
  // Two entries share three bytes. Entry 2 starts at byte 3 and gives bc and the low half of 3a;
  // entry 3 takes the high half, 3, and the byte 12.
  std::vector<uint8_t> fat(12, 0);
  set_fat12_entry(fat, 2, 0xABC);
  set_fat12_entry(fat, 3, 0x123);
  set_fat12_entry(fat, 5, 0xFF7);
  EXPECT_EQ(testing::hex(fat),
            "000000"
            "bc3a12"
            "0070ff"
            "000000");
  EXPECT_EQ(fat12_entry(fat, 2), 0xABC);
  EXPECT_EQ(fat12_entry(fat, 3), 0x123);
  // Entry 4 shares byte 7 with entry 5, so writing the one must leave the other's half alone.
  EXPECT_EQ(fat12_entry(fat, 4), 0);
  EXPECT_EQ(fat12_entry(fat, 5), 0xFF7);
}

// Every drive type with every capacity: the format it gets, checked by
// independent tools, and the space they find free.
TEST_F(FormatFixture, EachDriveAndCapacityFormatsItsStandardFormat) {
  // Capacities '1' and '3' ask for high density, '0' and '2' for low, and the drive turns that
  // into a format of its own size. So '3' in a 720K drive gives 720K, and '2' in a 1.2M drive
  // gives 360K.
  const FormatCase cases[] = {
      {DisketteType::k360K, '0', "360K"},   {DisketteType::k360K, '3', "360K"},
      {DisketteType::k1200K, '0', "360K"},  {DisketteType::k1200K, '1', "1.2M"},
      {DisketteType::k1200K, '2', "360K"},  {DisketteType::k720K, '3', "720K"},
      {DisketteType::k720K, '1', "720K"},   {DisketteType::k1440K, '1', "1.44M"},
      {DisketteType::k1440K, '2', "720K"},  {DisketteType::k1440K, '3', "1.44M"},
      {DisketteType::k2880K, '3', "1.44M"}, {DisketteType::k2880K, '0', "720K"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " capacity " + c.capacity);
    diskette_drive(c.type);
    program.options.capacity = c.capacity;
    EXPECT_EQ(check_disk_format(program), 0);
    const Geometry expected = geometry_of(named(c.format).bpb);
    // The image was empty before, so its full size shows that the last track was formatted too.
    EXPECT_EQ(image_bytes().size(), expected.total_sectors * 512u);
    // 44 hex digits are the 22 bytes at offset 11 of the boot sector; the rest of the table entry
    // is not compared.
    EXPECT_EQ(testing::hex(named(c.format).bpb).substr(0, 44), hex_of(image_bytes().substr(11, 22)));
    EXPECT_EQ(program.media.format.chosen, &named(c.format));
    const Command checked = fsck(image());
    EXPECT_EQ(checked.status, 0) << checked.output;
  }
}

// Until the user saves a capacity, the record's initial 360K does not
// hold a drive back: each drive formats the largest diskette it takes.
TEST_F(FormatFixture, ACapacityNeverChosenFollowsTheDrive) {
  // Replaces the options of the fixture, and with them its mark that a capacity was chosen.
  // Capacity '0' would otherwise hold the 1.2M drive to 360K, as in the test above.
  program.options = store::default_options(0, false);
  ASSERT_FALSE(capacity_chosen(program.options));
  const FormatCase cases[] = {{DisketteType::k360K, '0', "360K"},
                              {DisketteType::k1200K, '0', "1.2M"},
                              {DisketteType::k720K, '0', "720K"},
                              {DisketteType::k1440K, '0', "1.44M"},
                              {DisketteType::k2880K, '0', "1.44M"}};
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.format);
    diskette_drive(c.type);
    EXPECT_EQ(check_disk_format(program), 0);
    EXPECT_EQ(program.media.format.chosen, &named(c.format));
  }
}

TEST_F(FormatFixture, FormatDiskReportsTheDataAreaAndToolsFindItFree) {
  struct Row {
    DisketteType type;
    int high_density;
    unsigned total;
    long free;
  };
  // The free bytes are the data area in whole clusters: 708 sectors are 354 clusters of 1024
  // bytes, 362496, and 2847 sectors of 512 are 1457664.
  for (const Row& row :
       {Row{DisketteType::k360K, 0, 708, 362'496}, Row{DisketteType::k1200K, 1, 2371, 1'213'952},
        Row{DisketteType::k720K, 0, 1426, 730'112}, Row{DisketteType::k1440K, 1, 2847, 1'457'664}}) {
    SCOPED_TRACE(row.total);
    diskette_drive(row.type);
    // Starting at 1 shows that FormatDisk sets both counts itself, the zero included.
    uint16_t total = 1, flawed = 1;
    ASSERT_EQ(FormatDisk(program, 'A', row.high_density, nullptr, total, flawed), kFormatted);
    EXPECT_EQ(total, row.total);
    EXPECT_EQ(flawed, 0);
    EXPECT_EQ(fsck(image()).status, 0);
    EXPECT_EQ(mdir_free_bytes(image()), row.free);
    platform::DiskFree free;
    // Drives are numbered from 1 here, so 1 is A.
    ASSERT_EQ(dos.disk_free(1, free), 0);
    EXPECT_EQ(free.free_bytes(), uint64_t(row.free));
  }
}

TEST_F(FormatFixture, GoldenSystemAreaOfA144MDiskette) {
  diskette_drive(DisketteType::k1440K);
  uint16_t total = 0, flawed = 0;
  ASSERT_EQ(FormatDisk(program, 'A', 1, nullptr, total, flawed), kFormatted);
  const std::string bytes = image_bytes();
  // The first 33 sectors are the system area. The assertion stops the test before substr could run
  // past a short image.
  ASSERT_GE(bytes.size(), 33u * 512);
  const std::string boot = hex_of(bytes.substr(0, 512));
  // The serial number is made from the clock, so the comparison needs the clock at the time noted
  // beside it. In hex each byte takes two digits, hence the doubled count of zeros before the
  // closing 55aa.
  const std::string expected_boot = std::string("eb3c90") + "49424d20342e3031" +  // "IBM 4.01"
                                    "0002010100"
                                    "02e000400bf0090012000200"
                                    "00000000"
                                    "00" +  // BPB, first 22 bytes
                                    "000000"
                                    "00"
                                    "00"
                                    "29"
                                    "a8731e6b" +  // serial: 13 Dec 2026 10:30:00
                                    "4e4f204e414d4520202020"
                                    "4641543132202020" +  // "NO NAME    " "FAT12   "
                                    "33c08ed88ec0be007cbf0040b90001fcf3a5ea55400000b400b280cd13b80102bb007c"
                                    "b90100ba8000cd13720d813efe7d55aa7505ea007c0000be9540bb0700ac0ac07406b40e"
                                    "cd10ebf532e4cd16b80200cd10cd19f4" +
                                    "0d0a202020202020202020" + hex_of("No system found to boot") + "0d0a" +
                                    hex_of("Replace diskette and press any key to try again.") + "00" +
                                    std::string(276 * 2, '0') + "55aa";
  EXPECT_EQ(boot, expected_boot);
  // The first three bytes hold the entries 0 and 1, which belong to no cluster. The zeros after
  // them mark every cluster as free.
  const std::string fat1 = "f0ffff" + std::string(509 * 2, '0');
  EXPECT_EQ(hex_of(bytes.substr(512, 512)), fat1);
  EXPECT_EQ(hex_of(bytes.substr(10 * 512, 512)), fat1);  // the second copy
  std::string root;
  // A sector holds 16 root entries of 32 bytes. The zero at the start of an entry marks it as
  // unused and ends the directory; the e5 bytes are filler.
  for (int entry = 0; entry < 16; ++entry) {
    root += "00";
    for (int i = 0; i < 31; ++i) root += "e5";
  }
  // The root directory follows the boot sector and two FATs of 9 sectors, so it starts at sector
  // 19.
  EXPECT_EQ(hex_of(bytes.substr(19 * 512, 512)), root);
}

// A track that fails in the data area: its clusters are marked bad and
// the rest of the diskette is used; in the system area the diskette is
// refused.
TEST_F(FormatFixture, FailedTracksAreMarkedBadInTheDataArea) {
  struct Row {
    DisketteType type;
    int high_density;
    uint32_t sector;  // cylinder 1, head 0
    uint32_t first_cluster, last_cluster;
    int flawed;
  };
  // For 1.44M, sector 36 is cluster 36 - 33 + 2 = 5, and 18 sectors reach to cluster 22. For 360K
  // a cluster has two sectors: sectors 18 to 26 touch clusters 5 to 9, so 10 sectors are lost to a
  // track of 9.
  for (const Row& row :
       {Row{DisketteType::k1440K, 1, 36, 5, 22, 18}, Row{DisketteType::k360K, 0, 18, 5, 9, 10}}) {
    SCOPED_TRACE(row.flawed);
    diskette_drive(row.type);
    dos.clear_faults();
    // A sector inside the track, not its first one, to show that the whole track is given up.
    fail_sector(row.sector + 3);
    uint16_t total = 0, flawed = 0;
    ASSERT_EQ(FormatDisk(program, 'A', row.high_density, nullptr, total, flawed), kFormattedWithFlaws);
    EXPECT_EQ(flawed, row.flawed);
    dos.clear_faults();
    const std::string bytes = image_bytes();
    const std::span<const uint8_t> fat(reinterpret_cast<const uint8_t*>(bytes.data()) + 512, 512);
    // Runs past both bad stretches, so clusters marked by mistake on either side show up too.
    // Cluster numbers start at 2.
    for (uint32_t cluster = 2; cluster < 40; ++cluster) {
      const bool bad = cluster >= row.first_cluster && cluster <= row.last_cluster;
      EXPECT_EQ(fat12_entry(fat, cluster), bad ? 0xFF7 : 0) << cluster;
    }
    EXPECT_EQ(fsck(image()).status, 0);
  }
  program.options.capacity = '3';
  diskette_drive(DisketteType::k1440K);
  dos.clear_faults();
  // Sector 40 is on the same track, sectors 36 to 53. The flaws are told once and the diskette is
  // accepted with 0.
  fail_sector(40);
  keys.when("2847 sectors total, 18 flawed", {kEnter});
  EXPECT_EQ(check_disk_format(program), 0);
  EXPECT_EQ(keys.keys_left(), 0u);
}

TEST_F(FormatFixture, AFailedTrackInTheSystemAreaMakesTheDisketteUnusable) {
  // Sector 35 is already in the data area, which starts at 33, but it shares its track with the
  // end of the root directory, so the diskette is refused all the same.
  for (uint32_t sector : {0u, 20u, 35u}) {  // cylinder 0 head 0, head 1; 1.44M
    SCOPED_TRACE(sector);
    diskette_drive(DisketteType::k1440K);
    dos.clear_faults();
    fail_sector(sector);
    keys.when("Diskette is unusable.", {kEnter});
    // -5 asks for another diskette, while -1 ends the mount.
    EXPECT_EQ(check_disk_format(program), -5);
    EXPECT_EQ(keys.keys_left(), 0u);
    // The pop-up must be gone on the failing path as well.
    EXPECT_EQ(program.media.format.progress_popup, 0);
  }
  // The mark itself: a track before the data area is refused.
  program.media.format.chosen = &named("360K");
  std::vector<uint8_t> fat(1024, 0);
  // On 360K, cylinder 0 head 1 holds sectors 9 to 17, and the data area starts at 12. The next
  // call marks sectors 18 to 26, which are all data.
  EXPECT_EQ(mark_bad_track(program, 0, 1, fat), -1);
  EXPECT_EQ(mark_bad_track(program, 1, 0, fat), 0);
}

// The DOS version decides whether the check is made and which calls the
// format uses.
TEST_F(FormatFixture, OldDosAsksTheUserToFormat) {
  diskette_drive(DisketteType::k1440K);
  dos.set_dos_version(3, 10);
  int shells = 0;
  // F3 is bound to a counter, which shows that the prompt passes hot keys on and then goes on
  // waiting.
  kit.w_hot_key(kit::kKeyF3, [&] { ++shells; });
  keys.when("DOS version 3.2 is required for automatic disk formatting/checking.",
            {kit::kKeyF3, 'x', kEnter});
  // Enter is taken as the user's word that the diskette is formatted: the answer is 0 though
  // nothing was read.
  EXPECT_EQ(check_disk_format(program), 0);
  EXPECT_EQ(shells, 1);
  EXPECT_FALSE(dos.notes_played().empty());  // tune 1 for the other key
  EXPECT_FALSE(drawn("DOS version 3.2"));
  keys.when("format the disk, otherwise, press <ENTER>.", {kEsc});
  EXPECT_EQ(check_disk_format(program), -5);
  // Not even a question to the drive may be made under this version.
  EXPECT_TRUE(dos.ioctl_calls().empty());
  EXPECT_TRUE(image_bytes().empty());
  uint16_t total = 1, flawed = 1;
  // FormatDisk tests the version itself too, and clears both counts before it gives up.
  EXPECT_EQ(FormatDisk(program, 'A', 1, nullptr, total, flawed), kOldDos);
  EXPECT_EQ(total + flawed, 0);
}

TEST_F(FormatFixture, DosFourSetsTheAccessFlagAndTheMediaId) {
  // The last value tells whether the two newer calls are expected; they start with version 4.
  for (auto [major, minor, newer] : {std::tuple{3, 20, false}, {3, 30, false}, {4, 0, true}, {6, 22, true}}) {
    SCOPED_TRACE(major * 100 + minor);
    diskette_drive(DisketteType::k1440K);
    dos.set_dos_version(uint8_t(major), uint8_t(minor));
    // The log keeps the calls of earlier rounds, so the search below begins here. Otherwise a
    // later round could pass on calls made before it.
    const std::size_t before = dos.ioctl_calls().size();
    EXPECT_EQ(check_disk_format(program), 0);
    EXPECT_EQ(formats_called() > 0, true);
    bool access = false, media_id = false;
    for (std::size_t i = before; i < dos.ioctl_calls().size(); ++i) {
      access |= dos.ioctl_calls()[i].minor == 0x0847;
      media_id |= dos.ioctl_calls()[i].minor == 0x0846;
    }
    EXPECT_EQ(access, newer);
    EXPECT_EQ(media_id, newer);
    EXPECT_EQ(fsck(image()).status, 0);
  }
}

TEST_F(FormatFixture, AReadableDisketteIsUsedUnlessFormatNowIsChosen) {
  diskette_drive(DisketteType::k360K);
  uint16_t total = 0, flawed = 0;
  ASSERT_EQ(FormatDisk(program, 'A', 0, nullptr, total, flawed), kFormatted);
  const std::string formatted = image_bytes();
  // The 360K diskette in a 1.2M drive asked to give 1.2M stays as it is.
  platform::DriveSpec spec;
  spec.kind = platform::DriveKind::removable;
  spec.diskette = DisketteType::k1200K;
  // Setting the drive again changes its type, so the formatted 360K image is loaded once more.
  dos.drives().set('A', spec);
  dos.drives().load_medium('A', image());
  program.options.capacity = '1';
  const int formats = formats_called();
  EXPECT_EQ(check_disk_format(program), 0);
  // A diskette that can be read is accepted as it is, even though its format is not the one asked
  // for.
  EXPECT_EQ(formats_called(), formats);
  EXPECT_EQ(image_bytes(), formatted);
  // Overrides the test for a readable diskette once. The check clears it, so the next volume is
  // not formatted unasked.
  program.media.format_now = true;
  EXPECT_EQ(check_disk_format(program), 0);
  EXPECT_FALSE(program.media.format_now);
  EXPECT_EQ(image_bytes().size(), 2400u * 512);
  EXPECT_EQ(boot_geometry().total_sectors, 2400);
}

TEST_F(FormatFixture, WriteProtectionAndAnEmptySlotAreTold) {
  diskette_drive(DisketteType::k1440K, /*write_protected=*/true);
  keys.when("Diskette was write-protected.", {kEnter});
  EXPECT_EQ(check_disk_format(program), -5);
  // The refusal has to come before anything is written to the image.
  EXPECT_TRUE(image_bytes().empty());
  uint16_t total = 1, flawed = 1;
  EXPECT_EQ(FormatDisk(program, 'A', 1, nullptr, total, flawed), kWriteProtected);
  EXPECT_EQ(total + flawed, 0);

  // Takes the diskette out, so the same drive now answers that it is not ready.
  dos.drives().load_medium('A', std::nullopt);
  EXPECT_EQ(FormatDisk(program, 'A', 1, nullptr, total, flawed), kNotReady);
  // Enter gives -5, which brings the mount prompt back, and Esc gives -1, which ends the mount.
  // The two scripts match different lines of the same message.
  keys.when("the drive and that the door is shut.  Press", {kEnter});
  EXPECT_EQ(check_disk_format(program), -5);
  keys.when("<ENTER> to retry the access or <ESC> to abort.", {kEsc});
  EXPECT_EQ(check_disk_format(program), -1);
  EXPECT_EQ(keys.keys_left(), 0u);
  // Whatever the end, the drive has its own parameters back.
  const auto& calls = dos.ioctl_calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().minor, 0x0840);
}

TEST_F(FormatFixture, OtherDrivesAreNeverReadOrFormatted) {
  struct Row {
    const char* what;
    char drive;
  };
  // A remote diskette drive, the shelf of directories, a fixed drive.
  platform::DriveSpec remote;
  remote.kind = platform::DriveKind::removable;
  remote.diskette = DisketteType::k1440K;
  remote.remote = true;
  dos.drives().set('B', remote);
  testing::write_file(image(), "");
  dos.drives().load_medium('B', image());
  for (const Row& row : {Row{"remote", 'B'}, Row{"directory-fed", 'A'}, Row{"hard disk", 'C'}}) {
    SCOPED_TRACE(row.what);
    program.options.arcdrive = row.drive;
    // Even an explicit wish to format must not reach these drives.
    program.media.format_now = true;
    const std::size_t before = dos.ioctl_calls().size();
    EXPECT_EQ(check_disk_format(program), 0);
    for (std::size_t i = before; i < dos.ioctl_calls().size(); ++i) {
      const uint16_t minor = dos.ioctl_calls()[i].minor;
      // Queries are allowed: calls without a minor code, and 0x0860, which reads the drive's
      // parameters. Setting parameters or formatting would fail here.
      EXPECT_TRUE(minor == 0 || minor == 0x0860) << std::hex << minor;
    }
    EXPECT_EQ(disk_readable(program, row.drive), kNoDrive);
  }
  EXPECT_TRUE(image_bytes().empty());
  // Here too 1 is A, so 2 is the remote drive B and 3 is C. Remote is told by -1, a local drive by
  // 0.
  EXPECT_EQ(drive_is_remote(program, 2), -1);
  EXPECT_EQ(drive_is_remote(program, 3), 0);
}

TEST_F(FormatFixture, ProgressCountsCylindersInAPopUpAndOnTheGauge) {
  std::vector<std::pair<int, int>> gauge;
  program.media.format.show_gauge = [&](Program&, char drive, int32_t, uint16_t total, uint16_t done) {
    EXPECT_EQ(drive, 'A');
    gauge.emplace_back(total, done);
  };
  // The cylinder is counted from 0 and shown from 1. The first call opens the pop-up, and later
  // calls reuse it.
  format_progress(program, 0, 80);
  EXPECT_TRUE(drawn("[ Formatting ]"));
  EXPECT_TRUE(drawn("1 cylinders of 80 formatted"));
  EXPECT_NE(program.media.format.progress_popup, 0);
  format_progress(program, 78, 80);
  EXPECT_TRUE(drawn("79 cylinders of 80 formatted"));
  // Cylinder 79 is the last of 80, and its call closes the pop-up. No separate call ends the
  // progress, so a format that stops early has to close it itself.
  format_progress(program, 79, 80);
  EXPECT_FALSE(drawn("[ Formatting ]"));
  EXPECT_EQ(program.media.format.progress_popup, 0);
  EXPECT_EQ(kit.selected(), 0);
  // The gauge gets the number of cylinders done, not the index of the current one, and it hears of
  // the last cylinder too.
  EXPECT_EQ(gauge, (std::vector<std::pair<int, int>>{{80, 1}, {80, 79}, {80, 80}}));
}

TEST_F(FormatFixture, ThePopUpShowsEveryCylinderOfAFormat) {
  diskette_drive(DisketteType::k360K);
  program.options.capacity = '0';
  std::vector<std::string> seen;
  // Collects each screen as it is presented, because the pop-up is closed again by the time the
  // check returns.
  keys.on_present = [&](const kit::Screen&) {
    if (keys.shows("[ Formatting ]")) seen.push_back(keys.screen_text());
  };
  EXPECT_EQ(check_disk_format(program), 0);
  ASSERT_FALSE(seen.empty());
  EXPECT_NE(seen.front().find("1 cylinders of 40 formatted"), std::string::npos);
  EXPECT_FALSE(drawn("[ Formatting ]"));
}

// The check inside the mount of a new volume.
struct MountFormatFixture : FormatFixture {
  // A shelf together with a diskette type makes the drive take numbered image files instead of
  // directories, so a new volume starts as an unformatted image.
  MountFormatFixture() {
    platform::DriveSpec spec;
    spec.kind = platform::DriveKind::removable;
    spec.shelf = temp.path() / "floppies";
    spec.diskette = DisketteType::k1440K;
    dos.drives().set('A', spec);
  }
  fs::path shelved(int volume) const {
    char name[16];
    // Volume 1 is 0001.img.
    std::snprintf(name, sizeof name, "%04d.img", volume);
    return temp.path() / "floppies" / name;
  }
};

TEST_F(MountFormatFixture, ANewVolumeIsFormattedBeforeItIsLabelled) {
  keys.when("Insert NEW archive diskette 1 into drive A.", {kEnter});
  EXPECT_EQ(BAKMDSK(program, kFirstOutput), 1);
  ASSERT_EQ(fs::file_size(shelved(1)), 2880u * 512);
  EXPECT_EQ(fsck(shelved(1)).status, 0);
  const Command listing = run("MTOOLS_SKIP_CHECK=1 mdir -i " + quoted(shelved(1)) + " ::");
  // mdir prints name and extension with a blank between them. Formatting after labelling would
  // have wiped this file, so finding it proves the order.
  EXPECT_NE(listing.output.find("VOL_0001 VOL"), std::string::npos) << listing.output;
}

TEST_F(MountFormatFixture, AnUnusableDisketteBringsThePromptBack) {
  // Sector 5 lies in the system area, so the first attempt has to be refused.
  fail_sector(5);
  // The fault is lifted while the message is on the screen, since the retry happens inside the
  // same BAKMDSK call. The second prompt names diskette 1 again: a refused diskette uses up no
  // volume number.
  kit.set_observer([&](const kit::Lines& text, bool) {
    if (!text.empty() && text[0] == "Diskette is unusable.") dos.clear_faults();
  });
  keys.when("Insert NEW archive diskette 1 into drive A.", {kEnter});
  keys.when("Diskette is unusable.", {kEnter});
  keys.when("Insert NEW archive diskette 1 into drive A.", {kEnter});
  EXPECT_EQ(BAKMDSK(program, kFirstOutput), 1);
  EXPECT_EQ(keys.keys_left(), 0u);
  EXPECT_EQ(fsck(shelved(1)).status, 0);
}

TEST_F(MountFormatFixture, GivingUpAtTheNotReadyPromptEndsTheMountUncancelled) {
  // The shelf has no medium to give: the slot stays empty.
  platform::DriveSpec spec;
  spec.kind = platform::DriveKind::removable;
  spec.diskette = DisketteType::k1440K;
  dos.drives().set('A', spec);
  keys.when("Insert NEW archive diskette 1 into drive A.", {kEnter});
  keys.when("Drive is not ready.  Verify that a disk is in", {kEsc});
  EXPECT_EQ(BAKMDSK(program, kFirstOutput), -1);
  // The mount failed, but the user did not cancel it at the mount prompt, so the flag stays off.
  // The count of volumes is unchanged as well.
  EXPECT_FALSE(program.media.mount_cancelled);
  EXPECT_EQ(program.options.volumes, 0);
  EXPECT_EQ(keys.keys_left(), 0u);
}

}  // namespace
}  // namespace velm::media
