#include <cctype>
#include <cstdio>
#include <cstring>

#include "frame/program.hpp"
#include "frame/utilities.hpp"

namespace velm {

namespace {

constexpr const char* kMonths = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";

std::string month_abbreviation(int month) { return std::string(kMonths + 3 * (month - 1), 3); }

// Day numbers count days from 1 January 1900 with every year divisible by
// four a leap year, which is the calendar for every date a DOS date holds
// up to 2099.
bool leap(int year) { return year % 4 == 0; }

int days_in_month(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

int32_t day_number(int year, int month, int day) {
  int32_t n = 0;
  for (int y = 1900; y < year; ++y) n += leap(y) ? 366 : 365;
  for (int m = 1; m < month; ++m) n += days_in_month(m, year);
  return n + day - 1;
}

void date_of_day_number(int32_t n, int& year, int& month, int& day) {
  year = 1900;
  while (n >= (leap(year) ? 366 : 365)) n -= leap(year++) ? 366 : 365;
  month = 1;
  while (n >= days_in_month(month, year)) n -= days_in_month(month++, year);
  day = n + 1;
}

// Two-digit years: 80-99 are 1980-1999, 00-79 are 2000-2079.
int century_year(int two_digits) { return two_digits >= 80 ? 1900 + two_digits : 2000 + two_digits; }

// Splits a date text into three parts: digit groups of one or two digits, or
// a letter group of three letters, separated by '/' or '-' or by the change
// from digits to letters. Answers false on any other shape.
struct DatePart {
  bool letters = false;
  std::string text;
};

bool split_date_text(std::string_view text, DatePart (&parts)[3], bool& separated) {
  int count = 0;
  separated = false;
  std::size_t i = 0;
  while (i < text.size()) {
    if (count == 3) return false;
    DatePart& part = parts[count++];
    unsigned char c = text[i];
    if (std::isdigit(c)) {
      while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) part.text += text[i++];
      if (part.text.size() > 2) return false;
    } else if (std::isalpha(c)) {
      part.letters = true;
      while (i < text.size() && part.text.size() < 3 && std::isalpha(static_cast<unsigned char>(text[i])))
        part.text += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i++])));
    } else {
      return false;
    }
    if (i < text.size() && (text[i] == '/' || text[i] == '-') && !part.letters) {
      ++i;
      separated = true;
      if (i == text.size()) return false;
    }
  }
  return count == 3;
}

bool parse_date_text(std::string_view text, uint16_t& date) {
  DatePart parts[3];
  bool separated = false;
  if (!split_date_text(text, parts, separated)) return false;
  int month = 0, day = 0, year = 0;
  if (parts[1].letters) {  // 07AUG92, nothing between the parts
    if (separated || parts[0].letters || parts[2].letters || parts[1].text.size() != 3) return false;
    const char* found = std::strstr(kMonths, parts[1].text.c_str());
    if (!found || (found - kMonths) % 3 != 0) return false;
    month = int(found - kMonths) / 3 + 1;
    day = std::stoi(parts[0].text);
    year = std::stoi(parts[2].text);
  } else {  // 8/7/92
    for (auto& p : parts)
      if (p.letters) return false;
    month = std::stoi(parts[0].text);
    day = std::stoi(parts[1].text);
    year = std::stoi(parts[2].text);
  }
  year = century_year(year);
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(month, year)) return false;
  date = make_dos_date(year, month, day);
  return true;
}

}  // namespace

uint16_t make_dos_date(int year, int month, int day) {
  return static_cast<uint16_t>((year - 1980) * 512 + month * 32 + day);
}

uint16_t make_dos_time(int hour, int minute, int second) {
  return static_cast<uint16_t>(hour * 2048 + minute * 32 + second / 2);
}

std::string format_date_today(const platform::Dos& dos) {
  auto now = dos.now();
  char out[32];  // room for any month text, which the compiler cannot bound
  std::snprintf(out, sizeof out, "%02d%s%02d", now.day, month_abbreviation(now.month).c_str(), now.year % 100);
  return out;
}

std::string format_time_now(const platform::Dos& dos) {
  auto now = dos.now();
  int hour = now.hour % 12 == 0 ? 12 : now.hour % 12;
  char out[16];
  std::snprintf(out, sizeof out, "%02d:%02d%c", hour, now.minute, now.hour < 12 ? 'a' : 'p');
  return out;
}

int format_date_parts(int month, int day, int year, std::string& out) {
  if (year > 1900) year -= 1900;
  out.clear();
  // Years since 1900 run to 207 in a DOS date; the text keeps the last two
  // digits so that dates from 2000 on still show.
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1 || year > 255) return 1;
  char text[32];  // room for any month text, which the compiler cannot bound
  std::snprintf(text, sizeof text, "%2d%s%02d", day, month_abbreviation(month).c_str(), year % 100);
  out = text;
  return 0;
}

int format_dos_datetime(uint16_t date, uint16_t time, std::string& date_text, std::string& time_text) {
  int result = format_date_parts((date >> 5) & 0x0F, date & 0x1F, (date >> 9) + 80, date_text);
  int hour = time >> 11, minute = (time >> 5) & 0x3F;
  char text[16];
  std::snprintf(text, sizeof text, "%2d:%02d%c", hour % 12 == 0 ? 12 : hour % 12, minute, hour < 12 ? 'a' : 'p');
  time_text = text;
  return result;
}

uint16_t today_dos_date(const platform::Dos& dos) {
  auto now = dos.now();
  return make_dos_date(now.year, now.month, now.day);
}

uint16_t now_dos_time(const platform::Dos& dos) {
  auto now = dos.now();
  return make_dos_time(now.hour, now.minute, now.second);
}

int parse_date_spec(Program& program, std::string_view spec, uint16_t& date, int& relation) {
  int32_t& today = program.utility.today_day_number;
  if (today < 0) {
    auto now = program.dos.now();
    today = day_number(now.year, now.month, now.day);
  }
  if (spec.size() < 2 || std::toupper(static_cast<unsigned char>(spec[0])) != 'D' || spec[1] != ':') return -1;
  spec.remove_prefix(2);
  relation = 1;
  if (!spec.empty() && (spec[0] == '(' || spec[0] == ')' || spec[0] == '=')) {
    relation = spec[0] == '(' ? -1 : spec[0] == ')' ? 1 : 0;
    spec.remove_prefix(1);
  }
  if (spec.empty()) return -1;
  if (spec.size() >= 6) return parse_date_text(spec, date) ? 0 : -1;

  int32_t days_back = 0;
  for (char c : spec) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    days_back = days_back * 10 + (c - '0');
  }
  int year, month, day;
  date_of_day_number(today - days_back, year, month, day);
  // A DOS date cannot reach before 1980: such a spec means the first day.
  date = year < 1980 ? make_dos_date(1980, 1, 1) : make_dos_date(year, month, day);
  return 0;
}

int set_file_time(platform::Dos& dos, platform::Handle handle, uint16_t date, uint16_t time) {
  return dos.set_file_time(handle, date, time);
}

}  // namespace velm
