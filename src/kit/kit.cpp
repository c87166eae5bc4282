/*
 * Keeps the screen as a grid of cells, draws windows and boxes into it and hands it to the backend
 * to show. Drawing in the selected window is clipped to it and only changes cells; they reach the
 * display at the next present, which key waits, polls and delays make, and drawn on a live
 * backend. A box saves the cells it covers and the selection before it, and closing brings both
 * back, so overlapping boxes have to close newest first. Window 0, the full screen, cannot be
 * deleted and is the fallback selection, which leaves id 0 free to mean failure.
 */
#include "kit/kit.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace velm::kit {
namespace {

// Box borders per style: corners, horizontal and vertical line characters.
struct BorderSet {
  uint8_t top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
};
constexpr BorderSet kSingle = {218, 191, 192, 217, 196, 179};
constexpr BorderSet kDouble = {201, 187, 200, 188, 205, 186};

BorderSet border_for(int style) { return style == kStyleMenu ? kSingle : kDouble; }

constexpr uint8_t kShadowAttr = 0x08;

uint8_t keep_or(uint8_t value, uint8_t old) { return value == 0 ? old : value; }

// Windows are created only with a rectangle that passes here, and w_goto makes its own check.
// Drawing relies on that: put clips to the window and not to the screen.
bool on_screen(const Rect& r) {
  return r.top >= 0 && r.left >= 0 && r.bottom < kRows && r.right < kColumns && r.top <= r.bottom &&
         r.left <= r.right;
}

}  // namespace

