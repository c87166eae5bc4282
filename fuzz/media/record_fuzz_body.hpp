#pragma once
// What must hold for any bytes found on a volume: a label or an arc header
// is either refused or read into a record that writes back to a record the
// reader takes again unchanged, with every string inside its bounds.

#include <algorithm>
#include <cstdint>
#include <span>

#include "media/arc_records.hpp"
#include "media/label.hpp"

namespace velm::media::fuzzing {

inline bool check_label(std::span<const std::uint8_t> bytes) {
  const auto label = decode_label(bytes);
  if (!label) return true;
  const auto again = encode(*label);
  return std::equal(again.begin(), again.end(), bytes.begin(), bytes.end());
}

inline bool check_arc_header(std::span<const std::uint8_t> bytes) {
  const auto header = decode_arc_header(bytes);
  if (!header) return true;
  if (header->length() + 2u != bytes.size()) return false;
  if (header->filename.back() != 0) return false;
  const auto again = encode(*header);
  return decode_arc_header(again) == header;
}

inline bool check_arc_trailer(std::span<const std::uint8_t> bytes) {
  const auto trailer = decode_arc_trailer(bytes);
  return !trailer || decode_arc_trailer(encode(*trailer)) == trailer;
}

}  // namespace velm::media::fuzzing
