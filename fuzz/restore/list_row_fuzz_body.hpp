#pragma once
// What must hold for any work-file record bytes: each layout's row is
// exactly 71 characters, with and without a group table, and nothing is
// read beyond the bytes held.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "restore/list_rows.hpp"

namespace velm::restore::fuzzing {

// Bytes: the first chooses whether the record's group is known, the rest
// are the record as the work file holds it (length word first).
inline bool check_list_row(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return true;
  const bool group_known = bytes[0] & 1;
  const std::span<const std::uint8_t> record = bytes.subspan(1);
  // A copy of exactly the bytes given, so that a read past them is a
  // sanitizer's finding.
  const std::vector<std::uint8_t> held(record.begin(), record.end());
  const std::string name(40, 'G');
  const GroupLookup group = [&](int32_t) { return group_known ? &name : nullptr; };
  for (int layout = 0; layout <= kLayouts + 1; ++layout)
    if (format_list_row(held.data(), held.size(), layout, group).size() != kRowWidth) return false;
  return true;
}

}  // namespace velm::restore::fuzzing