std::string vformat_text(const char* format, va_list args) {
  va_list copy;
  // The arguments are walked twice, once to measure and once to write, and a va_list cannot be
  // reused after the first walk.
  va_copy(copy, args);
  int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (size <= 0) return {};
  // One byte more than the text, for the terminator vsnprintf writes; the resize below takes it
  // off again.
  std::string out(std::size_t(size) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(std::size_t(size));
  return out;
}

std::string format_text(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = vformat_text(format, args);
  va_end(args);
  return out;
}

// Only A to Z count: "eXit" gives 'X', and a label in small letters or digits gives 0.
char hot_letter(std::string_view label) {
  for (char c : label)
    if (c >= 'A' && c <= 'Z') return c;
  return 0;
}

std::string Screen::row_text(int row) const {
  std::string out(kColumns, ' ');
  for (int c = 0; c < kColumns; ++c) out[c] = char(at(row, c).ch);
  return out;
}

Kit::Kit(Backend& backend) : backend_(backend), windows_(kMaxWindows) {
  // Window 0 is in use from the start, so the searches for a free slot begin at 1. The list has
  // its full length here and never grows, so references to windows stay good.
  windows_[0].in_use = true;
  windows_[0].rect = {0, 0, kRows - 1, kColumns - 1};
  colour_display_ = backend_.colour_display();
  // w_set_colours changes only styles found in this map, so a new style has to be entered here
  // first.
  for (int style : {kStylePopup, kStyleMenu, kStyleForm}) styles_[style] = ColourSet{};
  boxes_.reserve(kMaxWindows);
}

// --- start and end -------------------------------------------------------------

void Kit::w_screen_init() {
  backend_.start();
  colour_display_ = backend_.colour_display() && !mono_;
}

// The host keeps the user's console while the kit runs (the terminal's
// alternate screen), so there is nothing to copy here.
void Kit::w_save_screen() {}

void Kit::w_screen_done() { backend_.stop(); }

// --- windows -------------------------------------------------------------------

int Kit::w_create(int top, int left, int bottom, int right) {
  const Rect rect{top, left, bottom, right};
  if (!on_screen(rect)) return 0;
  for (int id = 1; id < kMaxWindows; ++id)
    if (!windows_[id].in_use && !windows_[id].reserved) {
      claim(id, rect);
      return id;
    }
  return 0;
}

// Makes a slot a fresh window with window 0's present colours. Clearing saved matters when a slot
// is used again: the cells its last owner saved must not come back. The reserved mark is left
// alone.
void Kit::claim(int id, const Rect& rect) {
  Window& w = window(id);
  w.in_use = true;
  w.rect = rect;
  w.colours = windows_[0].colours;
  w.cursor_row = w.cursor_column = 0;
  w.saved = false;
}

bool Kit::exists(int id) const { return id >= 0 && id < kMaxWindows && windows_[id].in_use; }

// An unknown id gives the default rectangle, which still counts as one row and one column, so
// callers cannot tell it by its size.
Rect Kit::window_rect(int id) const { return exists(id) ? windows_[id].rect : Rect{}; }

// Frees the slot without touching the screen; the cells under the window must be restored before
// this, since the saved mark goes too. A reserved slot keeps its reserved mark and so stays out of
// w_create's reach.
void Kit::w_delete(int id) {
  if (id <= 0 || !exists(id)) return;
  windows_[id].in_use = false;
  windows_[id].saved = false;
  if (selected_ == id) selected_ = 0;
}

void Kit::w_select(int id) {
  if (exists(id)) selected_ = id;
}

void Kit::w_save_under(int id) {
  if (!exists(id)) return;
  Window& w = window(id);
  Rect area = w.rect;
  // The shadow falls one row below and two columns to the right, so those cells are saved as well,
  // as far as the screen goes. A box from (5, 10) to (9, 30) saves (5, 10) to (10, 32).
  if (shadows_ && id != 0) {
    area.bottom = std::min(area.bottom + 1, kRows - 1);
    area.right = std::min(area.right + 2, kColumns - 1);
  }
  // Kept apart from the window's rectangle, so that restoring covers the same cells even if
  // shadows were switched in between.
  w.saved_rect = area;
  // under is indexed by screen position, as the screen is, so saving and restoring need no
  // offsets.
  for (int r = area.top; r <= area.bottom; ++r)
    for (int c = area.left; c <= area.right; ++c) w.under[r * kColumns + c] = screen_.at(r, c);
  w.saved = true;
}

void Kit::w_restore_under(int id) {
  if (!exists(id) || !window(id).saved) return;
  const Window& w = window(id);
  const Rect& area = w.saved_rect;
  for (int r = area.top; r <= area.bottom; ++r)
    for (int c = area.left; c <= area.right; ++c) screen_.at(r, c) = w.under[r * kColumns + c];
}

void Kit::w_goto(int id, int top, int left) {
  if (id <= 0 || !exists(id)) return;
  Window& w = window(id);
  const Rect old = w.rect;
  Rect moved{top, left, top + old.rows() - 1, left + old.columns() - 1};
  if (moved.top < 0 || moved.left < 0 || moved.bottom >= kRows || moved.right >= kColumns) return;
  // The window's own picture is taken first, then the old background is put back, and only then is
  // the new background saved. In another order, where the old and new places overlap, the window's
  // own cells would be saved as background.
  std::vector<Cell> content;
  content.reserve(std::size_t(old.rows() * old.columns()));
  for (int r = old.top; r <= old.bottom; ++r)
    for (int c = old.left; c <= old.right; ++c) content.push_back(screen_.at(r, c));
  const bool had_saved = w.saved;
  if (had_saved) w_restore_under(id);
  w.rect = moved;
  if (had_saved) w_save_under(id);
  auto cell = content.begin();
  for (int r = moved.top; r <= moved.bottom; ++r)
    for (int c = moved.left; c <= moved.right; ++c) screen_.at(r, c) = *cell++;
}

// A centred box is given as if its corner were at row or column 0.
Rect Kit::box_rect(int top, int left, int bottom, int right) {
  // bottom and right come in as the last row and column of a box at 0. With bottom 4 the box has 5
  // rows, so top becomes (25 - 5) / 2 = 10 and bottom 14.
  if (top == kCentre) {
    top = w_centre_top(bottom + 1);
    bottom += top;
  }
  if (left == kCentre) {
    left = w_centre_left(right + 1);
    right += left;
  }
  return {top, left, bottom, right};
}

int Kit::w_open_box(int top, int left, int bottom, int right, std::string_view title, int style) {
  const Rect r = box_rect(top, left, bottom, right);
  return open_box_in(w_create(r.top, r.left, r.bottom, r.right), title, style);
}

int Kit::w_reserve_window() {
  for (int id = 1; id < kMaxWindows; ++id)
    if (!windows_[id].in_use && !windows_[id].reserved) {
      windows_[id].reserved = true;
      return id;
    }
  return 0;
}

int Kit::w_open_reserved_box(int reserved, int top, int left, int bottom, int right, std::string_view title,
                             int style) {
  if (reserved <= 0 || reserved >= kMaxWindows) return 0;
  const Window& slot = window(reserved);
  const Rect r = box_rect(top, left, bottom, right);
  // The slot must be reserved and closed at the moment, so a second box cannot open in it over the
  // first.
  if (!slot.reserved || slot.in_use || !on_screen(r)) return 0;
  claim(reserved, r);
  return open_box_in(reserved, title, style);
}

// The box list has room for every window from the start, so that opening a
// box allocates nothing.
int Kit::open_box_in(int id, std::string_view title, int style) {
  if (id == 0) return 0;
  // The colours are copied, so a later change of the style does not reach a box already open.
  window(id).colours = style_colours(style);
  // The order counts: the background is saved before anything is drawn, the old selection is noted
  // before it changes, and the box is selected before w_clear and draw_border, which draw in the
  // selected window.
  w_save_under(id);
  boxes_.push_back({id, selected_});
  selected_ = id;
  w_clear();
  draw_border(style, title);
  if (shadows_) draw_shadow(window(id).rect);
  return id;
}

void Kit::w_frame(std::string_view title) { draw_border(kStylePopup, title); }

// The selected window's outermost rows and columns in the lines of a box
// style, with the title centred on the top row.
void Kit::draw_border(int style, std::string_view title) {
  const BorderSet b = border_for(style);
  const uint8_t attr = colours().border;
  const Rect& r = current().rect;
  const int h = r.rows() - 1, w = r.columns() - 1;
  for (int c = 1; c < w; ++c) {
    put(0, c, b.horizontal, attr);
    put(h, c, b.horizontal, attr);
  }
  for (int row = 1; row < h; ++row) {
    put(row, 0, b.vertical, attr);
    put(row, w, b.vertical, attr);
  }
  put(0, 0, b.top_left, attr);
  put(0, w, b.top_right, attr);
  put(h, 0, b.bottom_left, attr);
  put(h, w, b.bottom_right, attr);
  // A title of 8 in a box 30 wide starts at column 11. A title too long starts at column 1, which
  // spares the left corner, and is cut at the window's edge.
  if (!title.empty()) w_put_string(0, std::max(1, (r.columns() - int(title.size())) / 2), attr, title);
}

// Changes attributes only, so the text under the shadow stays readable. It writes to the screen
// directly because the shadow lies outside the window, where put would clip it. Its reach must
// match the extra cells w_save_under keeps, or traces stay behind when the box closes.
void Kit::draw_shadow(const Rect& box) {
  for (int r = box.top + 1; r <= box.bottom + 1; ++r)
    for (int c = box.right + 1; c <= box.right + 2; ++c)
      if (Screen::inside(r, c)) screen_.at(r, c).attr = kShadowAttr;
  for (int c = box.left + 2; c <= box.right; ++c)
    if (Screen::inside(box.bottom + 1, c)) screen_.at(box.bottom + 1, c).attr = kShadowAttr;
}

void Kit::close_box_at(std::size_t position) {
  // A copy, since the erase below removes the entry. Restoring comes before w_delete, after which
  // w_restore_under would refuse the id.
  const OpenBox box = boxes_[position];
  boxes_.erase(boxes_.begin() + std::ptrdiff_t(position));
  w_restore_under(box.id);
  w_delete(box.id);
  // The earlier window may have been deleted while this box was open.
  selected_ = exists(box.previous) ? box.previous : 0;
}

void Kit::w_close_box() {
  if (!boxes_.empty()) close_box_at(boxes_.size() - 1);
}

// --- colours -------------------------------------------------------------------

void Kit::w_set_colours(int target, uint8_t normal, uint8_t reverse, uint8_t highlight, uint8_t border) {
  ColourSet* set = nullptr;
  if (target < 0) {
    auto it = styles_.find(target);
    if (it == styles_.end()) return;
    set = &it->second;
  } else if (exists(target)) {
    set = &window(target).colours;
  } else {
    return;
  }
  set->normal = keep_or(normal, set->normal);
  set->reverse = keep_or(reverse, set->reverse);
  set->highlight = keep_or(highlight, set->highlight);
  set->border = keep_or(border, set->border);
}

const ColourSet& Kit::colours() const { return window(selected_).colours; }

ColourSet Kit::window_colours(int id) const { return exists(id) ? window(id).colours : ColourSet{}; }

ColourSet Kit::style_colours(int style) const {
  auto it = styles_.find(style);
  return it == styles_.end() ? ColourSet{} : it->second;
}

// --- drawing ---------------------------------------------------------------------

void Kit::put(int row, int column, uint8_t ch, uint8_t attr) {
  const Rect& r = current().rect;
  if (row < 0 || column < 0 || row >= r.rows() || column >= r.columns()) return;
  screen_.at(r.top + row, r.left + column) = {ch, attr};
}

void Kit::w_clear() {
  const Rect& r = current().rect;
  w_fill(0, 0, r.rows() - 1, r.columns() - 1, ' ', colours().normal);
}

void Kit::w_fill(int top, int left, int bottom, int right, uint8_t ch, uint8_t attr) {
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) put(r, c, ch, attr);
  drawn();
}

