#pragma once
// What must hold for any bytes found on a volume: a label or an arc header
// is either refused or read into a record that writes back to a record the
// reader takes again unchanged, with every string inside its bounds.

#include <algorithm>
#include <cstdint>
#include <span>

#include "media/arc_records.hpp"
#include "media/host_names.hpp"
#include "media/label.hpp"

namespace velm::media::fuzzing {

inline bool check_label(std::span<const std::uint8_t> bytes) {
  const auto label = decode_label(bytes);
  if (!label) return true;
  const auto again = encode(*label);
  return std::equal(again.begin(), again.end(), bytes.begin(), bytes.end());
}

// Host names taken from a header are names a restore can make safely.
inline bool check_host_names(const ArcHeader& header) {
  const ReadHostNames read = decode_host_names(header.extra1, header.extra2, header.directory);
  if (!read.names) return true;
  if (!read.names->file.empty() && host_name_fault(read.names->file)) return false;
  for (const auto& name : read.names->directories)
    if (!name.empty() && host_name_fault(name)) return false;
  return read.names->directories.empty() ||
         read.names->directories.size() == dos_components(header.directory).size();
}

inline bool check_arc_header(std::span<const std::uint8_t> bytes) {
  const auto header = decode_arc_header(bytes);
  if (!header) return true;
  if (header->length() + 2u != bytes.size()) return false;
  if (header->filename.back() != 0) return false;
  if (!check_host_names(*header)) return false;
  const auto again = encode(*header);
  return decode_arc_header(again) == header;
}

inline bool check_arc_trailer(std::span<const std::uint8_t> bytes) {
  const auto trailer = decode_arc_trailer(bytes);
  return !trailer || decode_arc_trailer(encode(*trailer)) == trailer;
}

}  // namespace velm::media::fuzzing
