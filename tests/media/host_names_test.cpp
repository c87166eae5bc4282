// Host names in the extra strings of the arc header and the file index
// record: their bytes, how they are written, and what a record written by
// anyone may hold and still be used.

#include "media/host_names.hpp"

#include <gtest/gtest.h>

#include "media/arc_records.hpp"
#include "store/file_index.hpp"
#include "store/index_strings.hpp"
#include "support/bytes.hpp"

namespace velm::media {
namespace {

using testing::hex;

// A long name in a long-named directory under C:\DATA, which keeps its DOS
// form and so stands as an empty entry before the '/'.
const std::string kDirectory = "C:\\DATA\\LONG~X7Q\\";
const std::string kName = "QUAR~K3P.PDF";
// One entry stands for each directory below the root: DATA and LONG~X7Q give two, the first of
// them empty. decode_host_names refuses filled names whose count differs from the DOS path, so a
// change to kDirectory needs one here too.
const HostNames kNames{"Quarterly Report 2026.pdf", {"", "Long Directory"}};
// Each string ends in a zero byte, which makes 25 + 1 and 15 + 1 bytes. Both kinds of record end
// with these same two strings, so one constant serves both golden tests.
const std::string kExtrasHex =
    "517561727465726c79205265706f727420323032362e70646600"  // Quarterly Report 2026.pdf
    "2f4c6f6e67204469726563746f727900";                     // /Long Directory

// What is not set here, such as the description and the run of X bytes, still shows in the golden
// bytes and is pinned by them too.
ArcHeader header_with(const Extras& extras) {
  ArcHeader h;
  store::set_fixed_text(h.filename, kName);
  h.fdate = 0x5B8D;
  h.ftime = 0x53C0;
  h.fsize = 0x1234;
  h.fattr = 0x20;
  h.arcdate = 0x5B8E;
  h.arctime = 0x6000;
  h.ctype = '2';
  h.directory = kDirectory;
  h.extra1 = extras.extra1;
  h.extra2 = extras.extra2;
  return h;
}

// The leading 7d00 is 125 in little-endian order and leaves out its own two bytes: 64 fixed bytes,
// 57 of text and 4 terminators. The 68 in the sum counts the terminators with the fixed part.
TEST(HostNames, ArcHeaderGoldenBytesWithFilledExtras) {
  const Extras extras = encode_host_names(kNames);
  const auto bytes = encode(header_with(extras));
  // 68 + 17 (directory) + 0 (description) + 25 + 15.
  const std::string expected = std::string("7d00") + "4153544152547177" + "515541527e4b33502e50444600" +
                               "00" + "00000000" + "8d5b" + "c053" + "34120000" + "2000" + "8e5b" + "0060" +
                               "0000" + "32" + "20" + "5858585858585858585858585858585858585858" +
                               "433a5c444154415c4c4f4e477e5837515c00" + "00" + kExtrasHex;
  EXPECT_EQ(hex(bytes), expected);
  const auto decoded = decode_arc_header(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->extra1, "Quarterly Report 2026.pdf");
  EXPECT_EQ(decoded->extra2, "/Long Directory");
  // The directory is needed to read the names back: extra2 splits at '/' into an empty name and
  // "Long Directory", and that count of two must match the components of kDirectory.
  EXPECT_EQ(decode_host_names(decoded->extra1, decoded->extra2, decoded->directory).names, kNames);
}

TEST(HostNames, FileIndexGoldenBytesWithFilledExtras) {
  store::FILEINDX r;
  r.disknbr = 1;
  r.ldisknbr = 1;
  r.offset = 0x100;
  store::set_fixed_text(r.filename, kName);
  r.fdate = 0x5B8D;
  r.ftime = 0x53C0;
  r.fsize = 0x1234;
  // Four different bytes make the byte order visible: they must come out as efbeadde.
  r.checksum = 0xDEADBEEF;
  r.fattr = 0x20;
  r.csize = 0x400;
  r.arcdate = 0x5B8E;
  r.arctime = 0x6000;
  r.ctype = '2';
  r.directory = kDirectory;
  const Extras extras = encode_host_names(kNames);
  r.extra1 = extras.extra1;
  r.extra2 = extras.extra2;
  // 76 + 17 + 0 + 25 + 15 = 133.
  const std::string expected = std::string("8500") + "0100" + "0100" + "00010000" +
                               "515541527e4b33502e50444600" + "20" + "8d5b" + "c053" + "34120000" +
                               "efbeadde" + "2000" + "00040000" + "8e5b" + "0060" + "0000" + "32" + "20" +
                               "00000000" + "00000000" + "58585858585858585858585858585858" +
                               "433a5c444154415c4c4f4e477e5837515c00" + "00" + kExtrasHex;
  const auto bytes = store::encode(r);
  EXPECT_EQ(hex(bytes), expected);
  // The decoder is handed a bare pointer without a size, so the buffer must hold a whole record.
  EXPECT_EQ(store::decode_file_index(bytes.data()), r);
}

TEST(HostNames, WrittenOnlyWhereANameIsNotItsDosForm) {
  struct Case {
    HostNames names;
    Extras extras;
  };
  // Directory names that are all empty give an empty extra2, not a lone '/'. Once one name is
  // filled, the empty ones keep their place, as between the two slashes of home//Long Directory.
  const Case cases[] = {
      {{"ReadMe.md", {"", ""}}, {"ReadMe.md", ""}},
      {{"ReadMe.md", {}}, {"ReadMe.md", ""}},
      {{"A.TXT", {"home", "", "Long Directory"}}, {"A.TXT", "home//Long Directory"}},
      {{"Ünïcødé.txt", {"Straße"}}, {"Ünïcødé.txt", "Straße"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_host_names(c.names), c.extras) << c.names.file;
    std::string dos_directory = "C:\\";
    for (std::size_t i = 0; i < c.names.directories.size(); ++i) dos_directory += "D\\";
    // The round trip is not exact when all directory names are empty: two empty names are written
    // as an empty extra2 and come back as an empty list.
    const HostNames expected{c.names.file,
                             c.extras.extra2.empty() ? std::vector<std::string>{} : c.names.directories};
    EXPECT_EQ(decode_host_names(c.extras.extra1, c.extras.extra2, dos_directory).names, expected)
        << c.names.file;
  }
}

TEST(HostNames, CraftedExtrasAreRefused) {
  struct Case {
    const char* what;
    std::string extra1;
    std::string extra2;
    std::string directory;
    const char* refused;  // nullptr: taken
  };
  // A name of 255 characters is taken and one of 256 refused. C0 AF is an overlong form of '/',
  // and must fail as bad UTF-8. The b after it is a literal of its own, because the hex escape
  // would otherwise take it as another digit.
  const Case cases[] = {
      {"no extras", "", "", "C:\\A\\", nullptr},
      {"plain", "Notes 2026.txt", "dir one", "C:\\DIRONE~1\\", nullptr},
      {"slash in the name", "../etc/passwd", "", "C:\\A\\", "holds '/'"},
      {"dot dot", "..", "", "C:\\A\\", "a dot name"},
      {"dot", ".", "", "C:\\A\\", "a dot name"},
      {"dot dot directory", "a", "..", "C:\\A\\", "a dot name"},
      {"over-long", std::string(256, 'n'), "", "C:\\A\\", "too long"},
      {"longest", std::string(255, 'n'), "", "C:\\A\\", nullptr},
      {"invalid UTF-8", "caf\xE9.txt", "", "C:\\A\\", "not UTF-8"},
      {"overlong UTF-8 slash",
       "a\xC0\xAF"
       "b",
       "", "C:\\A\\", "not UTF-8"},
      {"surrogate", "\xED\xA0\x80", "", "C:\\A\\", "not UTF-8"},
      {"cut UTF-8", "ab\xE2\x82", "", "C:\\A\\", "not UTF-8"},
      {"control byte", "bell\x07", "", "C:\\A\\", "holds a control byte"},
      {"newline", "two\nlines", "", "C:\\A\\", "holds a control byte"},
      {"too many components", "a", "x/y/z", "C:\\A\\B\\", "directory names do not match"},
      {"too few components", "a", "x", "C:\\A\\B\\", "directory names do not match"},
      {"components at the root", "a", "x", "C:\\", "directory names do not match"},
      {"directory entries only", "", "/Sub Dir", "C:\\A\\SUBDIR~1\\", nullptr},
  };
  for (const Case& c : cases) {
    const ReadHostNames read = decode_host_names(c.extra1, c.extra2, c.directory);
    // A refusal shows twice, as absent names and as a reason compared by its text. For a taken
    // case only the absence of a reason is checked.
    if (c.refused) {
      EXPECT_FALSE(read.names) << c.what;
      EXPECT_STREQ(read.refused, c.refused) << c.what;
    } else {
      EXPECT_EQ(read.refused, nullptr) << c.what;
    }
  }
}

TEST(HostNames, ScreenShowsCodePageCharactersAndQuestionMarks) {
  // Ü, ï and é have a byte in the code page, while ø has none and becomes '?'. The literal is
  // split because \x8B would take the following c as a hex digit.
  EXPECT_EQ(screen_name("Ünïcødé.txt", 80),
            "\x9An\x8B"
            "c?d\x82.txt");
  EXPECT_EQ(screen_name("caf\xE9\x01", 80), "caf??");
  // The limit counts places on the screen, not bytes: € is three bytes in UTF-8 but uses one of
  // the two places.
  EXPECT_EQ(screen_name("€uro", 2), "?u");
}

}  // namespace
}  // namespace velm::media
