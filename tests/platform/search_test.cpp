/*
 * Checks DOS-style file searches against a small tree on the C: drive of a temporary host
 * directory. A search starts with find_first, which fills a SearchArea, and goes on with find_next
 * on that same area until an error code ends it. The tests read results straight from the area's
 * bytes, so they pin both which names match and where the fields lie. They also cover how a search
 * ends, how a copied area resumes one, and what happens when files come and go midway.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos.hpp"
#include "temp_drive.hpp"

namespace velm::platform {
namespace {

namespace fs = std::filesystem;

class Search : public testing::TempDrive {
 protected:
  void SetUp() override {
    TempDrive::SetUp();
    host_file("SUB/B.TXT", "bb");
    host_file("SUB/A.TXT", "a");
    host_file("SUB/C.DOC", "ccc");
    host_file("SUB/NOEXT");
    host_file("SUB/HIDDEN.TXT");
    host_file("SUB/SYSTEM.TXT");
    host_file("SUB/INNER/X.TXT", "x");
    ASSERT_EQ(dos->set_attributes("C:\\SUB\\HIDDEN.TXT", kAttrHidden), 0);
    ASSERT_EQ(dos->set_attributes("C:\\SUB\\SYSTEM.TXT", kAttrSystem), 0);
  }

  // The matched name starts at byte 30 of the area and is read up to its terminating zero.
  static std::string name(const SearchArea& area) { return reinterpret_cast<const char*>(area + 30); }

  // Runs one search to its end and collects the names in the order found. Any nonzero code stops
  // the loop, so a bad path gives the same empty list as a pattern without matches; error codes
  // are checked on find_first directly.
  std::vector<std::string> all(const char* pattern, uint8_t attributes) {
    std::vector<std::string> out;
    SearchArea area{};
    for (uint16_t e = dos->find_first(pattern, attributes, area); e == 0; e = dos->find_next(area)) {
      out.push_back(name(area));
    }
    return out;
  }
  using Names = std::vector<std::string>;
};

TEST_F(Search, AttributesSelectWhatIsFound) {
  EXPECT_EQ(all("C:\\SUB\\*.*", 0), (Names{"A.TXT", "B.TXT", "C.DOC", "NOEXT"}));
  EXPECT_EQ(all("C:\\SUB\\*.*", kAttrHidden), (Names{"A.TXT", "B.TXT", "C.DOC", "HIDDEN.TXT", "NOEXT"}));
  // Of these three bits only the system one adds a name. Ordinary files carry the archive
  // attribute themselves, yet a search with attributes 0 finds them too.
  EXPECT_EQ(all("C:\\SUB\\*.*", kAttrSystem | kAttrReadOnly | kAttrArchive),
            (Names{"A.TXT", "B.TXT", "C.DOC", "NOEXT", "SYSTEM.TXT"}));
  EXPECT_EQ(all("C:\\SUB\\*.*", kAttrDirectory),
            (Names{".", "..", "A.TXT", "B.TXT", "C.DOC", "INNER", "NOEXT"}));
  EXPECT_EQ(all("C:\\*.*", kAttrDirectory), (Names{"SUB"})) << "the root has no . and ..";
  EXPECT_EQ(all("C:\\SUB\\*.TXT", 0x27), (Names{"A.TXT", "B.TXT", "HIDDEN.TXT", "SYSTEM.TXT"}));
  // Without a dot the pattern matches only names that have no extension, unlike *.* which matches
  // both kinds.
  EXPECT_EQ(all("C:\\SUB\\*", 0), (Names{"NOEXT"}));
  EXPECT_EQ(all("C:\\SUB\\?.*", 0), (Names{"A.TXT", "B.TXT", "C.DOC"}));
  EXPECT_EQ(all("C:\\SUB\\*.*", kAttrVolume), Names{}) << "no drive carries a volume label";
}

TEST_F(Search, EntryFieldsSitWhereDosPutsThem) {
  SearchArea area{};
  ASSERT_EQ(dos->find_first("C:\\SUB\\C.DOC", 0, area), 0);
  EXPECT_EQ(area[21], kAttrArchive);
  // The size is a little-endian 32-bit value in bytes 26 to 29; C.DOC holds "ccc", hence 3.
  EXPECT_EQ(area[26] | area[27] << 8 | area[28] << 16 | area[29] << 24, 3);
  EXPECT_EQ(name(area), "C.DOC");
  Handle h = 0;
  uint16_t date = 0, time = 0;
  ASSERT_EQ(dos->open("C:\\SUB\\C.DOC", Access::read, h), 0);
  ASSERT_EQ(dos->get_file_time(h, date, time), 0);
  EXPECT_EQ(dos->close(h), 0);
  // Time and date are little-endian words at 22 and 24, and must agree with what an open handle
  // reports for the same file.
  EXPECT_EQ(area[22] | area[23] << 8, time);
  EXPECT_EQ(area[24] | area[25] << 8, date);
  ASSERT_EQ(dos->find_first("C:\\SUB\\INNER", kAttrDirectory, area), 0);
  EXPECT_EQ(area[21], kAttrDirectory);
}

TEST_F(Search, EndsAndMissesGiveDosErrors) {
  SearchArea area{};
  EXPECT_EQ(dos->find_first("C:\\SUB\\*.XYZ", 0, area), kErrNoMoreFiles);
  EXPECT_EQ(dos->find_first("C:\\NOPE\\*.*", 0, area), kErrPathNotFound);
  EXPECT_EQ(dos->find_first("Q:\\*.*", 0, area), kErrInvalidDrive);
  EXPECT_EQ(dos->find_first("C:\\SUB\\", kAttrDirectory, area), kErrNoMoreFiles) << "an empty name";
  ASSERT_EQ(dos->find_first("C:\\SUB\\A.TXT", 0, area), 0);
  EXPECT_EQ(dos->find_next(area), kErrNoMoreFiles);
  // Asking again after the end repeats the error instead of starting over.
  EXPECT_EQ(dos->find_next(area), kErrNoMoreFiles);
  SearchArea unused{};
  // The text has 31 characters, so with its terminating zero it fills exactly the first 32 bytes.
  // An area that no find_first has filled must end the search at once.
  std::memcpy(unused, "drbuffer is unused at this time", 32);
  EXPECT_EQ(dos->find_next(unused), kErrNoMoreFiles);
}

TEST_F(Search, SavedAreaResumesAfterANestedSearch) {
  SearchArea area{};
  ASSERT_EQ(dos->find_first("C:\\SUB\\*.*", kAttrDirectory, area), 0);
  Names outer{name(area)};
  while (dos->find_next(area) == 0) {
    outer.push_back(name(area));
    if (name(area) != "INNER") continue;
    SearchArea saved;
    std::memcpy(saved, area, sizeof saved);
    EXPECT_EQ(all("C:\\SUB\\INNER\\*.*", 0), (Names{"X.TXT"}));
    // Overwrites the outer search's state, which is why the copy was taken first; without the copy
    // back, the loop would go on listing the root.
    ASSERT_EQ(dos->find_first("C:\\*.*", kAttrDirectory, area), 0);  // the same area, reused
    std::memcpy(area, saved, sizeof area);
  }
  EXPECT_EQ(outer, (Names{".", "..", "A.TXT", "B.TXT", "C.DOC", "INNER", "NOEXT"}));
}

TEST_F(Search, FilesRemovedDuringASearchDoNotDisturbIt) {
  SearchArea area{};
  ASSERT_EQ(dos->find_first("C:\\SUB\\*.*", 0, area), 0);
  Names seen{name(area)};
  ASSERT_EQ(dos->remove("C:\\SUB\\A.TXT"), 0);
  ASSERT_EQ(write_file("C:\\SUB\\ZZ.TXT", ""), 0);
  while (dos->find_next(area) == 0) seen.push_back(name(area));
  // A.TXT was reported before its removal, and losing it must not make the search skip B.TXT.
  // ZZ.TXT sorts after the current position, so it still turns up.
  EXPECT_EQ(seen, (Names{"A.TXT", "B.TXT", "C.DOC", "NOEXT", "ZZ.TXT"}));
}

}  // namespace
}  // namespace velm::platform
