/*
 * Feeds parse_date_spec a table of typed date texts and checks the printed and packed forms of the
 * clock. The fixture holds today fixed, so a count of days back gives the same date on each run.
 * The last test swaps the clock between calls, which works because the functions read it when they
 * are called.
 */
#include <gtest/gtest.h>

#include "frame/utilities.hpp"
#include "support/program_fixture.hpp"

namespace velm {
namespace {

using testing::ProgramFixture;

struct DateCase {
  const char* spec;
  int result;
  uint16_t date;  // when result is 0
};

// Today is 13 December 2026.
TEST(ParseDateSpec, DaysBackDateTextsAndTheirRules) {
  // 12/13 is day 347 of 2026, so 347 days back is 12/31 of 2025, and 365 more, 712 in all, reach
  // 12/31 of 2024. Two-digit years fall in either century: 92 is 1992 but 79 is 2079, as DOS dates
  // start at 1980.
  const DateCase cases[] = {
      {"D:(30", 0, make_dos_date(2026, 11, 13)},
      {"D:(0", 0, make_dos_date(2026, 12, 13)},
      {"D:(348", 0, make_dos_date(2025, 12, 30)},
      {"D:(347", 0, make_dos_date(2025, 12, 31)},
      {"D:(713", 0, make_dos_date(2024, 12, 30)},  // across a leap year's last day
      {"D:(712", 0, make_dos_date(2024, 12, 31)},
      {"D:(1/1/9", 0, make_dos_date(2026, 12, 12)},  // five characters: a number of days
      {"D:(", -1, 0},
      {"d:30", 0, make_dos_date(2026, 11, 13)},
      {"X:(30", -1, 0},
      {"D30", -1, 0},
      {"D:(02/29/92", 0, make_dos_date(1992, 2, 29)},
      {"D:(02/29/93", -1, 0},
      {"D:(04/31/92", -1, 0},
      {"D:(12/31/1992", -1, 0},
      {"D:(07-AUG-92", -1, 0},
      {"D:(07AUG92", 0, make_dos_date(1992, 8, 7)},
      {"D:(7aug92", 0, make_dos_date(1992, 8, 7)},
      {"D:(08-07-92", 0, make_dos_date(1992, 8, 7)},
      {"D:(8/7-92", 0, make_dos_date(1992, 8, 7)},
      {"D:(13DEC26", 0, make_dos_date(2026, 12, 13)},
      {"D:(03/05/05", 0, make_dos_date(2005, 3, 5)},
      {"D:(02/29/00", 0, make_dos_date(2000, 2, 29)},
      {"D:(12/31/79", 0, make_dos_date(2079, 12, 31)},
      {"D:(07XYZ92", -1, 0},
      {"D:(07AUG92X", -1, 0},
      {"D:(13/01/92", -1, 0},
      {"D:(01/00/92", -1, 0},
      {"D:(8/7/92/", -1, 0},
      {"D:(8 /7/92", -1, 0},
  };
  ProgramFixture f;
  for (const auto& c : cases) {
    // Starts at a value no case expects, so a success that leaves the date unwritten is noticed.
    uint16_t date = 0xFFFF;
    int relation = 99;
    EXPECT_EQ(parse_date_spec(f.program, c.spec, date, relation), c.result) << c.spec;
    if (c.result == 0) {
      EXPECT_EQ(date, c.date) << c.spec;
    }
  }
}

TEST(ParseDateSpec, RelationMarks) {
  ProgramFixture f;
  struct Case { const char* spec; int relation; };
  // A spec without a mark counts the same as one with a closing parenthesis.
  for (auto [spec, relation] : {Case{"D:(5", -1}, Case{"D:)5", 1}, Case{"D:=5", 0}, Case{"D:5", 1}}) {
    uint16_t date;
    int got = 99;
    ASSERT_EQ(parse_date_spec(f.program, spec, date, got), 0) << spec;
    EXPECT_EQ(got, relation) << spec;
  }
}

TEST(DateTexts, TodayAndNowInTheCompactStyle) {
  ProgramFixture f;
  EXPECT_EQ(format_date_today(f.dos), "13DEC26");
  EXPECT_EQ(format_time_now(f.dos), "10:30a");
  f.dos.set_clock([] { return platform::DateTime{2005, 3, 5, 0, 5, 0}; });
  EXPECT_EQ(format_date_today(f.dos), "05MAR05");
  EXPECT_EQ(format_time_now(f.dos), "12:05a");
  f.dos.set_clock([] { return platform::DateTime{1992, 8, 7, 13, 43, 14}; });
  EXPECT_EQ(format_time_now(f.dos), "01:43p");
  // Year 12 since 1980, month 8, day 7: 12 * 512 + 8 * 32 + 7 = 0x1907.
  EXPECT_EQ(today_dos_date(f.dos), 0x1907);
  // Packed seconds go in steps of two, so 14 is stored as 7.
  EXPECT_EQ(now_dos_time(f.dos), 13 * 2048 + 43 * 32 + 7);
}

}  // namespace
}  // namespace velm
