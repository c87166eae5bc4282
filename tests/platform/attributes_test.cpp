/*
 * Checks how DOS attributes and file times are kept on host files, by changing a file from one
 * side and reading it back through the other. Host changes go through the temporary drive's root
 * directory, DOS calls through the same files under C:. Results are read by path, by open handle
 * and from the search area that find_first fills, and these have to agree. Order matters in the
 * archive bit checks, since the bit is cleared before each change that should set it again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/attributes.hpp"
#include "platform/dos.hpp"
#include "temp_drive.hpp"

namespace velm::platform {
namespace {

namespace fs = std::filesystem;
using Attributes = testing::TempDrive;

uint8_t attributes_of(Dos& dos, const char* path) {
  // Starting from 0xFF keeps a call that never fills in the result from passing as "no
  // attributes".
  uint8_t a = 0xFF;
  EXPECT_EQ(dos.get_attributes(path, a), 0) << path;
  return a;
}

TEST_F(Attributes, NewAndHostFilesReadAsDosWouldShowThem) {
  host_file("PLAIN.TXT");
  host_file(".profile");
  fs::create_directories(root / "SUB");
  EXPECT_EQ(attributes_of(*dos, "C:\\PLAIN.TXT"), kAttrArchive);
  EXPECT_EQ(attributes_of(*dos, "C:\\SUB"), kAttrDirectory);
  SearchArea area{};
  // The dot-name is looked up by a generated short name, and kAttrHidden has to be in the search
  // mask, because a DOS search leaves hidden files out otherwise.
  ASSERT_EQ(dos->find_first("C:\\PRO~*.*", kAttrHidden, area), 0);
  EXPECT_EQ(area[21], kAttrHidden | kAttrArchive) << "a host dot-name is hidden";
  fs::permissions(root / "PLAIN.TXT", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_EQ(attributes_of(*dos, "C:\\PLAIN.TXT"), kAttrReadOnly | kAttrArchive) << "read-only is the write permission";
}

TEST_F(Attributes, SetAttributesRoundTrip) {
  host_file("F.TXT", "data");
  // Each value replaces the one before it rather than adding to it. The closing 0 also shows that
  // a file made read-only can be changed back.
  for (uint8_t a : {uint8_t(0), kAttrHidden, uint8_t(kAttrSystem | kAttrHidden), kAttrReadOnly,
                    uint8_t(kAttrReadOnly | kAttrArchive | kAttrSystem), uint8_t(0)}) {
    ASSERT_EQ(dos->set_attributes("C:\\F.TXT", a), 0);
    EXPECT_EQ(attributes_of(*dos, "C:\\F.TXT"), a);
  }
  EXPECT_EQ(dos->set_attributes("C:\\F.TXT", kAttrDirectory), kErrAccessDenied);
  EXPECT_EQ(dos->set_attributes("C:\\NONE.TXT", 0), kErrFileNotFound);
  ASSERT_EQ(dos->set_attributes("C:\\F.TXT", kAttrHidden), 0);
  ASSERT_EQ(dos->rename("C:\\F.TXT", "C:\\G.TXT"), 0);
  EXPECT_EQ(attributes_of(*dos, "C:\\G.TXT"), kAttrHidden) << "the bits go with the file";
}

TEST_F(Attributes, ArchiveBitReadsSetAfterAnyChange) {
  auto host = host_file("DOC.TXT", "first");
  ASSERT_EQ(dos->set_attributes("C:\\DOC.TXT", 0), 0);
  ASSERT_EQ(attributes_of(*dos, "C:\\DOC.TXT"), 0);

  std::ofstream(host, std::ios::app) << " more";  // changed on the host, by someone else
  EXPECT_EQ(attributes_of(*dos, "C:\\DOC.TXT"), kAttrArchive);

  ASSERT_EQ(dos->set_attributes("C:\\DOC.TXT", 0), 0);
  Handle h = 0;
  uint32_t done = 0;
  uint16_t date = 0, time = 0;
  ASSERT_EQ(dos->open("C:\\DOC.TXT", Access::read_write, h), 0);
  ASSERT_EQ(dos->get_file_time(h, date, time), 0);
  // "FIRST" has the length of the "first" it overwrites, and the time saved above is put back
  // next. Neither size nor time then gives the change away, so the write itself has to set the
  // bit.
  ASSERT_EQ(dos->write(h, "FIRST", 5, done), 0);  // same size
  ASSERT_EQ(dos->set_file_time(h, date, time), 0);
  ASSERT_EQ(dos->close(h), 0);
  EXPECT_EQ(attributes_of(*dos, "C:\\DOC.TXT") & kAttrArchive, kAttrArchive)
      << "a write through a handle sets the bit even when size and time come back";

  // The old hidden bit must not survive the create, which replaces the attributes with the ones it
  // is given plus the archive bit.
  ASSERT_EQ(dos->set_attributes("C:\\DOC.TXT", kAttrHidden), 0);
  ASSERT_EQ(dos->create("C:\\DOC.TXT", kAttrSystem, h), 0);
  EXPECT_EQ(dos->close(h), 0);
  EXPECT_EQ(attributes_of(*dos, "C:\\DOC.TXT"), kAttrSystem | kAttrArchive) << "create gives the new attributes";
}

TEST_F(Attributes, FileTimesRoundTripInTwoSecondSteps) {
  // A date packs years since 1980 from bit 9, the month from bit 5 and the day below; a time packs
  // hours from bit 11, minutes from bit 5 and seconds halved. For 7 Aug 1992 that is 6144 + 256 +
  // 7 = 6407, and 29 stands for 58 seconds.
  struct Case {
    uint16_t date, time;
  } cases[] = {
      {uint16_t((12 << 9) | (8 << 5) | 7), uint16_t((13 << 11) | (4 << 5) | 29)},  // 7 Aug 1992 13:04:58
      {uint16_t((0 << 9) | (1 << 5) | 1), 0},                                       // 1 Jan 1980 00:00
      {uint16_t((46 << 9) | (12 << 5) | 13), uint16_t((12 << 11))},                 // 13 Dec 2026 12:00
      {uint16_t((127 << 9) | (12 << 5) | 31), uint16_t((23 << 11) | (59 << 5) | 29)},
  };
  Handle h = 0;
  ASSERT_EQ(dos->create("C:\\T.TXT", 0, h), 0);
  for (const auto& c : cases) {
    ASSERT_EQ(dos->set_file_time(h, c.date, c.time), 0);
    uint16_t date = 0, time = 0;
    ASSERT_EQ(dos->get_file_time(h, date, time), 0);
    EXPECT_EQ(date, c.date);
    EXPECT_EQ(time, c.time);
    SearchArea area{};
    ASSERT_EQ(dos->find_first("C:\\T.TXT", 0, area), 0);
    // The search area holds the time at bytes 22 and 23 and the date at 24 and 25, low byte first.
    EXPECT_EQ(area[22] | area[23] << 8, c.time);
    EXPECT_EQ(area[24] | area[25] << 8, c.date);
  }
  EXPECT_EQ(dos->close(h), 0);
  EXPECT_EQ(dos->set_file_time(h, 0, 0), kErrInvalidHandle);
}

// Times outside 1980 to 2107 give the nearest end of the range instead of wrapping in the seven
// year bits. The later time does not fit a 32-bit time_t.
TEST(DosStamps, ClampedToTheDosRange) {
  uint16_t date = 0, time = 0;
  dos_stamp_of(0, date, time);  // 1970
  EXPECT_EQ(date, (1 << 5) | 1);
  EXPECT_EQ(time, 0);
  dos_stamp_of(time_t(5'000'000'000), date, time);  // 2128
  EXPECT_EQ(date, (127 << 9) | (12 << 5) | 31);
  EXPECT_EQ(time, (23 << 11) | (59 << 5) | 29);
}

}  // namespace
}  // namespace velm::platform
