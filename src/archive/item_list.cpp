#include "archive/item_list.hpp"

#include <algorithm>

#include "frame/program.hpp"

namespace velm::archive {

namespace {

constexpr int kHelpItemList = 25;
constexpr uint8_t kTagMark = 251;
constexpr std::string_view kBottomLine = "\x18\x19 scrolls, F10 accepts, ESC exits";

bool is_heading(const Item& item) { return item.text.find('<') != std::string::npos; }

class ItemBrowser {
 public:
  ItemBrowser(Program& program, std::vector<Item>& items, const ItemActions& actions, int rows, int start)
      : program_(program), kit_(program.kit), items_(items), actions_(actions), rows_(rows) {
    current_ = std::clamp(start, 0, std::max(count() - 1, 0));
    for (const auto& item : items_) width_ = std::max(width_, int(item.text.size()) + 1);
  }

  // An exit key's result, an item number, or nothing yet.
  int run(std::span<const int> exit_keys) {
    for (;;) {
      place();
      draw();
      program_.frame.help_context = kHelpItemList;
      const int key = kit_.w_get_key();
      const auto exit = std::find(exit_keys.begin(), exit_keys.end(), key);
      if (exit != exit_keys.end()) return -int(exit - exit_keys.begin());
      if (key == kit::kKeyEnter && count() > 0 && is_heading(items_[std::size_t(current_)]))
        return current_ + 1;
      act(key);
    }
  }

 private:
  int count() const { return int(items_.size()); }

  void place() {
    current_ = std::clamp(current_, 0, std::max(count() - 1, 0));
    if (current_ < top_) top_ = current_;
    if (current_ >= top_ + rows_) top_ = current_ - rows_ + 1;
  }

  void draw() {
    const kit::ColourSet colours = kit_.colours();
    for (int row = 0; row < rows_; ++row) {
      const int i = top_ + row;
      std::string text;
      uint8_t attr = colours.normal;
      if (i < count()) {
        const Item& item = items_[std::size_t(i)];
        text = kit::format_text("%c %-*s", item.tagged ? char(kTagMark) : ' ', width_, item.text.c_str());
        if (item.tagged || is_heading(item)) attr = colours.highlight;
        if (i == current_) attr = colours.reverse;
      }
      kit_.w_print_field(row + 1, 1 + kit::kBorderMargin, attr,
                         kit_.window_rect(kit_.selected()).columns() - 2 - 2 * kit::kBorderMargin, text);
    }
    if (count() > rows_) kit_.w_scroll_mark(current_, count());
    if (actions_.option) kit_.w_put_string(0, 1, colours.border, actions_.option());
  }

  void tag(int i, bool on) {
    Item& item = items_[std::size_t(i)];
    if (item.tagged == on) return;
    item.tagged = on;
    if (on && actions_.tag && !actions_.tag(i + 1)) item.tagged = false;
    if (!on && actions_.untag) actions_.untag(i + 1);
  }

  void tag_and_move(bool on) {
    if (count() == 0) return;
    tag(current_, on);
    ++current_;
  }

  void tag_all(bool on) {
    for (int i = 0; i < count(); ++i)
      if (!is_heading(items_[std::size_t(i)])) tag(i, on);
  }

  void act(int key) {
    const bool any = count() > 0;
    switch (key) {
      case kit::kKeyUp: --current_; break;
      case kit::kKeyDown: ++current_; break;
      case kit::kKeyPgUp:
        current_ -= rows_;
        top_ = std::max(0, top_ - rows_);
        break;
      case kit::kKeyPgDn:
        current_ += rows_;
        top_ = std::min(std::max(count() - rows_, 0), top_ + rows_);
        break;
      case kit::kKeyHome: current_ = 0; break;
      case kit::kKeyEnd: current_ = count() - 1; break;
      case kit::kKeyRight: tag_and_move(true); break;
      case kit::kKeyLeft: tag_and_move(false); break;
      case ' ':
        if (any) tag_and_move(!items_[std::size_t(current_)].tagged);
        break;
      case 'T':
      case 't': tag_all(true); break;
      case 'U':
      case 'u': tag_all(false); break;
      case 'S':
      case 's':
      case kit::kKeyF7:
        if (actions_.sort) actions_.sort();
        break;
      case 'V':
      case 'v':
        if (any && actions_.view) actions_.view(current_ + 1);
        break;
      case kit::kKeyF9:
        if (actions_.expiration) actions_.expiration();
        break;
      case kit::kKeyF2:
        if (actions_.toggle_reset) actions_.toggle_reset();
        break;
      case kit::kKeyF8:
        if (actions_.toggle_option) actions_.toggle_option();
        break;
      case kit::kKeyEnter: break;
      default: kit_.w_flush_keys(true);
    }
  }

  Program& program_;
  kit::Kit& kit_;
  std::vector<Item>& items_;
  const ItemActions& actions_;
  int rows_;
  int width_ = 0;
  int current_ = 0;
  int top_ = 0;
};

}  // namespace

int list_popup(Program& program, std::vector<Item>& items, std::string_view title, kit::Rect rect,
               std::span<const int> exit_keys, const ItemActions& actions, int start) {
  kit::Kit& kit = program.kit;
  const int count = std::max(int(items.size()), 1);
  if (count < rect.rows() - 2) rect.bottom = rect.top + count + 1;
  const int box = kit.w_open_box(rect.top, rect.left, rect.bottom, rect.right, title, kit::kStylePopup);
  if (box == 0) return 0;
  const int selected = kit.selected();
  kit.w_select(0);
  kit.w_print_center(kit::kRows - 1, kit.colours().highlight, kBottomLine);
  kit.w_select(selected);
  ItemBrowser browser(program, items, actions, rect.rows() - 2, start);
  const int result = browser.run(exit_keys);
  kit.w_status_close(box);
  return result;
}

}  // namespace velm::archive
