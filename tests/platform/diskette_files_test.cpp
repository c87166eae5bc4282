// The DOS file and directory services on a diskette drive, through the
// FAT12 file system of the image in its slot.
#include <cctype>
#include <cstring>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "platform/dos.hpp"
#include "platform/fat12.hpp"
#include "platform/fat_image.hpp"

namespace velm::platform {
namespace {

using testing::pattern_bytes;

// A and B hold the same image file, B write-protected, so one image serves both writes and
// refusals. C, a host directory, is the current drive, so a path such as A:INNER.TXT must be
// resolved against A's own current directory, not against the current drive's.
class DisketteFiles : public testing::ImageDir {
 public:  // the case tables below work through the fixture
  void SetUp() override {
    ImageDir::SetUp();
    image = blank_image("a.img");
    DriveTable table;
    table.set('A', DriveSpec{.kind = DriveKind::removable, .root = image, .diskette = DisketteType::k1440K});
    table.set('B', DriveSpec{.kind = DriveKind::removable,
                             .root = image,
                             .write_protected = true,
                             .diskette = DisketteType::k1440K});
    std::filesystem::create_directories(base / "c");
    table.set('C', DriveSpec{.kind = DriveKind::fixed, .root = base / "c"});
    // Drive numbers in the table count from 0, so 2 is C.
    table.initial_drive = 2;
    dos = std::make_unique<Dos>(std::move(table));
    dos->set_clock([] { return DateTime{2026, 12, 14, 6, 30, 20}; });
  }
  void TearDown() override {
    dos.reset();
    ImageDir::TearDown();
  }

