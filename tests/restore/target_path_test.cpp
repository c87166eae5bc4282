// Where a restored file goes, and the names from a volume that are never
// used: whatever a volume or an index says, the path stays a plain DOS
// path inside the place the file belongs.

#include "restore/target_path.hpp"

#include <gtest/gtest.h>

namespace velm::restore {
namespace {

struct TargetCase {
  const char* target;
  const char* directory;  // as archived
  const char* name;       // as archived
  const char* id;
  const char* expected;   // nullptr: refused
};

TEST(RestoreTarget, PlainPathsOnly) {
  const std::string long_directory = "C:\\" + [] {
    std::string s;
    for (int i = 0; i < 8; ++i) s += "ABCDEFGH\\";
    return s;
  }();
  const TargetCase cases[] = {
      {"", "C:\\DATA\\", "MEMO.TXT", "", "C:\\DATA\\MEMO.TXT"},
      {"", "C:\\", "MEMO", "", "C:\\MEMO"},
      {"D:\\NEW", "C:\\DATA\\", "MEMO.TXT", "", "D:\\NEW\\MEMO.TXT"},
      {"NEW\\", "C:\\..\\", "MEMO.TXT", "", "NEW\\MEMO.TXT"},  // the user's own target is used as given
      {"", "V:\\", "VLXFILIX.DAT", "ABC", "V:\\ABCFILIX.DAT"},
      {"", "C:\\..\\", "MEMO.TXT", "", nullptr},
      {"", "C:\\DATA\\.\\", "MEMO.TXT", "", nullptr},
      {"", "C:\\DATA\\..\\..\\", "MEMO.TXT", "", nullptr},
      {"", "C:\\CON\\", "MEMO.TXT", "", nullptr},
      {"", "C:\\LPT1.DIR\\", "MEMO.TXT", "", nullptr},
      {"", "\\DATA\\", "MEMO.TXT", "", nullptr},
      {"", "DATA\\", "MEMO.TXT", "", nullptr},
      {"", "C:DATA\\", "MEMO.TXT", "", nullptr},
      {"", "C:\\DATA", "MEMO.TXT", "", nullptr},
      {"", "C:\\DATA\\\\", "MEMO.TXT", "", nullptr},
      {"", "c:\\data\\", "MEMO.TXT", "", nullptr},
      {"", "C:\\DATA/../", "MEMO.TXT", "", nullptr},
      {"", "C:\\LONGNAMEDIR\\", "MEMO.TXT", "", nullptr},
      {"", long_directory.c_str(), "MEMO.TXT", "", nullptr},
      {"", "", "MEMO.TXT", "", nullptr},
      {"", "C:\\DATA\\", "NUL.TXT", "", nullptr},
      {"", "C:\\DATA\\", "CON", "", nullptr},
      {"", "C:\\DATA\\", "COM1", "", nullptr},
      {"", "C:\\DATA\\", "CLOCK$", "", nullptr},
      {"", "C:\\DATA\\", "..", "", nullptr},
      {"", "C:\\DATA\\", ".", "", nullptr},
      {"", "C:\\DATA\\", "", "", nullptr},
      {"", "C:\\DATA\\", "SUB\\MEMO", "", nullptr},
      {"", "C:\\DATA\\", "memo.txt", "", nullptr},
      {"", "C:\\DATA\\", "MEMO.", "", nullptr},
      {"", "C:\\DATA\\", "LONGERNAME.TXT", "", nullptr},
      {"D:\\NEW", "C:\\DATA\\", "AUX.DAT", "", nullptr},  // a user's target makes no bad name good
      {"", "V:\\", "VLX.DAT", "NUL", nullptr},                 // the ID rename makes a device
  };
  for (const TargetCase& c : cases) {
    const auto got = restore_target(c.target, c.directory, c.name, c.id);
    if (c.expected) {
      EXPECT_EQ(got.value_or("<refused>"), c.expected) << c.directory << c.name;
    } else {
      EXPECT_FALSE(got.has_value()) << c.directory << c.name << " gave " << *got;
    }
  }
}

TEST(RestoreTarget, WholePathKeepsTo127Characters) {
  const std::string target = "C:\\" + std::string(114, 'A');
  EXPECT_TRUE(restore_target(target, "", "MEMO.TXT").has_value());  // 3 + 114 + 1 + 8 = 126
  EXPECT_FALSE(restore_target(target + "AA", "", "MEMO.TXT").has_value());
}

}  // namespace
}  // namespace velm::restore