void Kit::w_set_attr(int row, int column, int count, uint8_t attr) {
  const Rect& r = current().rect;
  for (int c = column; c < column + count; ++c)
    if (row >= 0 && c >= 0 && row < r.rows() && c < r.columns()) screen_.at(r.top + row, r.left + c).attr = attr;
  drawn();
}

void Kit::w_scroll_up(int top, int bottom, int lines) {
  const Rect& r = current().rect;
  const int width = r.columns();
  for (int row = top; row <= bottom; ++row)
    for (int c = 0; c < width; ++c) {
      const int from = row + lines;
      const Cell cell = from <= bottom ? screen_.at(r.top + from, r.left + c) : Cell{' ', colours().normal};
      put(row, c, cell.ch, cell.attr);
    }
  drawn();
}

void Kit::w_scroll_down(int top, int bottom, int lines) {
  const Rect& r = current().rect;
  const int width = r.columns();
  // From the bottom up, for the same reason: the rows move down, so the lower ones must be copied
  // first.
  for (int row = bottom; row >= top; --row)
    for (int c = 0; c < width; ++c) {
      const int from = row - lines;
      const Cell cell = from >= top ? screen_.at(r.top + from, r.left + c) : Cell{' ', colours().normal};
      put(row, c, cell.ch, cell.attr);
    }
  drawn();
}

