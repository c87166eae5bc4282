// Numbers with thousands separators, Soundex codes, trailing backslashes.
#include <cctype>
#include <cstdlib>
#include <string>

#include "frame/utilities.hpp"

namespace velm {

std::string format_number(int64_t value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 1234567 gets one at i = 1 (6
    // left) and i = 4 (3 left).
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return value < 0 ? "-" + out : out;
}

namespace {

// Indexes a 26-entry table, so callers must check is_letter first.
char letter_code(char c) {
  static constexpr const char* kCodes = "01230120022455012623010202";
  return kCodes[std::toupper(static_cast<unsigned char>(c)) - 'A'];
}

bool is_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) && (c & 0x80) == 0; }

}  // namespace

// Robert gives R163. Mamma gives M500: the uncoded 'a' resets `previous`, so the next 'm' counts,
// but its double does not. The first non-letter ends the word, and unused places stay '0'.
std::string soundex_code(std::string_view word) {
  std::string out = "0000";
  if (word.empty()) return out;
  out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
  char previous = is_letter(word[0]) ? letter_code(word[0]) : '0';
  std::size_t placed = 1;
  for (std::size_t i = 1; i < word.size() && placed < 4; ++i) {
    if (!is_letter(word[i])) break;
    char code = letter_code(word[i]);
    if (code != '0' && code != previous) out[placed++] = code;
    previous = code;
  }
  return out;
}

void add_backslash(std::string& path) {
  if (path.empty() || path.back() != '\\') path += '\\';
}

}  // namespace velm
