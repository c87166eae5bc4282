#pragma once
// The window kit: an 80x25 cell screen with windows, boxes, menus, forms,
// pick lists, messages and key reading with hot keys. Rows and columns count
// from 0; -1 centres a box. Drawing goes to the selected window, in
// coordinates relative to its top-left corner (the border row and column
// included); window 0 is the full screen.

#include <array>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/backend.hpp"
#include "kit/keys.hpp"
#include "kit/screen.hpp"

namespace velm::kit {

inline constexpr int kCentre = -1;
inline constexpr int kStylePopup = -2;
inline constexpr int kStyleMenu = -3;
inline constexpr int kStyleForm = -5;
inline constexpr int kBorderMargin = 1;  // blank columns inside a box's side borders
inline constexpr int kMaxWindows = 32;
inline constexpr int kMenuMaxItems = 18;
inline constexpr int kMenuCheck = 0x4000;

// The attribute of 0 in w_set_colours keeps the colour it would replace.
struct ColourSet {
  uint8_t normal = 0x07;
  uint8_t highlight = 0x0F;
  uint8_t reverse = 0x70;
  uint8_t border = 0x07;
};

struct Rect {
  int top = 0, left = 0, bottom = 0, right = 0;
  int rows() const { return bottom - top + 1; }
  int columns() const { return right - left + 1; }
};

using Lines = std::vector<std::string>;

struct MenuItem {
  std::string label;             // its capital letter is the hot letter; empty: separator
  int code = 0;                  // negative: cannot be chosen; kMenuCheck: check mark
  std::function<void()> action;  // runs when the item is chosen
  std::string description;       // w_colour_pick's line for the item
};

enum class FieldKind { text, upper, yes_no, choice };

struct FormField {
  int row = 0;
  int column = 0;  // of the value; the label ends one column before it
  FieldKind kind = FieldKind::text;
  int length = 0;  // 0: the label is a heading drawn at (row, column)
  std::string label;
  std::string text;                  // text, upper-case text and yes/no values
  int choice = 0;                    // 0-based index into choices
  std::vector<std::string> choices;  // the words of a choice field
  bool skip = false;                 // shown but never entered
  bool hidden = false;               // neither shown nor entered
};

// Answers 0 to let the cursor leave the field, 2 to keep it there.
using FieldCheck = std::function<int(int field, int key)>;

enum class PickHook { unhandled, handled, redraw };

struct PickList {
  std::vector<std::string> items;                // or count with format
  int count = -1;                                // -1: items.size()
  std::function<std::string(int index)> format;  // row text of an item
  std::string title;
  Rect rect{kCentre, kCentre, 0, 0};             // rect.top -1: centred
  std::vector<int> exit_keys;                    // the i-th (from 1) ends with -i
  int start = 0;                                 // first current item, 0-based
  // Extra keys of one list; `current` may be changed by the hook.
  std::function<PickHook(int key, int& current)> key_hook;
};

class Kit {
 public:
  explicit Kit(Backend& backend);
  Kit(const Kit&) = delete;
  Kit& operator=(const Kit&) = delete;

  Backend& backend() { return backend_; }
  const Screen& screen() const { return screen_; }
  const Cursor& cursor() const { return cursor_; }

  // --- start and end -------------------------------------------------------
  void w_screen_init();
  void w_save_screen();
  void w_screen_done();
  bool colour_display() const { return colour_display_; }
  // Off: a monochrome display whatever the terminal offers (kept over
  // w_screen_init).
  void set_colour_display(bool on) {
    colour_display_ = on;
    mono_ = !on;
  }