void Kit::w_put_string(int row, int column, uint8_t attr, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) put(row, column + int(i), uint8_t(text[i]), attr);
  drawn();
}

void Kit::w_put_cell(int row, int column, uint8_t ch, uint8_t attr) {
  put(row, column, ch, attr);
  drawn();
}

void Kit::w_print_at(int row, int column, uint8_t attr, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = vformat_text(format, args);
  va_end(args);
  w_put_string(row, column, attr, text);
}

void Kit::w_print_center(int row, uint8_t attr, std::string_view text) {
  const int width = current().rect.columns();
  w_put_string(row, std::max(0, (width - int(text.size())) / 2), attr, text);
}

void Kit::w_print_field(int row, int column, uint8_t attr, int width, std::string_view text) {
  // Cut or padded to exactly width cells, so a shorter value wipes out the longer one before it. A
  // negative width counts as 0.
  std::string field(text.substr(0, std::size_t(std::max(width, 0))));
  field.resize(std::size_t(std::max(width, 0)), ' ');
  w_put_string(row, column, attr, field);
}

void Kit::w_print_hot(int row, int column, std::string_view text, uint8_t attr, uint8_t hot_attr) {
  w_put_string(row, column, attr, text);
  if (const char letter = hot_letter(text); letter != 0)
    w_set_attr(row, column + int(text.find(letter)), 1, hot_attr);
}

