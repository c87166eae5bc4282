// Pick lists and the text viewer: scrolling lists in a box.
#include <algorithm>

#include "kit/kit.hpp"

namespace velm::kit {

// Gives the chosen index counted from 0, or a negative number naming the exit key pressed.
int Kit::w_pick_list(const PickList& list) {
  // A negative count means the size of `items`; otherwise the count stands by itself and `format`
  // can make each row when it is drawn.
  const int count = list.count >= 0 ? list.count : int(list.items.size());
  const auto text_of = [&](int i) { return list.format ? list.format(i) : list.items[std::size_t(i)]; };
  Rect r = list.rect;
  // A centred box has no top row to subtract, so its bottom is read as if it began at row 0:
  // bottom 11 leaves 10 rows inside.
  int rows = r.top == kCentre ? r.bottom - 1 : r.rows() - 2;
  // A short list gets a shorter box.
  if (count < rows) {
    // With 10 rows and 3 items the bottom moves up by 7. An empty list keeps one blank row.
    r.bottom -= rows - std::max(count, 1);
    rows = std::max(count, 1);
  }
  const int id = w_open_box(r.top, r.left, r.bottom, r.right, list.title, kStylePopup);
  // If the list has exit keys, a box that did not open is reported like a press of the first one.
  if (id == 0) return list.exit_keys.empty() ? 0 : -1;
  const int width = window_rect(id).columns() - 2 - 2 * kBorderMargin;
  int current_item = std::clamp(list.start, 0, std::max(count - 1, 0));
  // Puts the start item on the last visible row when it lies further down: start 12 with 10 rows
  // gives top 3.
  int top_item = std::max(0, current_item - rows + 1);

  const auto draw = [&] {
    for (int row = 0; row < rows; ++row) {
      const int i = top_item + row;
      const uint8_t attr = i == current_item ? colours().reverse : colours().normal;
      w_print_field(row + 1, 1, attr, width + 2 * kBorderMargin,
                    i < count ? std::string(kBorderMargin, ' ') + text_of(i) : std::string());
    }
    if (count > rows) w_scroll_mark(current_item, count);
  };

  int result = 0;
  bool done = false;
  while (!done) {
    // The keys below move current_item without checks; it is brought into range here, then the
    // view scrolls just far enough to show it.
    current_item = std::clamp(current_item, 0, std::max(count - 1, 0));
    if (current_item < top_item) top_item = current_item;
    if (current_item >= top_item + rows) top_item = current_item - rows + 1;
    draw();
    const int key = w_get_key();
    // Looked up before the hook and the switch, so an exit key overrides whatever they would do
    // with it.
    const auto exit = std::find(list.exit_keys.begin(), list.exit_keys.end(), key);
    if (exit != list.exit_keys.end()) {
      // The first exit key gives -1 and the second -2, which cannot be mistaken for an index.
      result = -int(exit - list.exit_keys.begin()) - 1;
      done = true;
      continue;
    }
    if (list.key_hook) {
      const PickHook hook = list.key_hook(key, current_item);
      // A key the hook has dealt with skips the switch; the list is then redrawn.
      if (hook != PickHook::unhandled) continue;
    }
    switch (key) {
      case kKeyUp: current_item -= 1; break;
      case kKeyDown: current_item += 1; break;
      case kKeyPgUp: current_item -= rows; top_item = std::max(0, top_item - rows); break;
      // The view moves along with the bar, so the bar keeps its place on the page: from top 0 and
      // item 4, 10 rows on is top 10 and item 14.
      case kKeyPgDn: current_item += rows; top_item = std::min(std::max(count - rows, 0), top_item + rows); break;
      case kKeyHome: current_item = 0; break;
      // An empty list gives -1 here, which the clamp at the top of the loop turns into 0.
      case kKeyEnd: current_item = count - 1; break;
      case kKeyEnter:
        if (count > 0) {
          result = current_item;
          done = true;
        }
        break;
      default: w_flush_keys(true);
    }
  }
  w_status_close(id);
  return result;
}

int Kit::w_view_text(const Lines& lines, std::string_view title, int top, int left, int bottom, int right) {
  const int count = int(lines.size());
  int rows = bottom - top - 1;
  if (count < rows) {
    bottom -= rows - std::max(count, 1);
    rows = std::max(count, 1);
  }
  const int id = w_open_box(top, left, bottom, right, title, kStylePopup);
  if (id == 0) return kKeyEsc;
  const int width = window_rect(id).columns() - 2;
  const int last_top = std::max(0, count - rows);
  int top_line = 0;
  int key = 0;
  for (;;) {
    for (int row = 0; row < rows; ++row) {
      const int i = top_line + row;
      w_print_field(row + 1, 1, colours().normal, width, i < count ? lines[std::size_t(i)] : std::string());
    }
    // The mark follows the top line, which has last_top + 1 positions, so it reaches its end on
    // the last page.
    if (count > rows) w_scroll_mark(top_line, last_top + 1);
    key = w_get_key();
    // Tested outside the switch, where a break would leave only the switch. Esc is the one way out
    // of the loop.
    if (key == kKeyEsc) break;
    switch (key) {
      case kKeyUp: top_line -= 1; break;
      case kKeyDown: top_line += 1; break;
      case kKeyPgUp: top_line -= rows; break;
      case kKeyPgDn: top_line += rows; break;
      case kKeyHome: top_line = 0; break;
      case kKeyEnd: top_line = last_top; break;
      default: w_flush_keys(true);
    }
    top_line = std::clamp(top_line, 0, last_top);
  }
  w_status_close(id);
  return key;
}

}  // namespace velm::kit
