// The help window: one panel at a time, its links followed by keys, the
// window moved by the arrows, and the screen beneath shown while Alt is held.
#include <climits>
#include <cstdlib>
#include <new>

#include "frame/colours.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "help/help.hpp"
#include "kit/kit.hpp"

namespace velm::help {
namespace {

constexpr int kLastRow = kit::kRows - 1;
constexpr int kLastColumn = kit::kColumns - 1;

// Reads a number as %d does: blanks, a sign, digits; too large saturates.
bool scan_number(std::string_view text, std::size_t& at, int& value) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  // The sign and digits are read through a copy of the position, so a failed scan leaves value
  // alone and at no further than the blanks.
  std::size_t pos = at;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
  if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return false;
  long long number = 0;
  // Capping after each digit keeps the product far inside long long, however many digits follow. A
  // negative number therefore stops at -INT_MAX.
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
    number = std::min<long long>(number * 10 + (text[pos] - '0'), INT_MAX);
  value = int(negative ? -number : number);
  at = pos;
  return true;
}

// A label word between two numbers (%s): anything up to a blank.
bool scan_word(std::string_view text, std::size_t& at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  const std::size_t start = at;
  while (at < text.size() && text[at] != ' ' && text[at] != '\t') ++at;
  return at > start;
}

bool on_screen(const kit::Rect& r) {
  return r.top >= 0 && r.left >= 0 && r.bottom <= kLastRow && r.right <= kLastColumn;
}

// The panel's window; an edge off the screen takes its default, and a
// window that is left inverted or too low to hold title and keys fills the
// screen.
kit::Rect window_of(const Links& links) {
  auto edge = [](int value, int last, int fallback) { return value >= 0 && value <= last ? value : fallback; };
  kit::Rect rect{edge(links.top, kLastRow, 0), edge(links.left, kLastColumn, 0),
                 edge(links.bottom, kLastRow, kLastRow), edge(links.right, kLastColumn, kLastColumn)};
  // All four edges are replaced together, even when only one pair is unusable: top 10 with bottom
  // 5 gives the full screen whatever left and right say.
  if (rect.rows() < 3 || rect.columns() < 1) rect = {0, 0, kLastRow, kLastColumn};
  return rect;
}

// The state of one help session, kept while the user goes from panel to panel. A window of 0 means
// none is open. rect is where the window stands now, which after a move differs from the edges in
// links.
struct Viewer {
  Program& program;
  kit::Kit& kit;
  LineArray& lines;
  int window = 0;
  kit::Rect rect{};
  int previous = 0;
  Links links;
  int line_count = 0;
  int key_links = 0;
  uint8_t normal = 0x07, highlight = 0x0F, bar = 0x70;

  const char* line(int n) const { return (*lines[std::size_t(n)]).data(); }