// The marker stands on the right border, at the place of current (0-based)
// among total.
void Kit::w_scroll_mark(int current_item, int total) {
  if (!scroll_marker_ || total <= 0) return;
  const Rect& r = current().rect;
  // The two corners are left out. With 12 rows the track is 10: item 9 of 19 gives 9 * 9 / 18 = 4
  // and stands on row 5, the last item on row 10. A single item skips the division, which would be
  // by zero.
  const int track = r.rows() - 2;
  if (track <= 0) return;
  const uint8_t attr = colours().border;
  for (int row = 1; row <= track; ++row) put(row, r.columns() - 1, 177, attr);
  const int place = total > 1 ? current_item * (track - 1) / (total - 1) : 0;
  put(1 + std::clamp(place, 0, track - 1), r.columns() - 1, 254, attr);
}

// Sets both the window's own cursor, where w_print goes on, and the screen's, which is the one
// shown. Selecting another window moves neither.
void Kit::w_set_cursor(int row, int column) {
  Window& w = current();
  w.cursor_row = row;
  w.cursor_column = column;
  cursor_.row = w.rect.top + row;
  cursor_.column = w.rect.left + column;
}

void Kit::w_print(std::string_view text) {
  Window& w = current();
  for (char ch : text) {
    // The wrap waits for the next character, so filling the last column does not scroll yet, and a
    // '\n' right after a full line breaks it once, not twice.
    if (ch == '\n' || w.cursor_column >= w.rect.columns()) {
      w.cursor_column = 0;
      if (++w.cursor_row >= w.rect.rows()) {
        w_scroll_up(0, w.rect.rows() - 1, 1);
        w.cursor_row = w.rect.rows() - 1;
      }
      if (ch == '\n') continue;
    }
    put(w.cursor_row, w.cursor_column++, uint8_t(ch), colours().normal);
  }
  w_set_cursor(w.cursor_row, w.cursor_column);
}

// --- keys and sound --------------------------------------------------------------

void Kit::present() {
  backend_.present(screen_, cursor_);
  last_present_ = std::chrono::steady_clock::now();
}

// Limits a live backend to one update in 40 ms while drawing goes on. What is drawn within that
// time waits for a later draw or present.
void Kit::drawn() {
  constexpr auto kLiveDelay = std::chrono::milliseconds(40);
  if (backend_.live() && std::chrono::steady_clock::now() - last_present_ >= kLiveDelay) present();
}

int Kit::w_get_key() { return get_key(false); }

int Kit::w_get_key_or_alt() { return get_key(true); }

int Kit::get_key(bool alt_events) {
  for (;;) {
    present();
    const int key = alt_events ? backend_.wait_key_or_alt() : backend_.wait_key();
    if (key == kKeyAltDown || key == kKeyAltUp) {
      if (alt_events) return key;
      continue;
    }
    auto hot = hot_keys_.find(key);
    const bool running =
        std::find(running_hot_keys_.begin(), running_hot_keys_.end(), key) != running_hot_keys_.end();
    // A hot key pressed while its own routine runs reads as a plain key, which keeps the routine
    // from starting itself again.
    if (hot == hot_keys_.end() || running || hot_key_suspended(key)) return key;
    // A hot key may run in the middle of any screen: whatever it draws, that
    // screen comes back as it was.
    const auto routine = hot->second;
    const Screen screen = screen_;
    const Cursor cursor = cursor_;
    const int selected = selected_;
    running_hot_keys_.push_back(key);
    try {
      routine();
    } catch (...) {
      // Without this the key would count as running for good and never start its routine again.
      // Routines nest, so the last entry is this one's.
      running_hot_keys_.pop_back();
      throw;
    }
    running_hot_keys_.pop_back();
    screen_ = screen;
    cursor_ = cursor;
    selected_ = exists(selected) ? selected : 0;
  }
}

