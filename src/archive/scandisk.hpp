#pragma once
// The manual selection: one directory of the current drive at a time,
// subdirectories first, in which the user tags files or whole trees; F10
// hands the tagged files, as the PR array, to the archive run.

#include <cstdint>
#include <string>

namespace velm {
struct Program;
}

namespace velm::archive {

enum ScandiskResult { kScandiskLeft = -5, kScandiskAccepted = -1 };

// One directory entry of the listing.
struct FxEntry {
  uint8_t attribute = 0;
  uint16_t ftime = 0;
  uint16_t fdate = 0;
  uint32_t fsize = 0;
  std::string name;  // "." and ".." as " <ROOT>" and " <PARENT>"
  bool tagged = false;
};

enum SortOrder { kDateDescending = 1, kNameAscending = 2, kSizeDescending = 3, kExtension = 4 };

// Directories first in every order; then as the order says.
bool fx_before(int order, const FxEntry& a, const FxEntry& b);
std::string display_line(const FxEntry& entry);

int SCANDISK(Program& program);
// The main menu's manual choice: browse, archive, browse again, until the
// user leaves or stops a run; then the indexes go onto the last volume.
void manual_archiving(Program& program, const std::string& program_path);

}  // namespace velm::archive
