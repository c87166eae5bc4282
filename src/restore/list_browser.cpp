/*
 * Runs the pick list as one key loop over a ListSource. Each key is first compared with the exit
 * keys, then tried as a move or a tag, and otherwise offered to the source, whose answer decides
 * whether to redraw, go to the first item or end. Moves change only the current and top items; the
 * drawing afterwards works out the least that must change on the screen. The source may draw in
 * other windows, so the list box is selected again after calls that can do so.
 */
#include "restore/list_browser.hpp"

#include <algorithm>

#include "frame/program.hpp"

namespace velm::restore {
namespace {

constexpr uint8_t kTagMark = 251;

// The WordStar twins of the moving and tagging keys: the terminal is raw,
// so ^C and ^S arrive as keys like any other.
int plain_key(int key) {
  // A control letter arrives as its place in the alphabet, ^E as 5. Other keys pass through
  // unchanged.
  switch (key) {
    case 5: return kit::kKeyUp;     // ^E
    case 24: return kit::kKeyDown;  // ^X
    case 18: return kit::kKeyPgUp;  // ^R
    case 3: return kit::kKeyPgDn;   // ^C
    case 1: return kit::kKeyHome;   // ^A
    case 2: return kit::kKeyEnd;    // ^B
    case 4: return kit::kKeyRight;  // ^D
    case 19: return kit::kKeyLeft;  // ^S
    default: return key;
  }
}

// Works in the box that is selected when it is constructed. Between keys the current item lies
// within the page_ rows from top_; for an empty list both are 0, and no row is drawn.
class Browser {
 public:
  Browser(Program& program, ListSource& source, int start)
      : program_(program), kit_(program.kit), source_(source), box_(program.kit.selected()) {
    const kit::Rect r = kit_.window_rect(box_);
    page_ = std::max(r.rows() - 2, 1);
    area_left_ = 1 + kit::kBorderMargin;
    area_width_ = r.columns() - 2 - 2 * kit::kBorderMargin;
    current_ = std::clamp(start, 0, last());
    // Puts the starting item on the bottom row where it can: with 50 items, 10 rows and start 30
    // the top is 21, while start 3 gives top 0.
    top_ = std::clamp(current_ - page_ + 1, 0, last_page_top());
    top_ = std::min(top_, current_);
  }

  int run(std::span<const int> exit_keys) {
    kit_.w_cursor_hide();
    source_.decorate(kit_);
    draw_all();
    for (;;) {
      // Set on every turn, since handling the last key may have changed the help context.
      program_.frame.help_context = int16_t(source_.help_context());
      const int key = kit_.w_get_key();
      kit_.w_select(box_);
      // Exit keys are compared before the WordStar twins are translated, so a twin does not end
      // the list in place of the key it stands for.
      const auto exit = std::find(exit_keys.begin(), exit_keys.end(), key);
      if (exit != exit_keys.end()) return -int(exit - exit_keys.begin());
      int result = 0;
      if (act(plain_key(key), result)) return result;
    }
  }

 private:
  int count() { return source_.count(); }
  int last() { return std::max(count() - 1, 0); }
  int last_page_top() { return std::max(count() - page_, 0); }

  // True when the browse ends with `result`.
  bool act(int key, int& result) {
    const int was_current = current_;
    switch (key) {
      case kit::kKeyUp: current_ = std::max(current_ - 1, 0); break;
      case kit::kKeyDown: current_ = std::min(current_ + 1, last()); break;
      case kit::kKeyPgUp: jump(std::max(top_ - page_, 0)); break;
      // With 25 items, 10 rows and top 10, the next page would start at 20 but is held to 15, so
      // the last page stays full.
      case kit::kKeyPgDn: jump(std::min(top_ + page_, last_page_top())); break;
      case kit::kKeyHome: jump(0); break;
      // End makes the first row of the last page current, not the last item: item 15 of 0 to 24
      // with 10 rows.
      case kit::kKeyEnd: jump(last_page_top()); break;
      case kit::kKeyRight: tag_and_move(TagAction::tag); break;
      case kit::kKeyLeft: tag_and_move(TagAction::untag); break;
      case ' ': tag_and_move(TagAction::toggle); break;
      default: return offer(key, result);
    }
    follow(was_current);
    return false;
  }

  bool offer(int key, int& result) {
    switch (source_.key(key, current_, result)) {
      case KeyAnswer::unknown: kit_.w_flush_keys(true); break;
      case KeyAnswer::ignored:
      case KeyAnswer::handled: kit_.w_select(box_); break;
      case KeyAnswer::redraw:
        kit_.w_select(box_);
        // The source may have changed the number of items, so both positions are brought back into
        // range before anything is drawn.
        current_ = std::clamp(current_, 0, last());
        top_ = std::clamp(top_, 0, last_page_top());
        if (current_ < top_ || current_ >= top_ + page_) current_ = top_;
        source_.decorate(kit_);
        draw_all();
        break;
      case KeyAnswer::home:
        kit_.w_select(box_);
        jump(0);
        draw_all();
        break;
      case KeyAnswer::end: return true;
    }
    return false;
  }

