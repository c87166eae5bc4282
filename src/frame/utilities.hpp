#pragma once
// Small routines many screens share: date and time texts, the "D:" date
// parser, DOS packed dates, drive tests and space figures, numbers with
// thousands separators, Soundex codes.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos.hpp"

namespace velm {

struct Program;

// --- dates and times -------------------------------------------------------
std::string format_date_today(const platform::Dos& dos);  // 07AUG92
std::string format_time_now(const platform::Dos& dos);    // 01:43p
// List style: " 8AUG92" and " 1:04p"; answers 1 (date text empty) when the
// date is invalid.
int format_dos_datetime(uint16_t date, uint16_t time, std::string& date_text, std::string& time_text);
int format_date_parts(int month, int day, int year, std::string& out);
uint16_t today_dos_date(const platform::Dos& dos);
uint16_t now_dos_time(const platform::Dos& dos);
uint16_t make_dos_date(int year, int month, int day);
uint16_t make_dos_time(int hour, int minute, int second);
// Reads "D:" date specifications: a date or a number of days back.
int parse_date_spec(Program& program, std::string_view spec, uint16_t& date, int& relation);
int set_file_time(platform::Dos& dos, platform::Handle handle, uint16_t date, uint16_t time);

// --- drives ------------------------------------------------------------------
// Drive numbers here: 0 = A.
void drive_space(platform::Dos& dos, int drive, uint64_t& total, uint64_t& used, uint64_t& free);
uint64_t cluster_size(platform::Dos& dos, int drive);
// A value above 26 is a drive letter; up to 26 a DOS drive number (0 =
// current, 1 = A).
uint64_t drive_free_bytes(platform::Dos& dos, int letter_or_number);
int drive_valid(platform::Dos& dos, char letter);
void diskette_motor(platform::Dos& dos, bool keep);

// --- texts -------------------------------------------------------------------
std::string format_number(int64_t value);  // 1,234,567
std::string soundex_code(std::string_view word);
void add_backslash(std::string& path);

}  // namespace velm
