#pragma once
// The list browser on an in-memory item list: a scrolling list in a pop-up
// box whose rows can be tagged, with the keys the manual selection gives it.
// Rows holding '<' (directories, " <ROOT>", " <PARENT>") are shown like
// tagged rows, and Enter on one ends the browser with its number.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/kit.hpp"

namespace velm {
struct Program;
}

namespace velm::archive {

struct Item {
  bool tagged = false;
  std::string text;
};

// What the caller does for the item-mode keys; items count from 1. A tag
// that answers false is undone on the screen.
struct ItemActions {
  std::function<bool(int item)> tag;
  std::function<void(int item)> untag;
  std::function<void()> sort;           // S, F7: then the rows are drawn again
  std::function<void(int item)> view;   // V
  std::function<void()> expiration;     // F9
  std::function<void()> toggle_reset;   // F2
  std::function<void()> toggle_option;  // F8
  std::function<std::string()> option;  // "On " or "Off" at the box's top left
};

// Opens a box of at most `rect` (shorter for a short list), browses, closes
// it. Answers 0 for the first exit key, -1 for the second and so on, or the
// number (from 1) of the '<' item Enter was pressed on.
int list_popup(Program& program, std::vector<Item>& items, std::string_view title, kit::Rect rect,
               std::span<const int> exit_keys, const ItemActions& actions, int start = 0);

}  // namespace velm::archive