  // --- windows -------------------------------------------------------------
  int w_create(int top, int left, int bottom, int right);  // id, 0 on failure
  void w_delete(int id);
  void w_select(int id);
  int selected() const { return selected_; }
  bool exists(int id) const;
  Rect window_rect(int id) const;
  void w_save_under(int id);
  void w_restore_under(int id);
  void w_goto(int id, int top, int left);
  // Opens, saves under, frames, titles and selects a box in the style's
  // colours. top or left -1 centres the box; bottom and right then count as
  // if it stood at row or column 0. Answers its id, 0 when no window is free.
  int w_open_box(int top, int left, int bottom, int right, std::string_view title, int style);
  // A window slot set aside now for a box that must open later whatever else
  // is open, and without allocating: the pop-up of a critical DOS error.
  // w_open_reserved_box opens the box (placed as w_open_box places one) in
  // that slot; closing the box hands the slot back to its holder, not to the
  // pool. Answers 0 when no slot is free, or the slot is not free to open.
  int w_reserve_window();
  int w_open_reserved_box(int reserved, int top, int left, int bottom, int right, std::string_view title,
                          int style);
  void w_close_box();  // the box opened last: what lay under comes back
  void w_frame(std::string_view title = {});  // the selected window's border
  static int w_centre_top(int rows) { return (kRows - rows) / 2; }
  static int w_centre_left(int columns) { return (kColumns - columns) / 2; }
  void set_shadows(bool on) { shadows_ = on; }
  bool shadows() const { return shadows_; }
  void set_centring(bool on) { centring_ = on; }
  bool centring() const { return centring_; }
  void set_scroll_marker(bool on) { scroll_marker_ = on; }
  bool scroll_marker() const { return scroll_marker_; }

  // --- colours ---------------------------------------------------------------
  // target: a window id or a box style; a 0 keeps that colour.
  void w_set_colours(int target, uint8_t normal, uint8_t reverse, uint8_t highlight, uint8_t border);
  const ColourSet& colours() const;  // the selected window's
  ColourSet window_colours(int id) const;
  ColourSet style_colours(int style) const;

