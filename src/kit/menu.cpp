// Menus: a box of items, one of them under the bar.
#include <algorithm>

#include "kit/kit.hpp"

namespace velm::kit {
namespace {

// An empty label marks a dividing line and a negative code a row that is shown but cannot be
// chosen, so the bar, Enter and hot letters pass over both.
bool selectable(const MenuItem& item) { return !item.label.empty() && item.code >= 0; }

int upper(int key) { return key >= 'a' && key <= 'z' ? key - 32 : key; }

// The next item that can be chosen from `from` in `step` direction, wrapping.
int step_to(std::span<const MenuItem> items, int from, int step) {
  // The loop runs to i == count, so `from` itself is tried last. With no items, or none
  // selectable, `from` comes back unchanged, so callers must still test the item they land on.
  const int count = int(items.size());
  for (int i = 1; i <= count; ++i) {
    // The added count lifts a negative remainder back into range: from 0 with step -1 and 5 items,
    // -1 % 5 is -1, and -1 + 5 gives 4.
    const int at = ((from + step * i) % count + count) % count;
    if (selectable(items[std::size_t(at)])) return at;
  }
  return from;
}

}  // namespace

int Kit::w_menu(int row, int column, std::span<const MenuItem> items, int first, std::string_view title) {
  return run_menu(row, column, items, first, title, false);
}

int Kit::w_colour_pick(int row, int column, std::span<const MenuItem> items, int first,
                       std::string_view title) {
  return run_menu(row, column, items, first, title, true);
}

// Gives 0 for Esc, the key itself for Left or Right, or else the chosen item's code.
int Kit::run_menu(int row, int column, std::span<const MenuItem> items, int first, std::string_view title,
                  bool descriptions) {
  // Items past the limit are dropped here, so they are neither drawn nor reached by a hot letter.
  items = items.first(std::min<std::size_t>(items.size(), kMenuMaxItems));
  const int count = int(items.size());
  int width = 0;
  for (const auto& item : items) width = std::max(width, int(item.label.size()));
  // Columns: border, check mark, label, blank, border.
  const int box = box_for(row, column, count + 2, width + 4, title, kStyleMenu);
  // Taken from the opened window and not from `width`, because box_for widens the box for a long
  // title and cuts it to the screen.
  const int inner = window_rect(selected_).columns() - 2;

  // `first` counts from 1, so 3 means index 2. An empty menu gets index 0, and the uses of it
  // below are guarded by count.
  int current = std::clamp(first, 1, std::max(count, 1)) - 1;
  if (count && !selectable(items[std::size_t(current)])) current = step_to(items, current, 1);

  // The description line goes on the bottom screen row, put back afterwards.
  std::array<Cell, kColumns> bottom_row{};
  for (int c = 0; c < kColumns; ++c) bottom_row[std::size_t(c)] = screen_.at(kRows - 1, c);

  const auto draw = [&] {
    const ColourSet set = colours();
    for (int i = 0; i < count; ++i) {
      const MenuItem& item = items[std::size_t(i)];
      const int r = i + 1;
      if (item.label.empty()) {
        // The rule fills the row, and the two puts land on the border columns to join it to the
        // frame.
        w_fill(r, 1, r, inner, 196, set.border);
        put(r, 0, 195, set.border);
        put(r, inner + 1, 180, set.border);
        continue;
      }
      const bool on = i == current;
      const uint8_t attr = on ? set.reverse : set.normal;
      w_fill(r, 1, r, inner, ' ', attr);
      // The sign is tested first because a negative code has high bits set and could seem to carry
      // the check flag.
      if (item.code >= 0 && (item.code & kMenuCheck)) put(r, 1, 251, attr);
      if (selectable(item))
        w_print_hot(r, 2, item.label, attr, on ? attr : set.highlight);
      else
        w_put_string(r, 2, attr, item.label);
    }
    if (descriptions && count) {
      std::string line(kColumns, ' ');
      const std::string& text = items[std::size_t(current)].description;
      // Replaces as many characters as it inserts, so the line stays kColumns long for the loop
      // below. A text of 20 starts at column 30; one over 80 is cut and starts at 0.
      line.replace(std::size_t(std::max(0, (kColumns - int(text.size())) / 2)),
                   std::min<std::size_t>(text.size(), kColumns), text.substr(0, kColumns));
      for (int c = 0; c < kColumns; ++c) screen_.at(kRows - 1, c) = {uint8_t(line[std::size_t(c)]), set.highlight};
    }
  };

  int result = -1;
  int chosen = -1;
  while (result < 0 && chosen < 0) {
    draw();
    const int key = w_get_key();
    if (key == kKeyEsc) {
      result = 0;
    } else if (key == kKeyLeft || key == kKeyRight) {
      result = key;  // the caller moves to a neighbouring menu
      break;
    } else if (count == 0) {
      // This branch must stay ahead of those below, which index items[current].
      w_flush_keys(true);
    } else if (key == kKeyUp) {
      current = step_to(items, current, -1);
    } else if (key == kKeyDown) {
      current = step_to(items, current, 1);
    } else if (key == kKeyHome) {
      // Stepping on from the last index wraps to 0, so the search finds the first selectable item;
      // End mirrors this from index 0.
      current = step_to(items, -1 + count, 1);
    } else if (key == kKeyEnd) {
      current = step_to(items, 0, -1);
    } else if (key == kKeyEnter) {
      if (selectable(items[std::size_t(current)])) chosen = current;
    } else {
      // A letter chooses at once, without Enter; if two items share it, the first wins.
      const auto hit = std::find_if(items.begin(), items.end(), [&](const MenuItem& item) {
        return selectable(item) && key > 0 && hot_letter(item.label) == upper(key);
      });
      if (hit != items.end())
        chosen = int(hit - items.begin());
      else
        w_flush_keys(true);
    }
  }
  // The row was copied with the box already open, so it goes back before the box closes.
  if (descriptions)
    for (int c = 0; c < kColumns; ++c) screen_.at(kRows - 1, c) = bottom_row[std::size_t(c)];
  w_status_close(box);
  if (chosen < 0) return result;
  const MenuItem& item = items[std::size_t(chosen)];
  // Runs after the box is closed, so the action does not draw over an open menu.
  if (item.action) item.action();
  // The check flag is stripped, so the caller compares the same code whether or not the item is
  // ticked.
  return item.code & ~kMenuCheck;
}

}  // namespace velm::kit