  // Writes a file in pieces of `piece` bytes; answers the bytes written.
  uint32_t write_file(const std::string& path, const std::string& bytes, uint32_t piece = 32 * 1024) {
    Handle h = 0;
    EXPECT_EQ(dos->create(path, 0, h), 0) << path;
    uint32_t total = 0;
    // 70,000 bytes at the default piece go out as 32,768, 32,768 and 4,464. An empty string skips
    // the loop, but the file exists by then, so it takes a directory entry and no space.
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      const uint32_t n = uint32_t(std::min<std::size_t>(piece, bytes.size() - at));
      uint32_t done = 0;
      EXPECT_EQ(dos->write(h, bytes.data() + at, n, done), 0);
      total += done;
      // A full disk answers 0 with fewer bytes done than asked, so the short count, not the
      // status, ends the loop.
      if (done < n) break;
    }
    EXPECT_EQ(dos->close(h), 0);
    return total;
  }
  std::string read_file(const std::string& path) {
    Handle h = 0;
    if (dos->open(path, Access::read, h) != 0) return "<cannot open>";
    // Larger than a 1.44M diskette, so a single read takes a file whole, and the count done then
    // gives its true length.
    std::string out(2'000'000, '\0');
    uint32_t done = 0;
    EXPECT_EQ(dos->read(h, out.data(), uint32_t(out.size()), done), 0);
    EXPECT_EQ(dos->close(h), 0);
    out.resize(done);
    return out;
  }
  // What reading a whole file answers.
  uint16_t read_status(const std::string& path) {
    Handle h = 0;
    if (uint16_t e = dos->open(path, Access::read, h)) return e;
    std::string out(100'000, '\0');
    uint32_t done = 0;
    const uint16_t e = dos->read(h, out.data(), uint32_t(out.size()), done);
    EXPECT_EQ(dos->close(h), 0);
    return e;
  }
  void expect_sound(const std::map<std::string, std::string>& files) {
    // The tools read the image while Dos still has it loaded, so a closed file must already be
    // written through to it. The second run, for the message, happens only on failure.
    EXPECT_TRUE(fsck_clean(image)) << testing::run_tool("fsck.fat -n " + testing::quoted(image)).out;
    for (const auto& [name, bytes] : files) {
      auto got = mtools_read(image, name);
      EXPECT_EQ(got.status, 0) << name;
      // Comparing inside EXPECT_TRUE keeps a failure message to the two sizes instead of up to a
      // megabyte of binary data.
      EXPECT_TRUE(got.out == bytes) << name << ": " << got.out.size() << " bytes, expected " << bytes.size();
    }
  }

  std::filesystem::path image;
  std::unique_ptr<Dos> dos;
};

// A case works on a fresh diskette and answers the files that must be on it afterwards, with their
// exact bytes. Names are as mtools takes them, with a forward slash below a directory.
struct DosCase {
  const char* name;
  std::function<std::map<std::string, std::string>(DisketteFiles&)> act;
};

TEST_F(DisketteFiles, DosOperationsLeaveAnImageThatFsckAndMtoolsAccept) {
  const DosCase cases[] = {
      {"32 KB writes across clusters, read back",
       [](DisketteFiles& t) -> std::map<std::string, std::string> {
         // With 512-byte clusters this needs 137 of them, the last partly filled: 136 * 512 is
         // 69,632, which leaves 368 bytes.
         const std::string data = pattern_bytes(70'000, 1);
         EXPECT_EQ(t.write_file("A:\\DATA.BIN", data), data.size());
         EXPECT_EQ(t.read_file("A:DATA.BIN"), data);
         return {{"DATA.BIN", data}};
       }},
      {"seek gap, cut, seek from the end",
       [](DisketteFiles& t) -> std::map<std::string, std::string> {
         Handle h = 0;
         uint32_t done = 0, at = 0;
         EXPECT_EQ(t.dos->create("A:\\GAP.BIN", 0, h), 0);
         EXPECT_EQ(t.dos->write(h, "head", 4, done), 0);
         // The position goes past the end of a 4-byte file. The next write ends at 3004, and bytes
         // 4 to 2999, never written, must read as zeros.
         EXPECT_EQ(t.dos->seek(h, 3000, Whence::set, at), 0);
         EXPECT_EQ(t.dos->write(h, "tail", 4, done), 0);
         // 3004 - 2 is 3002, and the empty write below cuts the file there, leaving only the "ta"
         // of "tail".
         EXPECT_EQ(t.dos->seek(h, -2, Whence::end, at), 0);
         EXPECT_EQ(at, 3002u);
         EXPECT_EQ(t.dos->write(h, "", 0, done), 0);  // cuts
         uint32_t size = 0;
         EXPECT_EQ(t.dos->file_size(h, size), 0);
         EXPECT_EQ(size, 3002u);
         EXPECT_EQ(t.dos->close(h), 0);
         return {{"GAP.BIN", "head" + std::string(2996, '\0') + "ta"}};
       }},
      {"delete, rename, replace",
       [](DisketteFiles& t) -> std::map<std::string, std::string> {
         t.write_file("A:\\GONE.TXT", "gone");
         t.write_file("A:\\OLD.TXT", "old");
         t.write_file("A:\\NEW.TMP", "new");
         // 5000 bytes take ten clusters. The replace below must give them back, or fsck finds
         // clusters that belong to no file.
         t.write_file("A:\\KEEP.DAT", pattern_bytes(5000, 2));
         EXPECT_EQ(t.dos->remove("A:\\GONE.TXT"), 0);
         EXPECT_EQ(t.dos->remove("A:\\GONE.TXT"), kErrFileNotFound);
         EXPECT_EQ(t.dos->rename("A:\\OLD.TXT", "A:\\KEEP.DAT"), kErrAccessDenied);  // exists
         EXPECT_EQ(t.dos->rename("A:\\OLD.TXT", "A:\\RENAMED.TXT"), 0);
         EXPECT_EQ(t.dos->replace("A:\\NEW.TMP", "A:\\KEEP.DAT"), 0);
         return {{"RENAMED.TXT", "old"}, {"KEEP.DAT", "new"}};
       }},
      {"directories",
       [](DisketteFiles& t) -> std::map<std::string, std::string> {
         EXPECT_EQ(t.dos->make_directory("A:\\SUB"), 0);
         EXPECT_EQ(t.dos->make_directory("A:\\SUB"), kErrAccessDenied);
         EXPECT_EQ(t.dos->make_directory("A:\\NONE\\SUB"), kErrPathNotFound);
         EXPECT_EQ(t.dos->change_directory("A:\\SUB"), 0);
         t.write_file("A:INNER.TXT", "inner");  // relative to A:'s current directory
         EXPECT_EQ(t.dos->rename("A:INNER.TXT", "A:\\OUTER.TXT"), 0);
         t.write_file("A:\\SUB\\STAYS.TXT", "stays");
         // SUB also holds a file by now, so this pins the order of the checks: being the current
         // directory is answered before not being empty.
         EXPECT_EQ(t.dos->remove_directory("A:\\SUB"), kErrCurrentDirectory);
         EXPECT_EQ(t.dos->change_directory("A:\\"), 0);
         EXPECT_EQ(t.dos->remove_directory("A:\\SUB"), kErrAccessDenied);  // not empty
         EXPECT_EQ(t.dos->make_directory("A:\\EMPTY"), 0);
         EXPECT_EQ(t.dos->remove_directory("A:\\EMPTY"), 0);
         EXPECT_EQ(t.dos->change_directory("A:\\EMPTY"), kErrPathNotFound);
         return {{"OUTER.TXT", "inner"}, {"SUB/STAYS.TXT", "stays"}};
       }},
      {"attributes and times",
       [](DisketteFiles& t) -> std::map<std::string, std::string> {
         t.write_file("A:\\RO.TXT", "ro");
         EXPECT_EQ(t.dos->set_attributes("A:\\RO.TXT", kAttrReadOnly | kAttrHidden), 0);
         uint8_t attributes = 0;
         EXPECT_EQ(t.dos->get_attributes("A:\\RO.TXT", attributes), 0);
         EXPECT_EQ(attributes, kAttrReadOnly | kAttrHidden);
         Handle h = 0;
         EXPECT_EQ(t.dos->open("A:\\RO.TXT", Access::write, h), kErrAccessDenied);
         EXPECT_EQ(t.dos->create("A:\\RO.TXT", 0, h), kErrAccessDenied);
         EXPECT_EQ(t.dos->remove("A:\\RO.TXT"), kErrAccessDenied);
         EXPECT_EQ(t.dos->create_new("A:\\RO.TXT", 0, h), kErrFileExists);
         EXPECT_EQ(t.dos->open("A:\\RO.TXT", Access::read, h), 0);
         uint16_t date = 0, time = 0;
         EXPECT_EQ(t.dos->get_file_time(h, date, time), 0);  // written at the DOS clock's time
         // A date packs the years since 1980, the month and the day: 46, 12 and 14 make 0x5D8E.
         // The time counts in two-second steps, so 6:30:20 becomes 0x33CA.
         EXPECT_EQ(date, (2026 - 1980) << 9 | 12 << 5 | 14);
         EXPECT_EQ(time, 6 << 11 | 30 << 5 | 20 / 2);
         // The time can be set through a handle opened for reading, even on a read-only file.
         // 0x2C21 is 1 January 2002 and 0x6000 is noon.
         EXPECT_EQ(t.dos->set_file_time(h, 0x2C21, 0x6000), 0);
         EXPECT_EQ(t.dos->get_file_time(h, date, time), 0);
         EXPECT_EQ(date, 0x2C21);
         EXPECT_EQ(time, 0x6000);
         EXPECT_EQ(t.dos->close(h), 0);
         EXPECT_EQ(t.dos->get_attributes("A:\\", attributes), kErrPathNotFound);
         return {{"RO.TXT", "ro"}};
       }},
      {"a full disk takes what fits",
       [](DisketteFiles& t) -> std::map<std::string, std::string> {
         const std::string data = pattern_bytes(1'500'000, 3);
         const uint32_t done = t.write_file("A:\\BIG.BIN", data);
         // Of 2880 sectors, 1 is the boot sector, 18 hold the two FATs and 14 the root directory,
         // which leaves 2847 for data at one sector a cluster.
         EXPECT_EQ(done, 2847u * 512);
         DiskFree free;
         EXPECT_EQ(t.dos->disk_free(1, free), 0);
         EXPECT_EQ(free.free_clusters, 0u);
         // The root still has free entries, but a new directory needs a cluster for entries of its
         // own.
         EXPECT_EQ(t.dos->make_directory("A:\\NOROOM"), kErrAccessDenied);
         return {{"BIG.BIN", data.substr(0, done)}};
       }},
      {"a full root refuses one more",
       [](DisketteFiles& t) -> std::map<std::string, std::string> {
         // The root holds 224 entries, 14 sectors of 16. Empty files take no clusters, so it is
         // the entries that run out.
         for (int i = 0; i < 224; ++i) t.write_file("A:\\F" + std::to_string(i), "");
         Handle h = 0;
         EXPECT_EQ(t.dos->create("A:\\ONEMORE", 0, h), kErrAccessDenied);
         return {{"F0", ""}, {"F223", ""}};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(image);
    image = blank_image("a.img");
    dos->drives().load_medium('A', image);  // a fresh medium for each case
    expect_sound(c.act(*this));
  }
}

// Free space as mdir counts it, on a blank image of each format.
TEST_F(DisketteFiles, FreeSpaceIsTheImagesOwn) {
  for (int kilobytes : {360, 720, 1200, 1440, 2880}) {
    SCOPED_TRACE(kilobytes);
    const auto blank = blank_image(std::to_string(kilobytes) + ".img", kilobytes);
    dos->drives().load_medium('A', blank);
    DiskFree free;
    ASSERT_EQ(dos->disk_free(1, free), 0);
    // mdir groups the digits of its count, so those on the line with " bytes free" are joined
    // before comparing: 1 457 664 becomes 1457664.
    const std::string listing = testing::run_tool("mdir -i " + testing::quoted(blank) + " ::").out;
    const auto end = listing.find(" bytes free");
    ASSERT_NE(end, std::string::npos) << listing;
    std::string digits;
    for (std::size_t i = listing.rfind('\n', end) + 1; i < end; ++i) {
      if (std::isdigit(static_cast<unsigned char>(listing[i]))) digits += listing[i];
    }
    EXPECT_EQ(std::to_string(free.free_bytes()), digits);
  }
}

// Searches go in directory order; the volume attribute finds the label; a
// saved area goes on where it stood.
TEST_F(DisketteFiles, SearchesGoInDirectoryOrder) {
  // The label goes into the root before the files do, yet searches without the volume attribute
  // must not show it.
  ASSERT_EQ(testing::run_tool("mlabel -i " + testing::quoted(image) + " ::VELMVOL").status, 0);
  for (const char* name : {"A:\\ZED.TXT", "A:\\ALPHA.TXT", "A:\\MID.TXT"}) write_file(name, "x");
  ASSERT_EQ(dos->make_directory("A:\\SUB"), 0);
  ASSERT_EQ(dos->set_attributes("A:\\MID.TXT", kAttrHidden), 0);

  // Runs a search until the first nonzero answer and collects the names. In a search area the name
  // starts at byte 30 and ends with a zero byte; the size is at byte 26.
  auto names = [&](const std::string& pattern, uint8_t attributes) {
    std::vector<std::string> out;
    SearchArea area;
    for (uint16_t e = dos->find_first(pattern, attributes, area); e == 0; e = dos->find_next(area)) {
      out.emplace_back(reinterpret_cast<const char*>(area + 30));
    }
    return out;
  };
  using Names = std::vector<std::string>;
  // Hidden files and directories show only when their attributes are asked for, while ordinary
  // files show either way. The volume attribute alone answers the label and nothing else.
  EXPECT_EQ(names("A:\\*.*", 0), (Names{"ZED.TXT", "ALPHA.TXT"}));
  EXPECT_EQ(names("A:\\*.*", kAttrHidden | kAttrDirectory), (Names{"ZED.TXT", "ALPHA.TXT", "MID.TXT", "SUB"}));
  EXPECT_EQ(names("A:\\*.*", kAttrVolume), (Names{"VELMVOL"}));
  EXPECT_EQ(names("A:\\SUB\\*.*", kAttrDirectory), (Names{".", ".."}));
  EXPECT_EQ(names("A:\\?ED.*", 0), (Names{"ZED.TXT"}));
  SearchArea area;
  EXPECT_EQ(dos->find_first("A:\\NONE\\*.*", 0, area), kErrPathNotFound);

  // This finds ZED.TXT. Another search runs in between, and the copied area must still go on to
  // ALPHA.TXT, so the place reached has to travel with the area, not sit in Dos as one current
  // search.
  ASSERT_EQ(dos->find_first("A:\\*.TXT", 0, area), 0);
  SearchArea saved;
  std::memcpy(saved, area, sizeof saved);
  EXPECT_EQ(names("A:\\SUB\\*.*", kAttrDirectory).size(), 2u);
  EXPECT_EQ(dos->find_next(saved), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(saved + 30), "ALPHA.TXT");
  EXPECT_EQ(saved[26], 1);  // size
}

// A handle belongs to one insertion of a medium. Once another image is loaded, reads, sizes and
// seeks are refused rather than served from the new image, but the handle can still be closed.
TEST_F(DisketteFiles, AHandleStaysWithItsImage) {
  write_file("A:\\FILE.TXT", "first");
  Handle h = 0;
  ASSERT_EQ(dos->open("A:\\FILE.TXT", Access::read, h), 0);
  const auto other = blank_image("b.img");
  dos->drives().load_medium('A', other);
  char buffer[8];
  uint32_t done = 0, size = 0;
  EXPECT_EQ(dos->read(h, buffer, sizeof buffer, done), kErrInvalidHandle);
  EXPECT_EQ(dos->file_size(h, size), kErrInvalidHandle);
  EXPECT_EQ(dos->seek(h, 0, Whence::end, size), kErrInvalidHandle);
  dos->drives().load_medium('A', image);  // the same image again is still another insertion
  EXPECT_EQ(dos->close(h), 0);
  EXPECT_EQ(read_file("A:\\FILE.TXT"), "first");
}

TEST_F(DisketteFiles, NoHostFileStandsBehindADisketteFile) {
  write_file("A:\\FILE.TXT", "x");
  std::filesystem::path host;
  std::FILE* stream = nullptr;
  EXPECT_EQ(dos->host_path("A:\\FILE.TXT", host), kErrAccessDenied);
  EXPECT_EQ(dos->open_stream("A:\\FILE.TXT", "rb", stream), kErrAccessDenied);
  EXPECT_EQ(stream, nullptr);
}

// Write protection, an empty slot, a bad sector and a damaged medium reach
// the critical-error handler; retry after a medium is loaded succeeds.
TEST_F(DisketteFiles, HardwareTroubleReachesTheCriticalErrorHandler) {
  write_file("A:\\FILE.BIN", pattern_bytes(3000, 4));
  Handle h = 0;
  EXPECT_EQ(dos->create("B:\\NEW.TXT", 0, h), kErrWriteProtect);  // no handler: DOS 19

  std::vector<CriticalError> seen;
  std::function<void()> on_call;
  // The handler answers fail unless on_call is set; then on_call mends the trouble and the
  // operation is retried. The length of seen shows how often one failure was reported.
  dos->set_critical_handler([&](const CriticalError& e) {
    seen.push_back(e);
    if (!on_call) return CriticalAnswer::fail;
    on_call();
    return CriticalAnswer::retry;
  });
  EXPECT_EQ(dos->create("B:\\NEW.TXT", 0, h), kErrFailOnInt24);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].error_value, kCritWriteProtect);
  EXPECT_TRUE(seen[0].ah & kCritWrite);
  // Drives count from 0 here, so 1 is B, whereas disk_free(1) asks about A.
  EXPECT_EQ(seen[0].drive, 1);

  // The first data sector holds the file's first cluster.
  dos->inject_fault(Fault{.drive = 'A', .sector = 33});
  seen.clear();
  // The boot sector, FATs and root lie in sectors 0 to 32, so the bad sector is first met when the
  // contents are read.
  EXPECT_EQ(read_status("A:\\FILE.BIN"), kErrFailOnInt24);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].error_value, kCritData);
  dos->clear_faults();

