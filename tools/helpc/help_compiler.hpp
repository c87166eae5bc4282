#pragma once
// The help compiler: panel texts (UTF-8, one file per panel, named by its
// number) checked and turned into VELM.HLP, the 800-byte panel table
// followed by each panel imploded.

#include <cstdint>
#include <string>
#include <vector>

namespace velm::helpc {

inline constexpr int kPanels = 200;
inline constexpr int kTableSize = kPanels * 4;
inline constexpr int kMaxLines = 51;
inline constexpr int kMaxColumns = 80;

struct Source {
  std::string name;  // the file name; its leading digits are the panel number
  std::string text;  // UTF-8
};

struct Panel {
  int number = -1;
  std::string text;  // CP437, lines ended by line feeds
};

// "file:line: what" (line 0 when the fault is the file's as a whole).
struct Problem {
  std::string file;
  int line = 0;
  std::string what;
  std::string text() const;
};

// A panel as the viewer will read it, or none after noting its problems.
bool read_panel(const Source& source, Panel& panel, std::vector<Problem>& problems);

// The link line's panel numbers that other panels must provide: Enter, PgUp
// and the key links (negative ones leave help and need none).
std::vector<int> linked_panels(const std::string& link_line);

// Checks the whole set (numbers unique, 0 present, every link met) and
// builds the file; empty when there were problems.
std::string compile(const std::vector<Source>& sources, std::vector<Problem>& problems);

// The help file from panels already read.
std::string build_help_file(const std::vector<Panel>& panels);

// Expands one stream of a help file (tests compare it with its source).
std::string expand_panel(const std::string& file, int number);

}  // namespace velm::helpc
