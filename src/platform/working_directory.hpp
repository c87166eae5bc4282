#pragma once
// Where the program starts: the current drive and directory it inherits.

#include <filesystem>

#include "platform/drives.hpp"

namespace velm::platform {

// The working directory's place in the fixed drive whose root holds it (the
// deepest such root), else the root of C:. Called again once the drive
// settings are applied, since they may move a drive's root.
void place_working_directory(DriveTable& table, const std::filesystem::path& working_directory);

}  // namespace velm::platform
