/*
 * Exercises diskette drives below the level of files: drive settings, shelves of images, device
 * parameters, track formatting, absolute sectors and the image device by itself. Tests that go
 * through Dos call start() for a drive table over a temporary directory, issue calls, and check
 * the status returned and often the image file on the host as well. IOCTL calls count drives from
 * 1, so A is 1, whereas absolute sector calls and the drive table's find() count from 0. Geometry
 * set through one call decides what later format calls do, so the order of calls within a test
 * matters.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/diskette.hpp"
#include "platform/dos.hpp"
#include "platform/drives.hpp"

namespace velm::platform {
namespace {

namespace fs = std::filesystem;

using Block = std::array<uint8_t, kDeviceParametersSize>;

// A file that cannot be opened reads as an empty string, just as an empty file does.
std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// Words in these blocks are stored low byte first and may lie at odd offsets: 0x40 0x0B is 0x0B40,
// or 2880.
uint16_t get16(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }

// A 0842h block: special functions, head, cylinder.
std::array<uint8_t, 7> track(uint16_t cylinder, uint16_t head) {
  return {0, uint8_t(head), uint8_t(head >> 8), uint8_t(cylinder), uint8_t(cylinder >> 8), 0, 0};
}

// The parameter block of a standard format, as a format sets it (special
// functions 5: the BPB given is the current one).
Block format_block(DisketteType format) {
  Block block = default_parameters(format);
  block[0] = 5;
  return block;
}

class DisketteDrives : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velm-diskette-XXXXXX";
    // mkdtemp writes the unique name into the pattern itself, so this has to be an array that can
    // be changed, not a literal.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    fs::create_directories(dir / "c");
    fs::create_directories(dir / "medium");
  }
  void TearDown() override {
    dos.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // A: a 1.44M diskette drive holding `image` (none: empty), B: the same
  // write-protected, C: fixed, D: a removable drive fed with a directory.
  void start(std::optional<fs::path> image, DisketteType type = DisketteType::k1440K) {
    DriveTable table;
    // An empty path leaves the slot empty. A and B share one image, so a test can work through A
    // and be refused through B.
    table.set('A', DriveSpec{.kind = DriveKind::removable, .root = image.value_or(fs::path()), .diskette = type});
    table.set('B', DriveSpec{.kind = DriveKind::removable,
                             .root = image.value_or(fs::path()),
                             .write_protected = true,
                             .diskette = type});
    table.set('C', DriveSpec{.kind = DriveKind::fixed, .root = dir / "c"});
    table.set('D', DriveSpec{.kind = DriveKind::removable, .root = dir / "medium"});
    table.initial_drive = 2;
    // An earlier Dos is dropped here with its faults, geometry and recorded calls, so a test that
    // calls start() again begins from a new state.
    dos = std::make_unique<Dos>(std::move(table));
  }

  // An image of `sectors` sectors, each filled with its own number's low byte.
  fs::path image(const std::string& name, uint32_t sectors) {
    std::string bytes;
    // The low byte repeats after 256 sectors, so sector 256 is filled with 0 again; below that, a
    // byte tells which sector was read. Zero sectors make an empty file, which counts as
    // unformatted.
    for (uint32_t s = 0; s < sectors; ++s) bytes += std::string(kSectorSize, char(s));
    write_bytes(dir / name, bytes);
    return dir / name;
  }

  fs::path dir;
  std::unique_ptr<Dos> dos;
};

// ------------------------------------------------------------ settings ---

TEST_F(DisketteDrives, DriveSettings) {
  const std::string d = dir.string();
  struct Good {
    std::string setting;
    DisketteType type;
  } good[] = {
      {"A=shelf:" + d + "/s,diskette=360K", DisketteType::k360K},
      {"A=shelf:" + d + "/s,diskette=1.2M,ro", DisketteType::k1200K},
      {"A=removable:" + d + "/b.img,diskette=720K", DisketteType::k720K},
      {"A=removable:" + d + "/b.img,diskette=1.44m", DisketteType::k1440K},
      {"A=shelf:" + d + "/s,diskette=2.88M", DisketteType::k2880K},
  };
  for (const Good& c : good) {
    DriveTable table;
    ASSERT_EQ(apply_drive_setting(table, c.setting), "") << c.setting;
    EXPECT_EQ(table.find(0)->diskette, c.type) << c.setting;
  }
  DriveTable table;
  ASSERT_EQ(apply_drive_setting(table, "B=removable:" + d + "/b.img,diskette=720K,ro"), "");
  EXPECT_EQ(table.medium('B'), dir / "b.img") << "the slot holds the image named";
  EXPECT_TRUE(table.find(1)->write_protected);

  // size= and cluster= are refused both before and after diskette=, so the check cannot depend on
  // the order in which the options are read.
  struct Bad {
    std::string setting;
    std::string says;
  } bad[] = {
      {"A=" + d + ",diskette=1.44M", "needs a removable: or shelf: drive"},
      {"A=shelf:" + d + "/s,diskette=1.44M,size=1440K", "takes no size= or cluster="},
      {"A=shelf:" + d + "/s,size=1440K,cluster=512,diskette=1.44M", "takes no size= or cluster="},
      {"A=removable:" + d + "/b.img,diskette=1.4M", "bad diskette type \"1.4M\""},
      {"A=removable:" + d + "/b.img,diskette=", "bad diskette type"},
  };
  for (const Bad& c : bad) {
    DriveTable refused;
    const std::string message = apply_drive_setting(refused, c.setting);
    EXPECT_NE(message.find(c.says), std::string::npos) << c.setting << " -> " << message;
    EXPECT_TRUE(refused.letters().empty()) << c.setting;
  }
}

TEST_F(DisketteDrives, ShelfOfImages) {
  DriveTable table;
  ASSERT_EQ(apply_drive_setting(table, "A=shelf:" + (dir / "shelf").string() + ",diskette=1.44M"), "");
  const fs::path shelf = dir / "shelf";

  // The last argument asks for a blank medium when true and for the image already on the shelf
  // when false. The volume number becomes a four-digit file name, so 1 is 0001.img.
  table.request_volume('A', 1, true);
  ASSERT_EQ(table.medium('A'), shelf / "0001.img");
  EXPECT_EQ(fs::file_size(shelf / "0001.img"), 0u) << "a new volume gets an unformatted image";

  table.request_volume('A', 2, false);
  EXPECT_FALSE(table.medium('A')) << "no such image on the shelf: the drive is empty";

  write_bytes(shelf / "0003.img", "old set");
  table.request_volume('A', 3, false);
  EXPECT_EQ(table.medium('A'), shelf / "0003.img");
  // The slot holds the path 0003.img both before and after the old image is put aside, so only the
  // mount serial tells that the medium is another one.
  const uint64_t before = table.mount_serial('A');
  table.request_volume('A', 3, true);
  EXPECT_NE(table.mount_serial('A'), before) << "a blank image is another medium";
  EXPECT_EQ(bytes_of(shelf / "0003.1.img"), "old set") << "put aside, never wiped";
  EXPECT_EQ(fs::file_size(shelf / "0003.img"), 0u);
  write_bytes(shelf / "0003.img", "second");
  // 0003.1.img is taken by now, so the next number is used and the earlier set stays as it was.
  table.request_volume('A', 3, true);
  EXPECT_EQ(bytes_of(shelf / "0003.2.img"), "second");
  EXPECT_EQ(bytes_of(shelf / "0003.1.img"), "old set");

  // The request before this one left 0003.img empty, so the file can be used again as it is.
  table.request_volume('A', 3, true);
  EXPECT_FALSE(fs::exists(shelf / "0003.3.img")) << "an empty image holds nothing to put aside";

  table.load_medium('A', shelf / "0003.1.img");
  EXPECT_EQ(table.medium('A'), shelf / "0003.1.img");
  table.load_medium('A', std::nullopt);
  EXPECT_FALSE(table.medium('A'));
}

// --------------------------------------------------- device parameters ---

TEST_F(DisketteDrives, DeviceParametersPerType) {
  // The figures hang together: cylinders times 2 heads times sectors a track is the total, as 80 *
  // 2 * 18 is 2880. A new row must keep to that.
  struct Case {
    DisketteType type;
    uint16_t cylinders, total, per_track, root_entries;
    uint8_t per_cluster, media, per_fat;
  } cases[] = {
      {DisketteType::k360K, 40, 720, 9, 112, 2, 0xFD, 2},     {DisketteType::k1200K, 80, 2400, 15, 224, 1, 0xF9, 7},
      {DisketteType::k720K, 80, 1440, 9, 112, 2, 0xF9, 3},    {DisketteType::k1440K, 80, 2880, 18, 224, 1, 0xF0, 9},
      {DisketteType::k2880K, 80, 5760, 36, 240, 2, 0xF0, 9},
  };
  for (const Case& c : cases) {
    start(std::nullopt, c.type);
    Block block{};
    // Byte 0 of the block is 0, which asks for the drive's own parameters. They follow from the
    // drive type alone, so an empty slot is no error.
    ASSERT_EQ(dos->ioctl_generic(1, 0x0860, block.data()), 0) << "no medium needed";
    const uint8_t* bpb = block.data() + kBpbOffset;
    // The value of the enum is itself the device type code that the block carries.
    EXPECT_EQ(block[1], uint8_t(c.type));
    EXPECT_EQ(get16(&block[4]), c.cylinders);
    EXPECT_EQ(get16(bpb + 0), 512);
    EXPECT_EQ(bpb[2], c.per_cluster);
    EXPECT_EQ(get16(bpb + 3), 1) << "reserved";
    EXPECT_EQ(bpb[5], 2) << "FATs";
    EXPECT_EQ(get16(bpb + 6), c.root_entries);
    EXPECT_EQ(get16(bpb + 8), c.total);
    EXPECT_EQ(bpb[10], c.media);
    EXPECT_EQ(get16(bpb + 11), c.per_fat);
    EXPECT_EQ(get16(bpb + 13), c.per_track);
    EXPECT_EQ(get16(bpb + 15), 2) << "heads";
    EXPECT_EQ(get16(&block[kTrackLayoutOffset]), c.per_track);
  }
}

TEST_F(DisketteDrives, OtherDrivesAreNoDiskettes) {
  start(std::nullopt);
  Block block{};
  ASSERT_EQ(dos->ioctl_generic(3, 0x0860, block.data()), 0);
  EXPECT_EQ(block[1], 5) << "a fixed disk";
  ASSERT_EQ(dos->ioctl_generic(4, 0x0860, block.data()), 0);
  EXPECT_EQ(block[1], 8) << "a directory-fed removable drive: another kind";

  bool removable = false;
  ASSERT_EQ(dos->ioctl_removable(1, removable), 0);
  EXPECT_TRUE(removable);
  ASSERT_EQ(dos->ioctl_removable(3, removable), 0);
  EXPECT_FALSE(removable);
  ASSERT_EQ(dos->ioctl_removable(4, removable), 0);
  EXPECT_TRUE(removable);
  uint16_t attrs = 0;
  ASSERT_EQ(dos->ioctl_device_attributes(1, attrs), 0);
  EXPECT_FALSE(attrs & 0x1000);
  EXPECT_EQ(dos->ioctl_set_drive_map(1), 0);
  EXPECT_EQ(dos->ioctl_generic(3, 0x0842, track(0, 0).data()), kErrInvalidFunction) << "no tracks on a host disk";
  EXPECT_EQ(dos->ioctl_removable(26, removable), kErrInvalidDrive);
  EXPECT_EQ(dos->last_error(), kErrInvalidDrive);

  // The same drive turns remote inside the running Dos, and the parameter and removable calls that
  // succeeded above must now be refused, as must sector access.
  dos->drives().find(0)->remote = true;
  ASSERT_EQ(dos->ioctl_device_attributes(1, attrs), 0);
  EXPECT_TRUE(attrs & 0x1000) << "a network drive";
  EXPECT_EQ(dos->ioctl_generic(1, 0x0860, block.data()), kErrInvalidFunction);
  EXPECT_EQ(dos->ioctl_removable(1, removable), kErrInvalidFunction);
  uint8_t sector[kSectorSize];
  EXPECT_NE(dos->absolute_read(0, 0, 1, sector), 0);
}

TEST_F(DisketteDrives, SetParametersTakesWhatTheDriveReads) {
  using T = DisketteType;
  // The number of sectors alone does not decide what a drive takes: a 2.88M drive reads 1.44M and
  // 720K but refuses 1.2M, although that is smaller. A 1.2M drive takes 360K, which a 720K drive
  // refuses.
  struct Case {
    T drive, format;
    bool taken;
  } cases[] = {
      {T::k360K, T::k360K, true},   {T::k360K, T::k1200K, false},  {T::k360K, T::k720K, false},
      {T::k1200K, T::k1200K, true}, {T::k1200K, T::k360K, true},   {T::k1200K, T::k1440K, false},
      {T::k720K, T::k720K, true},   {T::k720K, T::k1440K, false},  {T::k720K, T::k360K, false},
      {T::k1440K, T::k1440K, true}, {T::k1440K, T::k720K, true},   {T::k1440K, T::k2880K, false},
      {T::k2880K, T::k1440K, true}, {T::k2880K, T::k720K, true},   {T::k2880K, T::k1200K, false},
  };
  for (const Case& c : cases) {
    start(std::nullopt, c.drive);
    Block block = format_block(c.format);
    const uint16_t error = dos->ioctl_generic(1, 0x0840, block.data());
    EXPECT_EQ(error == 0, c.taken) << int(c.drive) << " <- " << int(c.format);
    if (!c.taken) {
      EXPECT_EQ(dos->last_error(), error);
    }

    // Byte 0 set to 1 asks for the geometry in use, 0 for the drive's own. After a 1.44M drive
    // takes 720K, the first answers 1440 sectors while the second still names the 1.44M type.
    Block current{};
    current[0] = 1;  // the geometry in use
    ASSERT_EQ(dos->ioctl_generic(1, 0x0860, current.data()), 0);
    EXPECT_EQ(get16(&current[kBpbOffset + 8]), get16(&default_parameters(c.taken ? c.format : c.drive)[kBpbOffset + 8]))
        << "a refused format leaves the geometry as it was";
    Block own{};
    ASSERT_EQ(dos->ioctl_generic(1, 0x0860, own.data()), 0);
    EXPECT_EQ(own[1], uint8_t(c.drive)) << "the drive's own parameters stay";
  }
}

// --------------------------------------------------------------- format ---

TEST_F(DisketteDrives, FormatStatuses) {
  start(std::nullopt);
  EXPECT_EQ(dos->ioctl_generic(1, 0x0842, track(0, 0).data()), kErrNotReady) << "empty slot";
  EXPECT_EQ(dos->last_error(), kErrNotReady);

  const fs::path img = image("a.img", 0);
  start(img);
  EXPECT_EQ(dos->ioctl_generic(2, 0x0842, track(0, 0).data()), kErrWriteProtect);
  EXPECT_EQ(fs::file_size(img), 0u) << "a write-protected image is not touched";
  // Cylinders run from 0 to 79 and heads from 0 to 1, so this call and the next use the first
  // value past each end.
  EXPECT_EQ(dos->ioctl_generic(1, 0x0842, track(80, 0).data()), kErrSectorNotFound) << "past the last cylinder";
  EXPECT_EQ(dos->ioctl_generic(1, 0x0842, track(0, 2).data()), kErrSectorNotFound) << "a third head";

  // Head 1 of cylinder 0 covers sectors 18 to 35, so a fault on 35 spoils that track and leaves
  // head 0, sectors 0 to 17, alone.
  dos->inject_fault(Fault{.drive = 'A', .sector = 18 + 17});  // the last sector of cylinder 0, head 1
  EXPECT_EQ(dos->ioctl_generic(1, 0x0842, track(0, 0).data()), 0);
  EXPECT_EQ(dos->ioctl_generic(1, 0x0842, track(0, 1).data()), kErrCrc);
  EXPECT_EQ(dos->last_error(), kErrCrc);
  EXPECT_EQ(dos->ioctl_generic(1, 0x0842, track(1, 0).data()), 0) << "the format goes on past a bad track";
  // Cylinder 1, head 0 ends at sector 53, so the image has 54 sectors: the track that failed still
  // has its place in the file.
  EXPECT_EQ(fs::file_size(img), 3u * 18 * 512);
  dos->clear_faults();
  EXPECT_EQ(dos->ioctl_generic(1, 0x0842, track(0, 1).data()), 0) << "the fault lasts until cleared";

  const std::string bytes = bytes_of(img);
  EXPECT_EQ(bytes, std::string(bytes.size(), char(0xF6)));
}

TEST_F(DisketteDrives, FormatOfTheFirstTrackStartsAFreshMedium) {
  const fs::path img = image("a.img", 2880);
  start(img);
  // The geometry must be set before the first track is formatted, since it decides that a track
  // has 9 sectors and not the 18 of the drive's own format.
  Block block = format_block(DisketteType::k720K);
  ASSERT_EQ(dos->ioctl_generic(1, 0x0840, block.data()), 0);
  ASSERT_EQ(dos->ioctl_generic(1, 0x0842, track(0, 0).data()), 0);
  EXPECT_EQ(bytes_of(img), std::string(9 * 512, char(0xF6))) << "the image cut to what is formatted";
  // Starts over at the first track and takes both heads before the next cylinder, which is the
  // order of the tracks in the image. 80 * 2 * 9 gives 1440 sectors.
  for (uint16_t c = 0; c < 80; ++c) {
    for (uint16_t h = 0; h < 2; ++h) ASSERT_EQ(dos->ioctl_generic(1, 0x0842, track(c, h).data()), 0) << c << h;
  }
  EXPECT_EQ(fs::file_size(img), 1440u * 512) << "a 720K image, never larger";
  uint8_t sector[kSectorSize] = {};
  EXPECT_EQ(dos->absolute_write(0, 1440, 1, sector), 0x0408) << "no growth past the format";

  // Formatting a later track alone keeps what the image holds elsewhere.
  ASSERT_EQ(dos->absolute_write(0, 0, 1, sector), 0);
  // Cylinder 5, head 1 is track 11, sectors 99 to 107. Sector 0, just written with zeros, would
  // read 0xF6 if this format had reached it.
  ASSERT_EQ(dos->ioctl_generic(1, 0x0842, track(5, 1).data()), 0);
  uint8_t back[kSectorSize];
  ASSERT_EQ(dos->absolute_read(0, 0, 1, back), 0);
  EXPECT_EQ(back[0], 0);
}

TEST_F(DisketteDrives, MediaIdGoesIntoTheBootSector) {
  const fs::path img = image("a.img", 2880);
  start(img);
  // The serial number 0x12345678 starts at byte 2, low byte first; 11 bytes of label and 8 of file
  // system type follow from byte 6. They belong at bytes 39, 43 and 54 of the boot sector.
  uint8_t id[25] = {0, 0, 0x78, 0x56, 0x34, 0x12};
  std::memcpy(id + 6, "NO NAME    FAT12   ", 19);
  ASSERT_EQ(dos->ioctl_generic(1, 0x0846, id), 0);
  uint8_t access[2] = {0, 1};
  EXPECT_EQ(dos->ioctl_generic(1, 0x0847, access), 0);
  const std::string boot = bytes_of(img).substr(0, 512);
  EXPECT_EQ(boot.substr(39, 4), "\x78\x56\x34\x12");
  EXPECT_EQ(boot.substr(43, 19), "NO NAME    FAT12   ");
  EXPECT_EQ(boot[38], char(0)) << "nothing else written";
  EXPECT_EQ(dos->ioctl_generic(2, 0x0846, id), kErrWriteProtect);
}

// ------------------------------------------------------ absolute sectors ---

TEST_F(DisketteDrives, AbsoluteSectorStatuses) {
  start(std::nullopt);
  uint8_t sector[kSectorSize] = {};
  // Absolute calls answer with status words of their own, while last_error() gives the ordinary
  // DOS code for the same failure.
  EXPECT_EQ(dos->absolute_read(0, 0, 1, sector), 0x8002) << "empty slot";
  EXPECT_EQ(dos->last_error(), kErrNotReady);

  const fs::path blank = image("blank.img", 0);
  dos->drives().load_medium('A', blank);
  EXPECT_EQ(dos->absolute_read(0, 0, 1, sector), 0x0408) << "unformatted";

  const fs::path img = image("a.img", 100);
  start(img);
  ASSERT_EQ(dos->absolute_read(0, 7, 1, sector), 0);
  EXPECT_EQ(sector[0], 7);
  // Sector 99 exists and 100 does not: a range that only begins inside the image is an error too.
  EXPECT_EQ(dos->absolute_read(0, 99, 2, sector), 0x0408) << "past the image";
  EXPECT_EQ(dos->absolute_write(1, 7, 1, sector), 0x0300) << "write-protected";
  EXPECT_EQ(dos->absolute_read(1, 7, 1, sector), 0) << "reads go on";

  dos->inject_fault(Fault{.drive = 'a', .sector = 9});
  std::vector<uint8_t> three(3 * kSectorSize);
  // The call asks for sectors 8, 9 and 10, so one bad sector in the middle fails it, although 10
  // by itself still reads.
  EXPECT_EQ(dos->absolute_read(0, 8, 3, three.data()), 0x1004) << "bad sector among those read";
  EXPECT_EQ(dos->absolute_write(0, 9, 1, sector), 0x1004);
  EXPECT_EQ(dos->absolute_read(0, 10, 1, sector), 0) << "its neighbours are fine";
  EXPECT_EQ(dos->absolute_read(0, 8, 3, three.data()), 0x1004) << "a bad sector lasts";
  dos->clear_faults();

  std::fill(three.begin(), three.end(), uint8_t(0xA5));
  ASSERT_EQ(dos->absolute_write(0, 8, 3, three.data()), 0);
  EXPECT_EQ(bytes_of(img).substr(8 * 512, 3 * 512), std::string(3 * 512, char(0xA5)));
  EXPECT_EQ(fs::file_size(img), 100u * 512);

  EXPECT_NE(dos->absolute_read(2, 0, 1, sector), 0) << "a host disk has no sectors to give";
}

TEST_F(DisketteDrives, ABadSectorFailsNoOtherOperation) {
  start(std::nullopt);
  // The files of C live in a host directory, not in sectors of an image, so this fault must have
  // nothing to act on.
  dos->inject_fault(Fault{.drive = 'C', .sector = 0});
  Handle h = 0;
  ASSERT_EQ(dos->create("C:\\FILE.TXT", 0, h), 0);
  EXPECT_EQ(dos->close(h), 0);
}

TEST_F(DisketteDrives, AnImageTheHostWillNotLetUsWriteIsWriteProtected) {
  const fs::path img = image("a.img", 100);
  // Root writes what permissions refuse; an immutable file it cannot.
  bool unwritable = false;
  if (geteuid() == 0) {
    int fd = ::open(img.c_str(), O_RDONLY);
    int flags = 0;
    // Each step runs only if the one before it worked: open the file, read its flags, then add the
    // immutable flag and store it. Where the file system has no such flags, the result is false
    // and the test is skipped.
    unwritable = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                 (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0) ::close(fd);
  } else {
    fs::permissions(img, fs::perms::owner_read | fs::perms::group_read);
    unwritable = true;
  }
  if (!unwritable) GTEST_SKIP() << "the host cannot make a file unwritable for this user";
  start(img);
  uint8_t sector[kSectorSize];
  EXPECT_EQ(dos->absolute_read(0, 1, 1, sector), 0);
  EXPECT_EQ(dos->absolute_write(0, 1, 1, sector), 0x0300);
  EXPECT_EQ(dos->ioctl_generic(1, 0x0842, track(0, 0).data()), kErrWriteProtect);
  // An immutable file cannot be deleted, so the flag must go before TearDown removes the
  // directory. The checks above are EXPECT and not ASSERT, so the test still gets here when one of
  // them fails.
  if (geteuid() == 0) {
    int fd = ::open(img.c_str(), O_RDONLY);
    int flags = 0;
    ioctl(fd, FS_IOC_GETFLAGS, &flags);
    flags &= ~FS_IMMUTABLE_FL;
    ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
  }
}

// --------------------------------------------------------- the calls made ---

TEST_F(DisketteDrives, CallsAreRecordedAndTheVersionIsSettable) {
  start(std::nullopt);
  // The minor version is in the high byte and the major in the low one: 22 is 0x16, and 3.30 below
  // gives 0x1E03.
  EXPECT_EQ(dos->dos_version(), 0x1606) << "6.22 unless set";
  dos->set_dos_version(3, 30);
  EXPECT_EQ(dos->dos_version(), 0x1E03);

  uint16_t attrs = 0;
  bool removable = false;
  Block block{};
  (void)dos->ioctl_device_attributes(1, attrs);
  (void)dos->ioctl_set_drive_map(1);
  (void)dos->ioctl_removable(0, removable);
  (void)dos->ioctl_generic(1, 0x0860, block.data());
  (void)dos->ioctl_generic(1, 0x0842, track(0, 0).data());  // fails: still recorded
  // A record holds the function, the minor code and the drive as the caller gave it. Calls without
  // a minor code record 0, and drive 0 stays 0 rather than turning into the number of the current
  // drive.
  const std::vector<IoctlCall> expected = {
      {0x4409, 0, 1}, {0x440F, 0, 1}, {0x4408, 0, 0}, {0x440D, 0x0860, 1}, {0x440D, 0x0842, 1}};
  // This has to be ASSERT, since the loop below indexes the recorded calls up to the expected
  // length.
  ASSERT_EQ(dos->ioctl_calls().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(dos->ioctl_calls()[i].function, expected[i].function) << i;
    EXPECT_EQ(dos->ioctl_calls()[i].minor, expected[i].minor) << i;
    EXPECT_EQ(dos->ioctl_calls()[i].drive, expected[i].drive) << i;
  }
}

// ------------------------------------------------------------ the device ---

TEST_F(DisketteDrives, MediumChangesAreSeen) {
  ImageDevice device;
  EXPECT_FALSE(device.loaded());
  uint8_t sector[kSectorSize] = {};
  EXPECT_EQ(device.read(0, 1, sector), kCritNotReady);

  const fs::path a = image("a.img", 10), b = image("b.img", 10);
  device.load(a, false);
  uint64_t id = device.medium_id();
  ASSERT_EQ(device.write(3, 1, sector), std::nullopt);
  ASSERT_EQ(device.sync(), std::nullopt);
  EXPECT_EQ(device.medium_id(), id) << "our own writes are no change";

  write_bytes(a, std::string(20 * kSectorSize, 'x'));
  EXPECT_NE(device.medium_id(), id) << "changed by hand";
  id = device.medium_id();
  EXPECT_EQ(device.sector_count(), 20u);

  // The path is unchanged but another file now stands behind it, so the device must not go on
  // reading the one it had before. Sector 5 of b.img is filled with 5, while the old file held 'x'
  // throughout.
  fs::rename(b, a);
  EXPECT_NE(device.medium_id(), id) << "another file in the image's place";
  id = device.medium_id();
  ASSERT_EQ(device.read(5, 1, sector), std::nullopt);
  EXPECT_EQ(sector[0], 5) << "read from the new file";

  // The last argument tells whether the format starts a fresh medium; the id stays with false and
  // changes with true.
  ASSERT_EQ(device.format(1, 2, false), std::nullopt);
  EXPECT_EQ(device.medium_id(), id) << "a later track is no fresh medium";
  ASSERT_EQ(device.format(0, 2, true), std::nullopt);
  EXPECT_NE(device.medium_id(), id) << "formatting the first track is";
  id = device.medium_id();

  fs::remove(a);
  EXPECT_NE(device.medium_id(), id);
  EXPECT_FALSE(device.loaded()) << "the image taken away empties the slot";
}

}  // namespace
}  // namespace velm::platform
