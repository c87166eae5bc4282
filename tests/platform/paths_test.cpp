/*
 * Checks how DOS paths lead to host files and that they stay inside the drive's root. The tests
 * build a host tree, act on it through `dos`, and then look at the host again to see what was
 * really touched. Relative paths start from a current directory kept for each drive, so
 * change_directory must come before the calls that depend on it. Names found by a search are read
 * from the search area and put into the next path.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/dos.hpp"
#include "temp_drive.hpp"

namespace velm::platform {
namespace {

namespace fs = std::filesystem;
using Paths = testing::TempDrive;

TEST_F(Paths, FullPathsFromTheCurrentDirectory) {
  // The file serves only to create DATA and SUB, which change_directory needs.
  host_file("DATA/SUB/X");
  ASSERT_EQ(dos->change_directory("C:\\DATA\\SUB"), 0);
  struct Case {
    const char* path;
    const char* full;
  } cases[] = {
      {"memo.txt", "C:\\DATA\\SUB\\MEMO.TXT"},
      {"..\\memo.txt", "C:\\DATA\\MEMO.TXT"},
      {".\\A\\.\\B", "C:\\DATA\\SUB\\A\\B"},
      {"\\..\\..\\..\\ETC\\PASSWD", "C:\\ETC\\PASSWD"},
      {"..\\..\\..\\..", "C:\\"},
      {"C:", "C:\\DATA\\SUB"},
      {"c:/data/x", "C:\\DATA\\X"},
  };
  // full_path works on the text: most of these targets do not exist and it still succeeds. ".."
  // stops at the root, "C:" alone means that drive's current directory, and "/" separates like a
  // backslash.
  for (const auto& c : cases) {
    std::string full;
    EXPECT_EQ(dos->full_path(c.path, full), 0) << c.path;
    EXPECT_EQ(full, c.full) << c.path;
  }
}

TEST_F(Paths, CurrentDirectoryIsKeptPerDrive) {
  fs::create_directories(base / "d" / "WORK");
  dos->drives().set('D', DriveSpec{.kind = DriveKind::fixed, .root = base / "d"});
  host_file("DATA/X");
  ASSERT_EQ(dos->change_directory("DATA"), 0);
  ASSERT_EQ(dos->change_directory("D:\\WORK"), 0);
  std::string c, d;
  // This call counts drives from 1 for A:, with 0 for the current one, so 4 is D:. current_drive
  // counts from 0, so there C: is 2 and D: is 3.
  EXPECT_EQ(dos->get_current_directory(0, c), 0);
  EXPECT_EQ(c, "DATA");
  EXPECT_EQ(dos->get_current_directory(4, d), 0);
  EXPECT_EQ(d, "WORK");
  EXPECT_EQ(dos->current_drive(), 2) << "changing a directory does not change the drive";
  EXPECT_EQ(dos->change_directory("NOWHERE"), kErrPathNotFound);
  EXPECT_EQ(dos->change_directory("C:\\DATA\\X"), kErrPathNotFound) << "a file is no directory";

  dos->set_current_drive(25);
  EXPECT_EQ(dos->current_drive(), 2) << "no drive Z: the current drive stays";
  dos->set_current_drive(3);
  EXPECT_EQ(dos->current_drive(), 3);
  // In this numbering 26 is Z:, the same missing drive as 25 above.
  EXPECT_EQ(dos->get_current_directory(26, d), kErrInvalidDrive);
}

TEST_F(Paths, BadPathsGiveDosErrors) {
  Handle h = 0;
  std::string too_long = "C:\\";
  // Gives 3 + 8 * 9 = 75 characters, and 80 with "X.TXT" added.
  for (int i = 0; i < 8; ++i) too_long += "ABCDEFGH\\";
  fs::path host = root;
  for (int i = 0; i < 8; ++i) host /= "ABCDEFGH";
  // The deep directories really exist, so the refusal comes from the length and not from a missing
  // parent.
  fs::create_directories(host);
  struct Case {
    std::string path;
    uint16_t error;
  } cases[] = {
      {"Q:\\MEMO.TXT", kErrInvalidDrive},
      {"1:\\MEMO.TXT", kErrInvalidDrive},
      {"C:\\NO\\MEMO.TXT", kErrPathNotFound},
      {"C:\\MY FILE.TXT", kErrPathNotFound},
      {"C:\\A+B", kErrPathNotFound},
      {"C:\\*.TXT", kErrPathNotFound},
      {"C:\\A\\\\B", kErrPathNotFound},
      {"", kErrPathNotFound},
      {std::string(200, 'A'), kErrPathNotFound},
      {too_long + "X.TXT", kErrPathNotFound},
      {"C:\\MEMO.TXT\\", kErrPathNotFound},
  };
  for (const auto& c : cases) {
    // Create is used because a wrongly accepted path would leave a file behind, which the walk at
    // the end would count.
    EXPECT_EQ(dos->create(c.path, 0, h), c.error) << c.path;
    EXPECT_EQ(dos->last_error(), c.error);
  }
  // The directory exists, which alone would give "access denied"; "path not found" shows that the
  // length is checked first.
  EXPECT_EQ(dos->make_directory(too_long.substr(0, too_long.size() - 1)), kErrPathNotFound);
  std::error_code ec;
  int files = 0;
  for (auto it = fs::recursive_directory_iterator(base, ec); it != fs::recursive_directory_iterator(); ++it) {
    files += it->is_regular_file();
  }
  EXPECT_EQ(files, 0) << "no bad path made a host file";
}

TEST_F(Paths, NoDosPathLeavesTheDriveRoot) {
  fs::create_directories(base / "outside");
  std::ofstream(base / "outside" / "SECRET.TXT") << "secret";
  fs::create_directory_symlink(base / "outside", root / "OUT");
  fs::create_symlink(base / "outside" / "SECRET.TXT", root / "LINK.TXT");
  // The target does not exist yet, so a create that followed this link would make a file outside
  // the drive.
  fs::create_symlink(base / "outside" / "NEW.TXT", root / "DANGLE.TXT");
  fs::create_directories(root / "IN");
  fs::create_directory_symlink(root / "IN", root / "INLINK");

  Handle h = 0;
  // The ".." is dropped at the root, which leaves C:\OUTSIDE, and the drive has no such directory.
  EXPECT_EQ(dos->open("C:\\..\\OUTSIDE\\SECRET.TXT", Access::read, h), kErrPathNotFound);
  // An outward link used as a directory gives "path not found"; as the last part of the path it
  // gives "access denied".
  EXPECT_EQ(dos->open("C:\\OUT\\SECRET.TXT", Access::read, h), kErrPathNotFound);
  EXPECT_EQ(dos->open("C:\\LINK.TXT", Access::read, h), kErrAccessDenied);
  EXPECT_EQ(dos->create("C:\\OUT\\NEW.TXT", 0, h), kErrPathNotFound);
  EXPECT_EQ(dos->create("C:\\DANGLE.TXT", 0, h), kErrAccessDenied);
  EXPECT_EQ(dos->remove("C:\\LINK.TXT"), kErrAccessDenied);
  EXPECT_EQ(dos->change_directory("C:\\OUT"), kErrPathNotFound);
  // Both creates above aimed at this one file, through the directory link and through the dangling
  // one.
  EXPECT_FALSE(fs::exists(base / "outside" / "NEW.TXT"));
  EXPECT_TRUE(fs::exists(base / "outside" / "SECRET.TXT"));

  SearchArea area{};
  // Hidden and system entries are asked for too, so a link missing from the list was left out and
  // not merely filtered by attribute.
  ASSERT_EQ(dos->find_first("C:\\*.*", kAttrDirectory | kAttrHidden | kAttrSystem, area), 0);
  std::vector<std::string> seen;
  // find_first has already put the first match in the area, so it is taken before find_next
  // replaces it.
  do seen.push_back(reinterpret_cast<char*>(area + 30));
  while (dos->find_next(area) == 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"IN", "INLINK"})) << "links out of the drive are not listed";

  ASSERT_EQ(write_file("C:\\INLINK\\OK.TXT", "ok"), 0) << "a link inside the drive is followed";
  EXPECT_TRUE(fs::exists(root / "IN" / "OK.TXT"));
}

TEST_F(Paths, LongHostNamesAreReachedThroughTheirAliases) {
  host_file("My Documents/annual report.final.txt", "report");
  host_file("memo.txt", "memo");
  SearchArea area{};
  // Directories are found only when their attribute is asked for. The alias drops the blank, so
  // "My Documents" begins with "MYD".
  ASSERT_EQ(dos->find_first("C:\\MY*.*", kAttrDirectory, area), 0);
  // Copied into a string because the next search writes over the same area.
  std::string dir = reinterpret_cast<char*>(area + 30);
  EXPECT_EQ(dir.substr(0, 3), "MYD");
  ASSERT_EQ(dos->find_first(("C:\\" + dir + "\\*.TXT").c_str(), 0, area), 0);
  std::string file = reinterpret_cast<char*>(area + 30);
  EXPECT_EQ(read_file("C:\\" + dir + "\\" + file), "report");
  EXPECT_EQ(read_file("c:\\MEMO.TXT"), "memo");

  // New files take the upper-case spelling on the host.
  ASSERT_EQ(write_file("C:\\" + dir + "\\new.doc", "x"), 0);
  EXPECT_TRUE(fs::exists(root / "My Documents" / "NEW.DOC"));
  std::filesystem::path host;
  // The aliases are turned back into the host's own spelling, in the directory as well as in the
  // file name.
  ASSERT_EQ(dos->host_path("C:\\" + dir + "\\" + file, host), 0);
  EXPECT_EQ(host, root / "My Documents" / "annual report.final.txt");
}

TEST_F(Paths, HostilePathsStayInsideTheDrive) {
  using namespace std::string_literals;
  fs::create_directories(root / "SUB");
  ASSERT_EQ(dos->change_directory("C:\\SUB"), 0);
  // The `s` suffix keeps the zero byte inside "A\0B"; as a plain literal the string would end
  // after "A".
  const std::string paths[] = {
      "..\\..\\..\\ESCAPE.TXT", "C:..\\..\\ESCAPE.TXT", "/../../ESCAPE.TXT", "C:\\.\\..\\.\\..\\ESCAPE.TXT",
      "A\0B"s, "C:\\SUB\\..\\..\\..\\..\\ESCAPE.TXT", ":", "C", "\\\\SERVER\\SHARE", "C:\\CON\\X",
      std::string(127, '\\'), "C:\\" + std::string(120, 'A'),
  };
  for (const auto& path : paths) {
    // Refused or not, no call may reach outside the drive.
    Handle h = 0;
    // A path may be accepted if ".." stops at the root, as ESCAPE.TXT then lands inside the drive.
    // Its handle is closed before the same path is tried with the other calls.
    if (dos->create(path, 0, h) == 0) {
      EXPECT_EQ(dos->close(h), 0);
    }
    (void)dos->make_directory(path);
    (void)dos->remove(path);
    uint8_t a = 0;
    (void)dos->get_attributes(path, a);
    SearchArea area{};
    (void)dos->find_first(path, 0x37, area);
  }
  std::error_code ec;
  // Walks all of `base`, not just the drive, so an entry made beside the root would show up.
  for (auto it = fs::recursive_directory_iterator(base, ec); it != fs::recursive_directory_iterator(); ++it) {
    EXPECT_TRUE(it->path().native().starts_with(root.native())) << it->path();
  }
}

TEST_F(Paths, DirectoriesAreMadeAndRemoved) {
  EXPECT_EQ(dos->make_directory("C:\\NEW"), 0);
  EXPECT_TRUE(fs::is_directory(root / "NEW"));
  EXPECT_EQ(dos->make_directory("C:\\NEW"), kErrAccessDenied);
  EXPECT_EQ(dos->make_directory("C:\\NO\\NEW"), kErrPathNotFound);
  ASSERT_EQ(write_file("C:\\NEW\\F", "x"), 0);
  EXPECT_EQ(dos->remove_directory("C:\\NEW"), kErrAccessDenied) << "not empty";
  ASSERT_EQ(dos->change_directory("C:\\NEW"), 0);
  // The relative name reaches F through the current directory. NEW is now empty, so being current
  // is the only reason left to refuse its removal.
  EXPECT_EQ(dos->remove("F"), 0);
  EXPECT_EQ(dos->remove_directory("C:\\NEW"), kErrCurrentDirectory);
  // Stepping out to the parent releases the directory, and the same call then succeeds.
  ASSERT_EQ(dos->change_directory(".."), 0);
  EXPECT_EQ(dos->remove_directory("C:\\NEW"), 0);
  EXPECT_EQ(dos->remove_directory("C:\\NEW"), kErrPathNotFound);
  EXPECT_EQ(dos->remove_directory("C:\\"), kErrAccessDenied);
}

}  // namespace
}  // namespace velm::platform