  // --- drawing in the selected window ---------------------------------------
  void w_clear();
  void w_fill(int top, int left, int bottom, int right, uint8_t ch, uint8_t attr);
  void w_set_attr(int row, int column, int count, uint8_t attr);
  void w_scroll_up(int top, int bottom, int lines);
  void w_scroll_down(int top, int bottom, int lines);
  void w_put_string(int row, int column, uint8_t attr, std::string_view text);
  void w_put_cell(int row, int column, uint8_t ch, uint8_t attr);
  void w_print_at(int row, int column, uint8_t attr, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  void w_print_center(int row, uint8_t attr, std::string_view text);
  void w_print_field(int row, int column, uint8_t attr, int width, std::string_view text);
  // The first capital letter of text in hot_attr, the rest in attr.
  void w_print_hot(int row, int column, std::string_view text, uint8_t attr, uint8_t hot_attr);
  void w_scroll_mark(int current, int total);
  void w_set_cursor(int row, int column);
  // Teletype output at the window's cursor: '\n' starts a new line.
  void w_print(std::string_view text);

  // --- keys and sound ---------------------------------------------------------
  int w_get_key();
  // Also answers kKeyAltDown and kKeyAltUp where the keyboard reports them.
  int w_get_key_or_alt();
  bool w_key_ready();
  void w_flush_keys(bool beep = false);
  void w_tone(unsigned hz, unsigned milliseconds);
  void w_beep();  // the kit's own refusal beep
  void w_delay(unsigned milliseconds);
  void w_cursor_show();
  void w_cursor_hide();
  bool cursor_visible() const { return cursor_.visible; }
  bool w_alt_held() { return backend_.alt_held(); }
  // Shows what has been drawn now, without waiting for the next key wait.
  void w_flush() { present(); }
  void w_hot_key(int key, std::function<void()> routine);  // null removes it
  // Puts a hot key out of reach for a while: its key reads as a plain key,
  // and whatever routine it had (or none) is there again once it is resumed.
  // Neither call allocates. Suspensions of one key nest.
  void w_suspend_hot_key(int key);
  void w_resume_hot_key(int key);
  bool has_hot_key(int key) const { return hot_keys_.count(key) != 0; }
  // The routine of a hot key, so that one taken away can be put back.
  std::function<void()> hot_key_routine(int key) const {
    auto it = hot_keys_.find(key);
    return it == hot_keys_.end() ? nullptr : it->second;
  }
  void set_tone_hook(std::function<void(unsigned hz, unsigned ms)> hook) { tone_hook_ = std::move(hook); }
  void set_silent(bool on) { silent_ = on; }
  bool silent() const { return silent_; }
  // Runs a command on the real console with the screen put away, then
  // shows pause_text and waits for a key; the screen comes back unchanged.
  void w_run_outside(const std::function<void()>& run, std::string_view pause_text);

  // --- menus and forms ----------------------------------------------------------
  int w_menu(int row, int column, std::span<const MenuItem> items, int first, std::string_view title);
  int w_colour_pick(int row, int column, std::span<const MenuItem> items, int first, std::string_view title);
  int w_form(int row, int column, std::vector<FormField>& fields, std::span<const int> exit_keys,
             const FieldCheck& check, std::string_view prompt);
  int w_input_line(int row, int column, std::string_view prompt, std::string& buffer, int max_length);
  int w_char_prompt(int row, int column, std::string_view prompt);
  int w_yes_no(int row, int column, std::string_view prompt);  // 'Y', 'N' or 27

  // --- questions and messages ---------------------------------------------------
  int w_choice(int row, int column, const Lines& text, const Lines& choices, int default_choice,
               std::string_view title = {});
  int w_list_message(std::string_view title, const Lines& text);  // 2 Yes, 1 No, 0 Esc
  int w_message(int row, int column, const Lines& text);
  int w_message_f(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int w_title_message(int row, int column, std::string_view title, const Lines& text);
  int w_status(int row, int column, const Lines& text, std::string_view title = {});
  void w_status_close(int handle);  // closes that box wherever it is among the open ones
  int w_working_on(int row, int column, std::string_view text, uint8_t attr);
  void w_working_off(int handle);
  int w_working_top() const;  // the indicator shown last and still on, 0 when none

  // Told the text of every message and question as its box opens (a screen
  // no one watches sends it on); `question` when an answer is awaited.
  using Observer = std::function<void(const Lines& text, bool question)>;
  void set_observer(Observer observer) { observer_ = std::move(observer); }

  // --- lists ----------------------------------------------------------------------
  int w_pick_list(const PickList& list);
  int w_view_text(const Lines& lines, std::string_view title, int top, int left, int bottom, int right);

 private:
  struct Window {
    bool in_use = false;
    bool reserved = false;  // kept out of the pool for one holder's box
    Rect rect;
    ColourSet colours;
    int cursor_row = 0, cursor_column = 0;
    // What lay under the window (and its shadow) when it was saved; kept in
    // place so that opening a box never allocates.
    bool saved = false;
    Rect saved_rect;
    std::array<Cell, kRows * kColumns> under{};
  };
  struct OpenBox {
    int id;
    int previous;  // the window selected before the box opened
  };

  Window& window(int id) { return windows_[id]; }
  const Window& window(int id) const { return windows_[id]; }
  Window& current() { return windows_[selected_]; }
  void put(int row, int column, uint8_t ch, uint8_t attr);  // window-relative, clipped
  void claim(int id, const Rect& rect);
  static Rect box_rect(int top, int left, int bottom, int right);
  int open_box_in(int id, std::string_view title, int style);
  bool hot_key_suspended(int key) const;
  int get_key(bool alt_events);
  void draw_border(int style, std::string_view title);
  void draw_shadow(const Rect& box);
  void close_box_at(std::size_t position);
  void present();
  void drawn();  // keeps a live screen no more than a moment behind
  int box_for(int row, int column, int rows, int columns, std::string_view title, int style);
  int text_box(int row, int column, std::string_view title, const Lines& text);
  int run_menu(int row, int column, std::span<const MenuItem> items, int first, std::string_view title,
               bool descriptions);
  int edit_line(int row, int column, int width, uint8_t attr, std::string& text, int max_length, bool upper,
                const std::function<bool(int)>& ends);
  int pick_word(const FormField& field, int row, int column);
  void observe(const Lines& text, bool question) {
    if (observer_) observer_(text, question);
  }
  void draw_field(const FormField& field, bool current);

  Backend& backend_;
  Screen screen_;
  Cursor cursor_;
  std::vector<Window> windows_;
  std::vector<OpenBox> boxes_;
  std::map<int, ColourSet> styles_;
  std::map<int, std::function<void()>> hot_keys_;
  std::vector<int> running_hot_keys_;
  std::array<int, 8> suspended_hot_keys_{};
  int suspended_count_ = 0;
  std::map<int, std::pair<Rect, std::vector<Cell>>> working_;
  std::function<void(unsigned, unsigned)> tone_hook_;
  Observer observer_;
  std::chrono::steady_clock::time_point last_present_{};
  int selected_ = 0;
  int next_working_ = 1;
  bool colour_display_ = true;
  bool mono_ = false;
  bool shadows_ = false;
  bool centring_ = true;
  bool scroll_marker_ = true;
  bool silent_ = false;
  bool insert_mode_ = true;
};

// printf into a std::string.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vformat_text(const char* format, va_list args);

// The hot letter of a label: its first capital letter, 0 when none.
char hot_letter(std::string_view label);

}  // namespace velm::kit
