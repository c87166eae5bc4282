#pragma once
// The PC text screen the program draws on: 25 rows of 80 cells, each a code
// page 437 character and an attribute byte (background * 16 + foreground,
// bit 7 blinks).

#include <array>
#include <cstdint>
#include <string>

namespace velm::kit {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

struct Cursor {
  int row = 0;
  int column = 0;
  bool visible = false;
  bool operator==(const Cursor&) const = default;
};

class Screen {
 public:
  Cell& at(int row, int column) { return cells_[row * kColumns + column]; }
  const Cell& at(int row, int column) const { return cells_[row * kColumns + column]; }
  static bool inside(int row, int column) {
    return row >= 0 && row < kRows && column >= 0 && column < kColumns;
  }
  // One row's characters as CP437 bytes, 80 long.
  std::string row_text(int row) const;
  bool operator==(const Screen&) const = default;

 private:
  std::array<Cell, kRows * kColumns> cells_{};
};

}  // namespace velm::kit
