#pragma once
// What must hold for any description file: taking a name's lines out leaves
// every other line, byte for byte and in order, and only those; a
// description found is at most 55 characters of a line naming the file.
// The input is a name, a NUL, then the file.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "archive/descriptions.hpp"

namespace velm::archive::fuzzing {

// A second, plain reading of the format: lines end at LF; a line names the
// file when the text before its first space equals the name, letters
// folded, a CR of a CR LF end not counted.
inline bool names_line(std::string_view line, std::string_view name) {
  if (!line.empty() && line.back() == '\n') {
    line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos || space != name.size()) return false;
  for (std::size_t i = 0; i < space; ++i) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
    if (up(line[i]) != up(name[i])) return false;
  }
  return true;
}

inline bool check_descriptions(std::span<const std::uint8_t> bytes) {
  const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::size_t nul = all.find('\0');
  if (nul == std::string_view::npos) return true;
  const std::string_view name = all.substr(0, nul);
  const std::string_view file = all.substr(nul + 1);

  std::string expected;
  bool any = false;
  for (std::size_t at = 0; at < file.size();) {
    const std::size_t lf = file.find('\n', at);
    const std::size_t end = lf == std::string_view::npos ? file.size() : lf + 1;
    const std::string_view line = file.substr(at, end - at);
    if (names_line(line, name))
      any = true;
    else
      expected += line;
    at = end;
  }
  std::string rest;
  if (velm::archive::without_lines_of(file, name, rest) != any || rest != expected) return false;
  std::string description;
  const bool found = velm::archive::description_in(file, name, description);
  return found == any && description.size() <= velm::archive::kDescriptionLength &&
         (!found || file.find(description) != std::string_view::npos);
}

}  // namespace velm::archive::fuzzing
