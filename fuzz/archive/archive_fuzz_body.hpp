#pragma once
// What must hold for any bytes the archive run reads back from its own work
// files, which another program or a crash may have spoilt: a DISK.FIL record
// is refused or read into a record that writes back to the very same bytes,
// its texts ending within their fields; the delete list yields only whole
// names that stood on a line of their own.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "archive/after_archive.hpp"
#include "archive/process_record.hpp"

namespace velm::archive::fuzzing {

inline bool check_process(std::span<const std::uint8_t> bytes) {
  const auto record = decode_process(bytes);
  if (!record) return true;
  if (std::memchr(record->name.data(), 0, record->name.size()) == nullptr) return false;
  if (std::memchr(record->description.data(), 0, record->description.size()) == nullptr) return false;
  const auto again = encode(*record);
  return std::equal(again.begin(), again.end(), bytes.begin(), bytes.end());
}

// A name must have stood whole on a line of its own, at or after `from`:
// right after the start or a newline, and followed by the newline (a DOS
// line end loses its return). Answers where that line ends, or npos.
inline std::size_t line_of(std::string_view text, const std::string& name, std::size_t from) {
  std::size_t found = std::string_view::npos;
  for (const char* end : {"\n", "\r\n"}) {
    const std::string line = name + end;
    for (std::size_t at = text.find(line, from); at != std::string_view::npos; at = text.find(line, at + 1))
      if (at == 0 || text[at - 1] == '\n') {
        found = std::min(found, at + line.size());
        break;
      }
  }
  return found;
}

// The names come in the order of their lines, one line each.
inline bool check_delete_list(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::size_t from = 0;
  for (const std::string& name : delete_list_lines(text)) {
    if (name.empty() || name.find('\n') != std::string::npos) return false;
    from = line_of(text, name, from);
    if (from == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace velm::archive::fuzzing
