/*
 * Keeps each line as its own block under one entry table, both taken from ViewMemory; take must
 * succeed before append can, and the destructor gives everything back.
 */
#include "viewer/line_table.hpp"

#include <cstring>
#include <memory>

namespace velm::viewer {

LineTable::~LineTable() { release(); }

bool LineTable::take() {
  if (entries_) return true;
  void* block = memory_.allocate(kEntries * sizeof(Entry));
  if (block == nullptr) return false;
  entries_ = static_cast<Entry*>(block);
  std::uninitialized_value_construct_n(entries_, kEntries);
  return true;
}

// Texts above 65535 bytes are refused because length has 16 bits, and a cut length would make
// clear release the wrong size.
bool LineTable::append(std::string_view text) {
  if (!entries_ || count_ >= kEntries - 1 || text.size() > UINT16_MAX) return false;
  auto* copy = static_cast<char*>(memory_.allocate(text.size() + 1));
  if (copy == nullptr) return false;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = 0;
  entries_[count_++] = {copy, uint16_t(text.size())};
  return true;
}

void LineTable::clear() {
  for (int i = 0; i < count_; ++i) memory_.release(entries_[i].text, entries_[i].length + 1u);
  if (entries_) std::uninitialized_value_construct_n(entries_, count_);
  count_ = 0;
}

// The lines go first, since their blocks are reached only through the table.
void LineTable::release() {
  clear();
  if (entries_) memory_.release(entries_, kEntries * sizeof(Entry));
  entries_ = nullptr;
}

std::vector<std::string> LineTable::copy() const {
  std::vector<std::string> lines;
  lines.reserve(std::size_t(count_));
  for (int i = 0; i < count_; ++i) lines.emplace_back(line(i));
  return lines;
}

}  // namespace velm::viewer