  bool load(int panel);
  void place_window();
  void draw();
  void draw_line(int row, std::string_view text, uint8_t& attr);
  std::string key_text() const;
  void move(int rows, int columns);
  void peek(bool until_release);
  void close();
};

bool Viewer::load(int panel) {
  line_count = load_help_panel(program, panel, lines);
  if (line_count < 1 || line(0)[0] != '#') {
    if (!program.help.disabled && !program.help.reported)
      error_box(program, "Help panel %d is invalid, no # on first line", panel);
    return false;
  }
  links = parse_link_line(line(0));
  key_links = 0;
  for (int link : links.keys)
    if (link >= 0) ++key_links;
  return true;
}

// Reuses the open window when the new panel wants the same rectangle. The comparison is with the
// current position, so a window the user has moved is closed and made again where the panel's
// links put it. On failure window stays 0, which ends the session in help_viewer.
void Viewer::place_window() {
  const kit::Rect wanted = window_of(links);
  if (window != 0 && wanted.top == rect.top && wanted.left == rect.left && wanted.bottom == rect.bottom &&
      wanted.right == rect.right)
    return;
  // Closing first puts the original screen back, so that the new window saves that screen and not
  // the old panel.
  close();
  rect = wanted;
  window = kit.w_create(rect.top, rect.left, rect.bottom, rect.right);
  if (window == 0) return;
  kit.w_save_under(window);
  if (kit.colour_display()) {
    const auto& entry = program.options.colours[kHelpColours];
    kit.w_set_colours(window, entry[0], entry[3], entry[1], entry[2]);
  }
  kit.w_select(window);
  const kit::ColourSet colours = kit.colours();
  normal = colours.normal;
  highlight = colours.highlight;
  bar = colours.reverse;
}

// Offers only what can have an effect: the arrows (characters 24 to 27 in code page 437) need free
// room beside or above and below the window, and Home, which shows panel 0, is left out when the
// title number is 0.
std::string Viewer::key_text() const {
  std::string text = " ";
  if (rect.left > 0 || rect.right < kLastColumn) text += "\x1a\x1b ";
  if (rect.top > 0 || rect.bottom < kLastRow) text += "\x18\x19 ";
  if (links.title != 0) text += "Home ";
  if (links.page_up >= 0) text += "PgUp ";
  if (key_links > 0) text += "1-" + std::to_string(key_links) + " ";
  text += "<Enter> <Esc> <Alt> ";
  return " Keys: " + text;
}

// The markers switch the colour and show as a blank; a piece whose second
// character is '<' is shown from its third.
void Viewer::draw_line(int row, std::string_view text, uint8_t& attr) {
  auto marker_attr = [&](char c) -> int {
    switch (c) {
      case '%': return highlight;
      case '^': return bar;
      case '+': return normal;
      default: return -1;
    }
  };
  int column = 1;
  std::size_t start = 0;
  while (start < text.size()) {
    // Searching from the second character keeps the marker that opens this piece from ending it.
    // "a%bc^d" splits into "a", "%bc" and "^d", shown as "a", " bc" highlighted and " d" in the
    // bar colour; "%<bc" would show "bc" with no blank before it.
    std::size_t end = start + 1;
    while (end < text.size() && marker_attr(text[end]) < 0) ++end;
    std::string piece(text.substr(start, end - start));
    const int switched = marker_attr(piece[0]);
    if (switched >= 0) attr = uint8_t(switched);
    if (piece.size() >= 2 && piece[1] == '<') {
      piece.erase(0, 2);
    } else if (switched >= 0) {
      piece[0] = ' ';
    }
    kit.w_put_string(row, column, attr, piece);
    column += int(piece.size());
    start = end;
  }
}

void Viewer::draw() {
  kit.w_select(window);
  kit.w_clear();
  kit.w_print_center(0, bar, kit::format_text(" VELMORIX HELP #%d ", links.title));
  kit.w_print_center(rect.rows() - 1, bar, key_text());
  // The colour is set once per panel and passed by reference, so a marker's colour runs on into
  // the following lines until another marker changes it.
  uint8_t attr = normal;
  int row = 1;
  for (int n = 1; n < line_count && row < rect.rows() - 1; ++n) {
    if (line(n)[0] == '.') continue;
    draw_line(row++, line(n), attr);
  }
}

// A step that would push any edge off the screen is ignored as a whole. rect has to follow the
// window, because place_window compares against it.
void Viewer::move(int rows, int columns) {
  const kit::Rect moved{rect.top + rows, rect.left + columns, rect.bottom + rows, rect.right + columns};
  if (!on_screen(moved)) return;
  kit.w_goto(window, moved.top, moved.left);
  rect = moved;
}

// The screen as help found it, until Alt is let go (or, where the terminal
// cannot tell, until the next key).
void Viewer::peek(bool until_release) {
  kit.w_restore_under(window);
  for (;;) {
    const int key = kit.w_get_key_or_alt();
    // Every key pressed before the release is swallowed here; without release reports, the one key
    // that ends the peek is swallowed too.
    if (!until_release || key == kit::kKeyAltUp) break;
  }
  draw();
}

// Does nothing when no window is open, so help_viewer can call it after any way out of its loop.
// The screen is restored while the window still exists, since the restore needs its number.
void Viewer::close() {
  if (window == 0) return;
  kit.w_restore_under(window);
  kit.w_delete(window);
  window = 0;
}

bool is_alt_letter(int key) {
  for (char c = 'A'; c <= 'Z'; ++c)
    if (key == kit::alt_key(c)) return true;
  return false;
}

// What a key asks for: a panel to show, -1 to leave, -2 to stay.
constexpr int kStay = -2;
constexpr int kLeave = -1;

int key_action(Viewer& v, int key) {
  switch (key) {
    case kit::kKeyEnter: return v.links.enter >= 0 ? v.links.enter : kLeave;
    case kit::kKeyEsc: return kLeave;
    case kit::kKeyPgUp: return v.links.page_up >= 0 ? v.links.page_up : kStay;
    case kit::kKeyHome: return 0;
    case kit::kKeyUp: v.move(-1, 0); return kStay;
    case kit::kKeyDown: v.move(1, 0); return kStay;
    case kit::kKeyLeft: v.move(0, -1); return kStay;
    case kit::kKeyRight: v.move(0, 1); return kStay;
    case kit::kKeyAltDown: v.peek(true); return kStay;
    default: break;
  }
  if (key >= '1' && key <= '9') {
    const int link = v.links.keys[key - '1'];
    // A key the link line does not mention keeps its default of -2 and is ignored, while a link
    // written as -1 leaves help.
    if (link == -2) return kStay;
    return link >= 0 ? link : kLeave;
  }
  if (is_alt_letter(key)) v.peek(false);
  return kStay;
}

}  // namespace

