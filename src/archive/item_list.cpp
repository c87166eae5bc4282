/*
 * Lets the user browse and tag a list held in memory by wrapping it as a source for the restore
 * browser. The browser asks the source for rows and hands it keys and tag requests; the source
 * changes the items in place and tells the caller through ItemActions, numbering items from 1
 * where the browser counts from 0. Items and actions are held by reference and must outlive the
 * browse.
 */
#include "archive/item_list.hpp"

#include <algorithm>

#include "frame/program.hpp"
#include "restore/list_browser.hpp"

namespace velm::archive {

namespace {

bool is_heading(const Item& item) { return item.text.find('<') != std::string::npos; }

constexpr int kHelpItemList = 25;

// The manual selection's items as a source of the list browser: tags go
// through the selection's own operations.
class ItemSource : public restore::ListSource {
 public:
  ItemSource(std::vector<Item>& items, const ItemActions& actions) : items_(items), actions_(actions) {}

  int count() override { return int(items_.size()); }
  int text_width() override {
    int width = 0;
    for (const auto& item : items_) width = std::max(width, int(item.text.size()) + 1);
    return width;
  }
  restore::ListRow row(int i) override {
    const Item& item = items_[std::size_t(i)];
    return {item.text, item.tagged, is_heading(item)};
  }
  bool tag(int i, restore::TagAction action) override {
    const bool on = action == restore::TagAction::toggle ? !items_[std::size_t(i)].tagged
                                                         : action == restore::TagAction::tag;
    set_tag(i, on);
    return true;
  }
  int help_context() override { return kHelpItemList; }
  void decorate(kit::Kit& kit) override {
    if (actions_.option) kit.w_put_string(0, 1, kit.colours().border, actions_.option());
  }

  restore::KeyAnswer key(int key, int current, int& result) override {
    using restore::KeyAnswer;
    const bool any = count() > 0;
    switch (key) {
      case 'T':
      case 't': return tag_all(true);
      case 'U':
      case 'u': return tag_all(false);
      case 'S':
      case 's':
      case kit::kKeyF7: return run(actions_.sort, KeyAnswer::redraw);
      case 'V':
      case 'v':
        if (any && actions_.view) actions_.view(current + 1);
        return KeyAnswer::handled;
      case kit::kKeyF9: return run(actions_.expiration, KeyAnswer::handled);
      case kit::kKeyF2: return run(actions_.toggle_reset, KeyAnswer::handled);
      case kit::kKeyF8: return run(actions_.toggle_option, KeyAnswer::redraw);
      case 'O':
      case 'o':
      case kit::kKeyF6:
      case kit::kKeyF5: return KeyAnswer::ignored;
      case kit::kKeyEnter:
        // Enter ends the browse only on a heading. Index 0 gives 1, so the result stays positive
        // and apart from the exit keys' 0, -1 and so on.
        if (!any || !is_heading(items_[std::size_t(current)])) return KeyAnswer::ignored;
        result = current + 1;
        return KeyAnswer::end;
      default: return KeyAnswer::unknown;
    }
  }

 private:
  static restore::KeyAnswer run(const std::function<void()>& action, restore::KeyAnswer answer) {
    // Calling an empty std::function throws, so a missing action is passed over; the key still
    // gets its answer.
    if (action) action();
    return answer;
  }

  void set_tag(int i, bool on) {
    Item& item = items_[std::size_t(i)];
    // A row already in the wanted state makes no callback, so tagging it twice reports it once.
    // The tag is set before the caller is asked and taken back on false. Neither callback may
    // resize the list, since the reference would dangle.
    if (item.tagged == on) return;
    item.tagged = on;
    if (on && actions_.tag && !actions_.tag(i + 1)) item.tagged = false;
    if (!on && actions_.untag) actions_.untag(i + 1);
  }

  restore::KeyAnswer tag_all(bool on) {
    // A refused item does not stop the loop; the rows after it are still tried.
    for (int i = 0; i < count(); ++i)
      if (!is_heading(items_[std::size_t(i)])) set_tag(i, on);
    return restore::KeyAnswer::home;
  }

  std::vector<Item>& items_;
  const ItemActions& actions_;
};

}  // namespace

int list_popup(Program& program, std::vector<Item>& items, std::string_view title, kit::Rect rect,
               std::span<const int> exit_keys, const ItemActions& actions, int start) {
  const int count = std::max(int(items.size()), 1);
  // An empty list still gets one row. Three items in a taller box with its top at 4 put the bottom
  // at 4 + 3 + 1 = 8, which leaves two rows for the frame.
  if (count < rect.rows() - 2) rect.bottom = rect.top + count + 1;
  ItemSource source(items, actions);
  bool& manual = program.browser.manual_selection;
  manual = true;
  const int result = restore::list_popup(program, source, title, rect, exit_keys, start);
  manual = false;
  return result;
}

}  // namespace velm::archive
