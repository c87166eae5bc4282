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

// A status read is one a restore can give: no mode bits beyond 07777, no
// owner that was not kept.
inline bool check_status(const platform::HostStatus& status) {
  return (status.mode & ~07777) == 0 && (status.owner_kept || (status.uid == 0 && status.gid == 0));
}

inline bool check_arc_header(std::span<const std::uint8_t> bytes) {
  const auto header = decode_arc_header(bytes);
  if (!header) return true;
  if (header->length() + 2u != bytes.size()) return false;
  if (header->filename.back() != 0) return false;
  if (!check_host_names(*header)) return false;
  if (header->host ? !check_status(*header->host) : header->directory_record) return false;
  const auto again = encode(*header);
  return decode_arc_header(again) == header;
}

inline bool check_directory_record(std::span<const std::uint8_t> bytes) {
  const auto status = decode_directory_record(bytes);
  if (!status) return true;
  const auto again = encode_directory_record(*status);
  return check_status(*status) && std::equal(again.begin(), again.end(), bytes.begin(), bytes.end());
}

inline bool check_arc_trailer(std::span<const std::uint8_t> bytes) {
  const auto trailer = decode_arc_trailer(bytes);
  return !trailer || decode_arc_trailer(encode(*trailer)) == trailer;
}

}  // namespace velm::media::fuzzing
