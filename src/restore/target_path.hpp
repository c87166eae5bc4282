#pragma once
// Where a restored file goes. The directory and name of an archived file
// come from a volume or an index, outside input that may have been damaged
// or made up: only a plain DOS directory of plain 8.3 components and a
// plain 8.3 name are ever used, so that a restore can never write outside
// the place the file belongs, nor onto a device.

#include <optional>
#include <string>
#include <string_view>

namespace velm::restore {

// A plain upper-case 8.3 name that names no device.
bool plain_file_name(std::string_view name);
// "D:\" and then plain components, each ending in a backslash, at most 64
// characters in all.
bool plain_directory(std::string_view directory);

// The full path of a restored file: the target directory the user gave
// (used as given, a backslash added) or else the archived one, then the
// archived name, its first three letters replaced by `id_rename` when
// given. Empty when the name, or an archived directory, is refused, or the
// path would pass 127 characters.
std::optional<std::string> restore_target(std::string_view target_directory, std::string_view archived_directory,
                                          std::string_view archived_name, std::string_view id_rename = {});

}  // namespace velm::restore
