/*
 * Checks the text helpers that need no program or DOS behind them: numbers with commas, sound
 * codes, trailing backslashes and dates for lists. The date functions report bad input by
 * returning 1 and emptying the date text.
 */
#include <gtest/gtest.h>

#include "frame/utilities.hpp"

namespace velm {
namespace {

TEST(FormatNumber, CommasBeforeEveryGroupOfThree) {
  struct Case { int64_t value; const char* text; };
  // Covers a full leading group, which must get no comma in front, a value beyond 32 bits and a
  // minus sign.
  for (auto [value, text] : {Case{0, "0"}, Case{999, "999"}, Case{1000, "1,000"}, Case{1234567, "1,234,567"},
                             Case{100000, "100,000"}, Case{2147483647, "2,147,483,647"},
                             Case{5000000000LL, "5,000,000,000"}, Case{-1234, "-1,234"}})
    EXPECT_EQ(format_number(value), text) << value;
}

TEST(Soundex, CodesOfNames) {
  struct Case { const char* word; const char* code; };
  // Neighbours with the same code count once, so PF gives only P and LL only L. In ASHCRAFT the H
  // separates S and C, and both give a 2. Coding stops at the first character that is no letter,
  // so the X of BOB1X adds nothing.
  for (auto [word, code] : {Case{"ROBERT", "R163"}, Case{"SMITH", "S530"}, Case{"SMYTHE", "S530"},
                            Case{"smith.doc", "S530"}, Case{"A", "A000"}, Case{"PFISTER", "P236"},
                            Case{"LLOYD", "L300"}, Case{"ASHCRAFT", "A226"}, Case{"BOB1X", "B100"}})
    EXPECT_EQ(soundex_code(word), code) << word;
}

TEST(AddBackslash, AppendsOnlyWhenMissing) {
  struct Case { const char* in; const char* out; };
  for (auto [in, out] : {Case{"C:\\DATA", "C:\\DATA\\"}, Case{"C:\\", "C:\\"}, Case{"", "\\"}}) {
    std::string path = in;
    add_backslash(path);
    EXPECT_EQ(path, out);
  }
}

TEST(FormatDosDatetime, ListStyleWithCorrectedYears) {
  std::string date, time;
  // 0x1908 is year 12 since 1980, month 8, day 8; 0x6880 is hour 13, minute 4.
  EXPECT_EQ(format_dos_datetime(0x1908, 0x6880, date, time), 0);
  EXPECT_EQ(date, " 8AUG92");
  EXPECT_EQ(time, " 1:04p");
  // A zero date has no month or day and fails, yet the time is still written.
  EXPECT_EQ(format_dos_datetime(0, 0, date, time), 1);
  EXPECT_EQ(date, "");
  EXPECT_EQ(time, "12:00a");
  EXPECT_EQ(format_dos_datetime(make_dos_date(2026, 12, 13), make_dos_time(12, 5, 0), date, time), 0);
  EXPECT_EQ(date, "13DEC26");
  EXPECT_EQ(time, "12:05p");
  EXPECT_EQ(format_dos_datetime(make_dos_date(2005, 3, 5), make_dos_time(23, 59, 58), date, time), 0);
  EXPECT_EQ(date, " 5MAR05");
  EXPECT_EQ(time, "11:59p");
  EXPECT_EQ(format_dos_datetime(make_dos_date(2000, 1, 1), 0, date, time), 0);
  EXPECT_EQ(date, " 1JAN00");
}

TEST(FormatDateParts, RejectsImpossibleParts) {
  std::string out;
  // The order is month, day, year; only the last two digits of the year are shown.
  EXPECT_EQ(format_date_parts(8, 7, 1992, out), 0);
  EXPECT_EQ(out, " 7AUG92");
  EXPECT_EQ(format_date_parts(13, 7, 92, out), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(format_date_parts(8, 0, 92, out), 1);
  EXPECT_EQ(format_date_parts(8, 7, 0, out), 1);
}

}  // namespace
}  // namespace velm
