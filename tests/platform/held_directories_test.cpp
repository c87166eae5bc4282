// Directories the drive holds open and the listings it keeps: they follow
// the program's own changes without reading the host again, and never lead
// anywhere a fresh walk from the root would not.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host_snapshot.hpp"
#include "platform/dos.hpp"
#include "platform/names.hpp"
#include "temp_drive.hpp"

namespace velm::platform {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class HeldDirectories : public testing::TempDrive {
 protected:
  void SetUp() override {
    TempDrive::SetUp();
    dos->drives().set('C', DriveSpec{.kind = DriveKind::fixed, .root = root});
  }

  // The DOS names of a directory, as `d` lists them.
  static Names listed(Dos& d, const std::string& pattern) {
    Names out;
    SearchArea area{};
    for (uint16_t e = d.find_first(pattern, kAttrDirectory, area); e == 0; e = d.find_next(area)) {
      out.emplace_back(reinterpret_cast<const char*>(area + 30));
    }
    return out;
  }
  // What a fresh mount of the same tree lists there.
  Names listed_afresh(const std::string& pattern) {
    DriveTable table;
    table.set('C', DriveSpec{.kind = DriveKind::fixed, .root = root});
    Dos fresh(std::move(table));
    return listed(fresh, pattern);
  }
};

TEST_F(HeldDirectories, TheProgramsOwnChangesAreFollowedWithoutReadingTheDirectory) {
  host_file("WORK/Quarterly report.txt", "long");
  host_file("WORK/mixed.Doc", "mixed");
  ASSERT_EQ(dos->make_directory("C:\\WORK\\SUB"), 0);
  const Names before = listed(*dos, "C:\\WORK\\*.*");
  ASSERT_EQ(listed(*dos, "C:\\WORK\\SUB\\*.*"), (Names{".", ".."}));
  // Read again here where the host's own changes were too recent to trust
  // the directory's times; followed from now on.
  ASSERT_EQ(write_file("C:\\WORK\\FIRST.TXT", "1"), 0);
  ASSERT_EQ(write_file("C:\\WORK\\SUB\\S.TXT", "s"), 0);
  const uint64_t reads = dos->directory_reads();
  for (int i = 0; i < 30; ++i) ASSERT_EQ(write_file("C:\\WORK\\F" + std::to_string(i) + ".TXT", "x"), 0);
  ASSERT_EQ(dos->rename("C:\\WORK\\F1.TXT", "C:\\WORK\\SUB\\MOVED.TXT"), 0);
  ASSERT_EQ(dos->replace("C:\\WORK\\F2.TXT", "C:\\WORK\\F3.TXT"), 0);
  ASSERT_EQ(dos->remove("C:\\WORK\\F4.TXT"), 0);
  ASSERT_EQ(dos->make_directory_named("C:\\WORK\\" + alias_for("Long dir"), "Long dir"), 0);
  const std::string given = "C:\\WORK\\" + alias_for("Given name.txt");
  ASSERT_EQ(write_file(given, "g"), 0);
  ASSERT_EQ(dos->give_host_name(given, "Given name.txt"), 0);
  ASSERT_EQ(dos->make_directory("C:\\WORK\\GONE"), 0);
  ASSERT_EQ(dos->remove_directory("C:\\WORK\\GONE"), 0);
  EXPECT_EQ(dos->directory_reads(), reads) << "every change was followed in place";

  const Names now = listed(*dos, "C:\\WORK\\*.*");
  EXPECT_EQ(now, listed_afresh("C:\\WORK\\*.*"));
  EXPECT_EQ(listed(*dos, "C:\\WORK\\SUB\\*.*"), (Names{".", "..", "MOVED.TXT", "S.TXT"}));
  for (const auto& name : before) {
    EXPECT_TRUE(std::find(now.begin(), now.end(), name) != now.end() || name == "F1.TXT") << name;
  }
}

TEST_F(HeldDirectories, ADirectoryRenamedThroughTheProgramIsFoundUnderItsNewNameOnly) {
  host_file("OLD/DEEP/F.TXT", "f");
  EXPECT_EQ(read_file("C:\\OLD\\DEEP\\F.TXT"), "f");  // OLD and DEEP held now
  ASSERT_EQ(dos->rename("C:\\OLD", "C:\\NEW"), 0);
  EXPECT_EQ(read_file("C:\\NEW\\DEEP\\F.TXT"), "f");
  Handle h = 0;
  EXPECT_EQ(dos->open("C:\\OLD\\DEEP\\F.TXT", Access::read, h), kErrPathNotFound);
  EXPECT_EQ(dos->create("C:\\OLD\\DEEP\\G.TXT", 0, h), kErrPathNotFound);
  ASSERT_EQ(dos->remove("C:\\NEW\\DEEP\\F.TXT"), 0);
  ASSERT_EQ(dos->remove_directory("C:\\NEW\\DEEP"), 0);
  ASSERT_EQ(dos->make_directory("C:\\NEW\\DEEP"), 0);
  ASSERT_EQ(write_file("C:\\NEW\\DEEP\\H.TXT", "h"), 0);
  EXPECT_TRUE(fs::exists(root / "NEW" / "DEEP" / "H.TXT"));
}

// Another process moves a held directory out of the drive, or puts a link
// or another directory in its place: nothing is made or found out there.
TEST_F(HeldDirectories, ADirectoryMovedAwayBehindTheProgramIsNotFollowed) {
  const fs::path outside = base / "outside";
  fs::create_directories(outside);
  struct Case {
    const char* what;
    void (*swap)(const fs::path& root, const fs::path& outside);
  } cases[] = {
      {"moved out", [](const fs::path& r, const fs::path& o) { fs::rename(r / "A", o / "A"); }},
      {"moved out, a link left",
       [](const fs::path& r, const fs::path& o) {
         fs::rename(r / "A", o / "A");
         fs::create_directory_symlink(o / "A", r / "A");
       }},
      {"moved out, another made",
       [](const fs::path& r, const fs::path& o) {
         fs::rename(r / "A", o / "A");
         fs::create_directories(r / "A" / "B");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root / "A");
    fs::remove_all(outside / "A");
    host_file("A/B/OLD.TXT", "old");
    EXPECT_EQ(read_file("C:\\A\\B\\OLD.TXT"), "old");  // A and B held now
    c.swap(root, outside);
    const auto before = testing::snapshot(outside);
    Handle h = 0;
    if (dos->create("C:\\A\\B\\NEW.TXT", 0, h) == 0) {
      ASSERT_EQ(dos->close(h), 0);
    }
    EXPECT_NE(read_file("C:\\A\\B\\OLD.TXT"), "old");
    (void)dos->remove("C:\\A\\B\\OLD.TXT");
    EXPECT_EQ(testing::snapshot(outside), before);
  }
}

}  // namespace
}  // namespace velm::platform