  dos->drives().load_medium('A', std::nullopt);
  seen.clear();
  EXPECT_EQ(dos->open("A:\\FILE.BIN", Access::read, h), kErrFailOnInt24);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].error_value, kCritNotReady);
  on_call = [&] { dos->drives().load_medium('A', image); on_call = nullptr; };
  seen.clear();
  EXPECT_EQ(dos->open("A:\\FILE.BIN", Access::read, h), 0);  // the retry finds the medium
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(dos->close(h), 0);

  dos->set_critical_handler(nullptr);
  dos->drives().load_medium('A', std::nullopt);
  EXPECT_EQ(dos->open("A:\\FILE.BIN", Access::read, h), kErrNotReady);
  // The fault is set while the slot is empty and still holds once the image is loaded: it belongs
  // to the drive, not to the medium.
  dos->inject_fault(Fault{.drive = 'A', .sector = 33});
  dos->drives().load_medium('A', image);
  EXPECT_EQ(read_status("A:\\FILE.BIN"), kErrCrc);
}

TEST_F(DisketteFiles, UnusableMediaAnswerTheirCodes) {
  auto bytes = testing::file_bytes(image);
  // Bytes 11 and 12 hold the sector size, low byte first. 512 is 0x0200, so clearing byte 12 makes
  // it 0.
  bytes[12] = 0;  // 0 bytes a sector
  testing::put_bytes(base / "bad.img", bytes);
  testing::put_bytes(base / "empty.img", {});
  // Without a handler, a critical-error value plus 19 is the DOS code answered. The empty file
  // gets a general failure instead, and opening and asking for free space must agree.
  const struct {
    const char* image;
    uint16_t error;
  } cases[] = {{"bad.img", uint16_t(19 + kCritUnknownMedium)}, {"empty.img", kErrGeneralFailure}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image);
    dos->drives().load_medium('A', base / c.image);
    Handle h = 0;
    EXPECT_EQ(dos->open("A:\\FILE.TXT", Access::read, h), c.error);
    DiskFree free;
    EXPECT_EQ(dos->disk_free(1, free), c.error);
  }
  EXPECT_EQ(testing::file_bytes(base / "empty.img").size(), 0u);  // never grown by a look
}

}  // namespace
}  // namespace velm::platform
