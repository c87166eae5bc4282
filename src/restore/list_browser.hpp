#pragma once
// The program's scrolling pick list in a pop-up box: one key loop over a
// source of rows, which may be the restore work file or an in-memory item
// list. The browser moves, draws and tags through the source; every other
// key goes to the source, which handles it, ignores it or ends the browse.

#include <span>
#include <string>
#include <string_view>

#include "kit/kit.hpp"
#include "restore/work_file.hpp"

namespace velm {
struct Program;
}

namespace velm::restore {

struct ListRow {
  std::string text;
  bool tagged = false;
  bool highlighted = false;  // drawn in the highlight colour though untagged
};

// What a source made of a key the browser could not place.
enum class KeyAnswer {
  unknown,  // not a key of this list: pending keys go, with a beep
  ignored,  // a key of this list that does nothing now
  handled,  // done; the rows stand as they were
  redraw,   // done; draw every visible row again
  home,     // done; item 1 becomes top and current
  end,      // the browse ends with the result given
};

class ListSource {
 public:
  virtual ~ListSource() = default;
  virtual int count() = 0;
  virtual int text_width() = 0;
  virtual ListRow row(int item) = 0;  // items count from 0
  // Right, Left and Space; false when tagging is off for this list.
  virtual bool tag(int item, TagAction action) = 0;
  virtual int help_context() = 0;
  // What the source shows around the rows (a heading on the border).
  virtual void decorate(kit::Kit&) {}
  // The current item (from 0) changed, or the rows were drawn afresh.
  virtual void show_current(int) {}
  // `current` from 0; `result` is the browse's answer for KeyAnswer::end.
  virtual KeyAnswer key(int key, int current, int& result) = 0;
};

// Browses inside the selected box, whose border holds the list area.
// Answers 0 for the first exit key, -1 for the second and so on, or what
// the source ended with.
int list_browser(Program& program, ListSource& source, std::span<const int> exit_keys, int start = 0);
// Opens a bordered box titled `title`, browses in it and closes it.
int list_popup(Program& program, ListSource& source, std::string_view title, kit::Rect rect,
               std::span<const int> exit_keys, int start = 0);

// The bottom line of a list: what the keys do.
inline constexpr std::string_view kListModeKeysLine = "\x18\x19 scrolls, Press ESC to exit";
inline constexpr std::string_view kKeysLine = "\x18\x19 scrolls, F10 accepts, ESC exits";

}  // namespace velm::restore
