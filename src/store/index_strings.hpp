#pragma once
// Text fields of the index records: fixed NUL-terminated fields and the
// NUL-terminated strings that end the variable-length records.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace velm::store {

// The text of a fixed field, up to its terminator or its end.
inline std::string fixed_text(const char* field, std::size_t size) {
  return std::string(field, strnlen(field, size));
}
template <std::size_t N>
std::string fixed_text(const std::array<char, N>& field) {
  return fixed_text(field.data(), N);
}

// Fills a fixed field with a text cut to leave room for its terminator; the
// rest of the field becomes zero.
template <std::size_t N>
void set_fixed_text(std::array<char, N>& field, std::string_view text) {
  field.fill(0);
  text.copy(field.data(), std::min(text.size(), N - 1));
}

// Writes `text` and its terminator at `at`; answers the position after it.
inline std::size_t put_string(std::vector<uint8_t>& out, std::size_t at, const std::string& text) {
  std::memcpy(out.data() + at, text.data(), text.size());
  out[at + text.size()] = 0;
  return at + text.size() + 1;
}

// Reads the string at `at` of a body of `length` bytes, up to its terminator
// or the body's end, and moves `at` past it.
inline std::string take_string(const uint8_t* body, std::size_t length, std::size_t& at) {
  if (at >= length) return {};
  const char* begin = reinterpret_cast<const char*>(body + at);
  std::size_t size = strnlen(begin, length - at);
  at += size + 1;
  return std::string(begin, size);
}

}  // namespace velm::store