// Reads seven numbers, each followed by a word, then up to ten key links. "#5 T 2 L 10 B 20 R 70 E
// 6 P 4 K 7 8" gives title 5, top 2, left 10, bottom 20, right 70, enter 6, page_up 4 and links 7
// and 8 for keys 1 and 2. The words are skipped without being checked, so only the order counts.
// Reading stops at the first mismatch and keeps what was stored so far.
Links parse_link_line(std::string_view line) {
  Links links;
  if (line.empty() || line[0] != '#') return links;
  std::size_t at = 1;
  int* labelled[] = {&links.title, &links.top, &links.left, &links.bottom, &links.right, &links.enter, &links.page_up};
  for (int* field : labelled) {
    if (!scan_number(line, at, *field) || !scan_word(line, at)) return links;
  }
  for (int& key : links.keys)
    if (!scan_number(line, at, key)) break;
  return links;
}

void help_viewer(Program& program) {
  HelpState& help = program.help;
  int panel = program.frame.help_context == -1 ? 0 : program.frame.help_context;
  if (help.disabled) return;
  // The line buffers stay allocated between help calls and are filled again by each panel; the
  // work buffer is released at the end and made anew when the next panel is loaded.
  if (!help.lines) help.lines.reset(new (std::nothrow) LineArray{});
  if (!help.lines) {
    error_box(program, "No memory for help lines");
    help.disabled = true;
    return;
  }
  Viewer viewer{program, program.kit, *help.lines};
  viewer.previous = program.kit.selected();
  // The panel is loaded before the window is placed, because its link line decides the window's
  // edges.
  while (panel >= 0 && viewer.load(panel)) {
    viewer.place_window();
    if (viewer.window == 0) break;
    viewer.draw();
    // Keys that move the window or peek beneath it answer kStay, so the panel is not expanded
    // again for them.
    int next = kStay;
    while (next == kStay) next = key_action(viewer, program.kit.w_get_key_or_alt());
    panel = next;
  }
  viewer.close();
  program.kit.w_select(viewer.previous);
  help.work.reset();
}

}  // namespace velm::help
