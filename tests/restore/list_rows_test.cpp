// Rows of the archived-file list: the five layouts in golden text, the
// ratio rule, a group that is gone, fields cut to their columns, host
// paths cut at the left, and records whose bytes end early.

#include "restore/list_rows.hpp"

#include <gtest/gtest.h>

#include "frame/utilities.hpp"
#include "store/file_index.hpp"
#include "store/index_strings.hpp"

namespace velm::restore {
namespace {

// Encodes file index records, formats them as list rows and compares the text, whole or by column
// position. The tests start from the one record made here and change only the fields they are
// about. row carries a record through the same encoded bytes the formatter reads, and padded fills
// the expected text with blanks to the row's width. A change to a column's place or width
// therefore shows both in the golden rows and in the substr positions.
store::FILEINDX sample() {
  store::FILEINDX r;
  r.disknbr = 3;
  r.ldisknbr = 4;
  r.offset = 123456;
  store::set_fixed_text(r.filename, "REPORT.DOC");
  r.fdate = make_dos_date(1992, 8, 7);
  r.ftime = make_dos_time(13, 4, 0);
  r.fsize = 20000;
  r.csize = 5000;
  r.arcdate = make_dos_date(2026, 12, 13);
  r.arctime = make_dos_time(9, 30, 0);
  r.expdt = make_dos_date(2027, 1, 2);
  r.groupid = 7;
  r.directory = "C:\\DATA\\";
  r.description = "Quarterly figures";
  return r;
}

std::string row(const store::FILEINDX& r, int layout, const GroupLookup& group = {}) {
  const auto bytes = store::encode(r);
  return format_list_row(bytes.data(), bytes.size(), layout, group);
}

std::string padded(std::string text) {
  text.resize(kRowWidth, ' ');
  return text;
}

TEST(ListRows, LayoutsInGoldenText) {
  const std::string letters = "LETTERS";
  // Answers a pointer to the name, or null for an unknown id; letters must outlive the lookup,
  // which refers to it.
  const GroupLookup group = [&](int32_t id) { return id == 7 ? &letters : nullptr; };
  const store::FILEINDX r = sample();
  EXPECT_EQ(row(r, 1), padded("REPORT.DOC      7AUG92    1:04p    20000      C:\\DATA\\"));
  EXPECT_EQ(row(r, 2), padded("REPORT.DOC     13DEC26    9:30a    5000      20000      75%    3"));
  EXPECT_EQ(row(r, 3), padded("REPORT.DOC     Quarterly figures"));
  EXPECT_EQ(row(r, 4, group),
            padded("REPORT.DOC    LETTERS            2JAN27                3   4    123456"));
  EXPECT_EQ(row(r, 4), padded("REPORT.DOC                       2JAN27                3   4    123456"))
      << "a group the table lacks leaves its column blank";
}

// The fifth layout: the host path and name in the screen's characters,
// its start given up for its end when it is longer than the row.
TEST(ListRows, HostLayoutShowsTheHostPathCutAtTheLeft) {
  store::FILEINDX r = sample();
  EXPECT_EQ(row(r, kHostLayout), padded("C:\\DATA\\REPORT.DOC")) << "no host names: the DOS ones";
  r.directory = "C:\\DATA\\COR~7PND\\";
  store::set_fixed_text(r.filename, "QUA~K3P.PDF");
  r.extra1 =
      "Quarterly \xC3\x9C"
      "bersicht.pdf";
  r.extra2 = "/coreutils";
  EXPECT_EQ(row(r, kHostLayout), padded("C:\\DATA\\coreutils\\Quarterly \x9A"
                                        "bersicht.pdf"));
  // The whole path is now 8 + 60 + 24 = 92 characters. The row shows 70 and a closing blank: three
  // dots and the last 67, which are 43 of the d's and the 24 of the backslash and file name.
  r.extra2 = "/" + std::string(60, 'd');
  const std::string shown = row(r, kHostLayout);
  EXPECT_EQ(shown.size(), kRowWidth);
  EXPECT_EQ(shown, "..." + std::string(43, 'd') +
                       "\\Quarterly \x9A"
                       "bersicht.pdf ");
  r.extra2 = "/../..";  // refused: the DOS names stand
  EXPECT_EQ(row(r, kHostLayout), padded("C:\\DATA\\COR~7PND\\QUA~K3P.PDF"));
}

TEST(ListRows, RatioRule) {
  struct Case {
    uint32_t csize, fsize;
    int64_t shown;
  };
  // A smaller archive shows the share saved, rounded down: (3 - 1) * 100 / 3 gives 66. A larger
  // one shows its size as a percentage of the file, so 105 for 100 gives 105, while equal sizes
  // give 0. An empty file gives 0 instead of a division by zero. The last case needs 64-bit
  // arithmetic.
  for (const Case& c : {Case{5, 0, 0}, Case{0, 0, 0}, Case{105, 100, 105}, Case{100, 100, 0}, Case{1, 3, 66},
                        Case{0xFFFFFFFF, 1, 100 + 429496729400LL}})
    EXPECT_EQ(list_ratio(c.csize, c.fsize), c.shown) << c.csize << "/" << c.fsize;
  store::FILEINDX grew = sample();
  grew.fsize = 100;
  grew.csize = 105;
  // The column is three digits and the percent sign, so 105% fills it and 0% gets two blanks in
  // front.
  EXPECT_EQ(row(grew, 2).substr(55, 4), "105%");
  grew.fsize = 0;
  EXPECT_EQ(row(grew, 2).substr(55, 4), "  0%");
}

TEST(ListRows, LongFieldsAreCutAndEveryRowIs71Characters) {
  store::FILEINDX r = sample();
  // These 64 characters are cut to the column's 24, which leaves the drive and root, 21 D's and
  // the row's closing blank.
  r.directory = "C:\\" + std::string(60, 'D') + "\\";
  r.description = std::string(80, 'x');
  EXPECT_EQ(row(r, 1).substr(46, 25), "C:\\" + std::string(21, 'D') + " ");
  r.fsize = 4'000'000'000u;  // past a signed 32-bit figure
  for (int layout = 1; layout <= kLayouts; ++layout) EXPECT_EQ(row(r, layout).size(), kRowWidth) << layout;
  EXPECT_EQ(row(r, 1).substr(35, 10), "4000000000");
  EXPECT_EQ(row(r, 3).substr(15), std::string(55, 'x') + " ");
}

TEST(ListRows, BadDatesAndShortRecordsGiveEmptyTexts) {
  store::FILEINDX r = sample();
  r.fdate = 0;
  // The month has four bits in a DOS date, so 13 fits without spilling into the year and only the
  // month is wrong.
  r.expdt = uint16_t(13 << 5 | 1);  // month 13
  EXPECT_EQ(row(r, 1).substr(15, 8), "        ");
  EXPECT_EQ(row(r, 4).substr(32, 8), "        ");
  auto bytes = store::encode(sample());
  const std::size_t cut = 74 + 4;  // the path's first four bytes, no end
  // The first two bytes hold the record's length without themselves, low byte first: 78 - 2 = 76.
  // The full buffer size is still passed, so it is this length that must end the path after C:\D.
  bytes[0] = uint8_t(cut - 2);
  bytes[1] = 0;
  EXPECT_EQ(format_list_row(bytes.data(), bytes.size(), 1, {}).substr(46, 24), padded("C:\\D").substr(0, 24));
  // With one byte even the length is incomplete, yet the row must keep its full width.
  const std::string nothing_held = format_list_row(bytes.data(), 1, 1, {});
  EXPECT_EQ(nothing_held.size(), kRowWidth);
  EXPECT_EQ(nothing_held.substr(0, 23), std::string(23, ' ')) << "no name, no date";
}

TEST(ListRows, HeadingsOfTheLayouts) {
  // Two characters wider than the 71 of a row, for the two line-drawing characters a heading
  // starts with; plain_heading leaves those out.
  EXPECT_EQ(layout_heading(2).size(), 73u);
  EXPECT_EQ(layout_heading(1).substr(0, 6), "\xC4\xC4Name");
  EXPECT_EQ(plain_heading(4), "Name          Group Name        ExpDate     Disk: Start End     Offset");
  EXPECT_EQ(layout_heading(kHostLayout).size(), 73u);
  EXPECT_EQ(layout_heading(kHostLayout).substr(0, 20), "\xC4\xC4Host path and name");
  EXPECT_EQ(plain_heading(kHostLayout), "Host path and name");
  EXPECT_EQ(layout_heading(9), layout_heading(kLayouts)) << "out of range stays in range";
}

}  // namespace
}  // namespace velm::restore
