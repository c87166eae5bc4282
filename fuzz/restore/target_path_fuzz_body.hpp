#pragma once
// What must hold for any arc header, index directory and target: a path a
// restore accepts is the user's target with one plain name added, or,
// without a target, a plain DOS path on one drive that no component leads
// out of and none names a device.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "media/arc_records.hpp"
#include "platform/names.hpp"
#include "restore/target_path.hpp"
#include "store/index_strings.hpp"

namespace velm::restore::fuzzing {

inline bool plain_components(std::string_view path) {
  if (path.size() < 4 || path.size() > 127 || path[0] < 'A' || path[0] > 'Z' || path.substr(1, 2) != ":\\")
    return false;
  std::string_view rest = path.substr(3);
  for (;;) {
    const std::size_t end = rest.find('\\');
    const std::string_view part = rest.substr(0, end);
    if (part.empty() || part == "." || part == ".." || platform::is_device_name(part)) return false;
    if (part.find_first_of("/:*?") != std::string_view::npos) return false;
    if (end == std::string_view::npos) return true;
    rest.remove_prefix(end + 1);
  }
}

inline bool check_one(std::string_view target, std::string_view directory, std::string_view name) {
  const auto path = restore_target(target, directory, name);
  if (!path) return true;
  if (target.empty()) return plain_components(*path);
  std::string base(target);
  if (!base.ends_with('\\')) base += '\\';
  const std::string_view added = std::string_view(*path).substr(base.size());
  return path->starts_with(base) && added.find('\\') == std::string_view::npos && plain_file_name(added);
}

// Bytes: a length and a target, a length and an index directory, then the
// arc header record as it lies on a volume.
inline bool check_restore_target(std::span<const std::uint8_t> bytes) {
  auto take = [&bytes]() {
    if (bytes.empty()) return std::string();
    const std::size_t n = std::min<std::size_t>(bytes[0], bytes.size() - 1);
    std::string out(reinterpret_cast<const char*>(bytes.data()) + 1, n);
    bytes = bytes.subspan(n + 1);
    return out;
  };
  const std::string target = take();
  const std::string index_directory = take();
  const auto header = media::decode_arc_header(bytes);
  const std::string name = header ? store::fixed_text(header->filename) : index_directory;
  const std::string directory = header ? header->directory : index_directory;
  return check_one(target, directory, name) && check_one("", directory, name) &&
         check_one("", index_directory, name) && check_one(target, index_directory, name);
}

}  // namespace velm::restore::fuzzing