bool Kit::w_key_ready() {
  present();
  return backend_.key_ready();
}

void Kit::w_flush_keys(bool beep) {
  backend_.discard_keys();
  if (beep) w_beep();
}

void Kit::w_tone(unsigned hz, unsigned milliseconds) {
  if (!silent_ && tone_hook_) tone_hook_(hz, milliseconds);
}

void Kit::w_beep() { w_tone(1000, 100); }

void Kit::w_delay(unsigned milliseconds) {
  present();
  backend_.sleep(milliseconds);
}

void Kit::w_cursor_show() { cursor_.visible = true; }
void Kit::w_cursor_hide() { cursor_.visible = false; }

void Kit::w_hot_key(int key, std::function<void()> routine) {
  if (routine)
    hot_keys_[key] = std::move(routine);
  else
    hot_keys_.erase(key);
}

// Each call takes one of eight places, also for a key already held, which is how suspensions nest.
// Nothing is added once all are taken.
void Kit::w_suspend_hot_key(int key) {
  if (suspended_count_ < int(suspended_hot_keys_.size())) suspended_hot_keys_[std::size_t(suspended_count_++)] = key;
}

void Kit::w_resume_hot_key(int key) {
  auto& held = suspended_hot_keys_;
  for (int i = suspended_count_ - 1; i >= 0; --i)
    if (held[std::size_t(i)] == key) {
      // Closes the gap by moving later entries down, and removes one entry only: a key suspended
      // twice stays suspended after the first resume. A key not held changes nothing.
      std::copy(held.begin() + i + 1, held.begin() + suspended_count_, held.begin() + i);
      --suspended_count_;
      return;
    }
}

bool Kit::hot_key_suspended(int key) const {
  const auto first = suspended_hot_keys_.begin(), last = first + suspended_count_;
  return std::find(first, last, key) != last;
}

void Kit::w_run_outside(const std::function<void()>& run, std::string_view pause_text) {
  present();
  // On a false answer the pause is made here, in the selected window. The backend is asked for the
  // key directly, so hot keys do not run during it.
  if (backend_.run_outside(run, pause_text)) return;
  w_print(pause_text);
  present();
  backend_.wait_key();
}

// --- status pop-ups and the working indicator -----------------------------------

int Kit::w_working_on(int row, int column, std::string_view text, uint8_t attr) {
  // Screen coordinates, whatever window is selected. Text past the last column is cut: ten
  // characters at column 75 fill 75 to 79.
  const Rect area{row, column, row, std::min(kColumns - 1, column + int(text.size()) - 1)};
  std::vector<Cell> under;
  for (int c = area.left; c <= area.right; ++c) under.push_back(screen_.at(row, c));
  for (int c = area.left; c <= area.right; ++c) screen_.at(row, c) = {uint8_t(text[std::size_t(c - column)]), attr};
  const int handle = next_working_++;
  working_[handle] = {area, std::move(under)};
  // Shown at once, since the program may work for long before it next waits for a key.
  present();
  return handle;
}

// Handles only grow and the map is sorted, so the last entry is the newest.
int Kit::w_working_top() const { return working_.empty() ? 0 : working_.rbegin()->first; }

// Puts back the cells found when the indicator went on, so overlapping ones have to go off newest
// first. The change shows at the next present, and a handle already off is ignored.
void Kit::w_working_off(int handle) {
  auto it = working_.find(handle);
  if (it == working_.end()) return;
  const auto& [area, under] = it->second;
  for (int c = area.left; c <= area.right; ++c) screen_.at(area.top, c) = under[std::size_t(c - area.left)];
  working_.erase(it);
}

}  // namespace velm::kit
