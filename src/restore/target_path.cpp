/*
 * Builds the full path a restored file is to have, or nothing when a part of it is refused.
 * restore_target puts the name through plain_file_name and an archived directory through
 * plain_directory, which applies the same name check to each component.
 */
#include "restore/target_path.hpp"

#include <algorithm>

#include "platform/names.hpp"

namespace velm::restore {
namespace {
constexpr std::size_t kDirectoryMax = 64;
constexpr std::size_t kPathMax = 127;
}  // namespace

bool plain_file_name(std::string_view name) {
  if (name.empty() || name.size() > 12 || platform::is_device_name(name)) return false;
  const auto normal = platform::normalize_dos_name(name, false);
  // The normal form is the name itself only when it was upper case and no
  // longer than 8.3 already; "." and ".." have no base and are refused.
  return normal && *normal == name;
}

bool plain_directory(std::string_view directory) {
  if (directory.size() < 3 || directory.size() > kDirectoryMax) return false;
  if (directory[0] < 'A' || directory[0] > 'Z' || directory.substr(1, 2) != ":\\") return false;
  std::string_view rest = directory.substr(3);
  // "C:\A\B\" is taken as "A" and then "B"; "C:\A" is refused for want of the last backslash, and
  // "C:\" passes with no component left to check.
  while (!rest.empty()) {
    const std::size_t end = rest.find('\\');
    if (end == std::string_view::npos || !plain_file_name(rest.substr(0, end))) return false;
    rest.remove_prefix(end + 1);
  }
  return true;
}

std::optional<std::string> restore_target(std::string_view target_directory, std::string_view archived_directory,
                                          std::string_view archived_name, std::string_view id_rename) {
  std::string name(archived_name);
  // Replaced before the check, so that the name checked is the name used: "OLDFILE.IDX" with "NEW"
  // becomes "NEWFILE.IDX".
  if (!id_rename.empty()) name.replace(0, std::min<std::size_t>(3, name.size()), id_rename.substr(0, 3));
  if (!plain_file_name(name)) return std::nullopt;
  std::string path(target_directory.empty() ? archived_directory : target_directory);
  if (target_directory.empty() && !plain_directory(path)) return std::nullopt;
  if (!path.ends_with('\\')) path += '\\';
  path += name;
  // An archived directory and name come to 76 characters at most, so only a target directory given
  // by the user can pass this limit.
  if (path.size() > kPathMax) return std::nullopt;
  return path;
}

}  // namespace velm::restore