  void jump(int top) {
    top_ = top;
    current_ = top;
    full_redraw_ = true;
  }

  void tag_and_move(TagAction action) {
    // An empty list has no item 0 to tag, so the source is not asked.
    if (count() == 0 || !source_.tag(current_, action)) return;
    kit_.w_select(box_);  // the statistics panel may have drawn meanwhile
    // On the last item the position stays, and follow still redraws that row with its new mark.
    current_ = std::min(current_ + 1, last());
  }

  // Shows the move: the whole area after a jump, else a scroll of one line
  // when the current item left the visible rows, and the rows that changed.
  void follow(int was_current) {
    if (full_redraw_) {
      draw_all();
      return;
    }
    // Moves that get here are at most one item, so a scroll of one line is enough; jumps were
    // drawn in full above.
    if (current_ < top_) {
      top_ = current_;
      scroll(-1);
    } else if (current_ >= top_ + page_) {
      top_ = current_ - page_ + 1;
      scroll(1);
    }
    // The old row loses its reverse colour and shows any new tag. With a one-row page it has
    // already scrolled out of view.
    if (was_current >= top_ && was_current < top_ + page_) draw_row(was_current);
    draw_row(current_);
    if (current_ != was_current) show_current();
    mark();
  }

  // Moves the drawn rows up (lines 1) or down (-1) one line; the row that
  // comes into view is drawn by the caller as the current one.
  void scroll(int lines) {
    const kit::Rect r = kit_.window_rect(box_);
    const kit::Screen& screen = kit_.screen();
    // Copies run away from the row being uncovered, so no row is overwritten before it is read:
    // scrolling down with 5 rows copies 3 to 4, then 2 to 3.
    for (int i = 0; i < page_ - 1; ++i) {
      const int to = lines > 0 ? i : page_ - 1 - i;
      const int from = to + lines;
      for (int c = area_left_; c < area_left_ + area_width_; ++c) {
        const kit::Cell cell = screen.at(r.top + 1 + from, r.left + c);
        kit_.w_put_cell(1 + to, c, cell.ch, cell.attr);
      }
    }
  }

  int text_column() {
    // The extra 2 are the tag mark and the space after it.
    const int used = source_.text_width() + 2;
    return area_left_ + (kit_.centring() ? std::max((area_width_ - used) / 2, 0) : 0);
  }

  void draw_all() {
    full_redraw_ = false;
    const uint8_t normal = kit_.colours().normal;
    kit_.w_fill(1, area_left_, page_, area_left_ + area_width_ - 1, ' ', normal);
    for (int i = top_; i < std::min(top_ + page_, count()); ++i) draw_row(i);
    mark();
    show_current();
  }

  void show_current() {
    if (count() == 0) return;
    source_.show_current(current_);
    kit_.w_select(box_);
  }

  void draw_row(int item) {
    if (item < top_ || item >= top_ + page_ || item >= count()) return;
    const ListRow row = source_.row(item);
    const kit::ColourSet colours = kit_.colours();
    uint8_t attr = row.tagged || row.highlighted ? colours.highlight : colours.normal;
    // The current row's colour wins over the tag colour; the mark in front still shows that it is
    // tagged.
    if (item == current_) attr = colours.reverse;
    // The width pads a short row; a row longer than it (the work file's
    // rows are) is shown whole, as far as the list area reaches.
    const std::string text = kit::format_text("%c %-*s", row.tagged ? char(kTagMark) : ' ',
                                              source_.text_width(), row.text.c_str());
    const int column = text_column();
    kit_.w_print_field(1 + item - top_, column, attr,
                       std::min(int(text.size()), area_left_ + area_width_ - column), text);
  }

  void mark() {
    if (count() > page_) kit_.w_scroll_mark(current_, count());
  }

  Program& program_;
  kit::Kit& kit_;
  ListSource& source_;
  int box_;
  int page_ = 1;
  int area_left_ = 0;
  int area_width_ = 0;
  int current_ = 0;
  int top_ = 0;
  // Set by jump and cleared by draw_all; it tells follow that a one-line scroll will not do.
  bool full_redraw_ = false;
};

}  // namespace

int list_browser(Program& program, ListSource& source, std::span<const int> exit_keys, int start) {
  kit::Kit& kit = program.kit;
  const int box = kit.selected();
  kit.w_select(0);
  kit.w_print_center(kit::kRows - 1, kit.colours().highlight,
                     program.frame.list_mode ? kListModeKeysLine : kKeysLine);
  // Must come before the Browser is constructed, which takes the selected window as its list box.
  kit.w_select(box);
  Browser browser(program, source, start);
  return browser.run(exit_keys);
}

int list_popup(Program& program, ListSource& source, std::string_view title, kit::Rect rect,
               std::span<const int> exit_keys, int start) {
  kit::Kit& kit = program.kit;
  const int box = kit.w_open_box(rect.top, rect.left, rect.bottom, rect.right, title, kit::kStylePopup);
  // Without a box nothing is browsed, and the caller gets the same 0 as for the first exit key.
  if (box == 0) return 0;
  const int result = list_browser(program, source, exit_keys, start);
  kit.w_status_close(box);
  return result;
}

}  // namespace velm::restore
