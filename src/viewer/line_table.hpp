#pragma once
// The lines of one view: a table of 501 entries, each line a block of its
// own length plus one. At most 500 are ever used, so the table always ends
// with an empty entry. A line keeps its length: a NUL byte read from a file
// is a character like any other and is shown, not taken as the line's end.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/view_memory.hpp"

namespace velm::viewer {

class LineTable {
 public:
  static constexpr int kEntries = 501;

  explicit LineTable(ViewMemory& memory) : memory_(memory) {}
  ~LineTable();
  LineTable(const LineTable&) = delete;
  LineTable& operator=(const LineTable&) = delete;

  // Takes the table itself, zero-filled; false when memory refuses it.
  bool take();
  bool taken() const { return entries_ != nullptr; }
  // Copies the text into its own block; false when memory refuses it or the
  // table has no free entry but its last.
  bool append(std::string_view text);
  // Gives back every line; the table itself stays.
  void clear();
  // Gives back every line and the table.
  void release();

  int count() const { return count_; }
  std::string_view line(int i) const { return {entries_[i].text, entries_[i].length}; }
  std::vector<std::string> copy() const;

 private:
  struct Entry {
    char* text;
    uint16_t length;
  };
  ViewMemory& memory_;
  Entry* entries_ = nullptr;
  int count_ = 0;
};

}  // namespace velm::viewer
