/*
 * Draws the title rows and background and turns printf-style arguments into pop-up messages. Rows
 * and background are drawn with window 0 selected, after which the previously selected window is
 * put back, so callers can be working in another one. The message functions share one formatter
 * and hand its text to the kit's message box; the two that explain a DOS error read the error code
 * before doing anything else.
 */
#include "frame/screen.hpp"

#include <cstdarg>

#include "frame/program.hpp"
#include "frame/utilities.hpp"
#include "kit/kit.hpp"
#include "platform/errors.hpp"

namespace velm {
namespace {

// The run time's error text, without a line end.
std::string explanation(uint16_t code) {
  std::string text = platform::error_text(code);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The message buffer holds 79 characters; a longer text is cut there
// rather than written past its end.
constexpr std::size_t kMessageLength = 79;

// Only the formatted text is cut; the explanation line that error_box_explained adds goes to the
// box at full length.
std::string message_text(const char* format, va_list args) {
  std::string text = kit::vformat_text(format, args);
  if (text.size() > kMessageLength) text.resize(kMessageLength);
  return text;
}

// Writes a whole row of the full screen in the reverse colour.
void put_title_row(kit::Kit& kit, int row, std::string line) {
  // Pads a short line and cuts a long one, so the row is overwritten from edge to edge.
  line.resize(kit::kColumns, ' ');
  const int previous = kit.selected();
  kit.w_select(0);
  kit.w_put_string(row, 0, kit.colours().reverse, line);
  kit.w_select(previous);
}

std::string spaces_to(std::string line, std::size_t column) {
  if (line.size() < column) line.resize(column, ' ');
  return line;
}

}  // namespace

void set_screen_title(Program& program, std::string_view text) {
  kit::Kit& kit = program.kit;
  // A 20-character text starts at (79 - 20) / 2 = 29. A long text can make this negative, hence
  // the max before the unsigned cast.
  const int start = (79 - int(text.size())) / 2;
  std::string line = std::string(std::size_t(std::max(start, 0)), ' ') + std::string(text);
  if (program.frame.id_given) line = spaces_to(line, 70) + "ID=" + program.frame.id + " ";
  line.resize(kit::kColumns, ' ');
  // Comes after the resize because replace needs the line to reach column 1; it overwrites columns
  // 1 to 7 of whatever text is there.
  line.replace(1, 7, "F1=HELP");
  put_title_row(kit, 0, line);
  put_title_row(kit, 1,
                kit::format_text(" %s                        V E L M O R I X                          %s ",
                                 format_date_today(program.dos).c_str(), format_time_now(program.dos).c_str()));
  put_title_row(kit, 2, " " + std::string(78, char(196)) + " ");
}

void set_title_line(Program& program, std::string_view text) {
  const int start = (79 - int(text.size())) / 2;
  // " VELMORIX " is 10 characters long, so a start of at least 10 keeps the text clear of it.
  std::string line = spaces_to(" VELMORIX ", std::size_t(std::max(start, 10))) + std::string(text);
  line = spaces_to(line, 72);
  line.resize(72);
  // Both endings are 7 characters with a three-letter id: 72 + 7 + the final space fill 80
  // columns.
  line += program.frame.id_given ? "ID=" + std::string(program.frame.id) + " " : "F1=HELP";
  put_title_row(program.kit, 0, line + " ");
}

int error_box(Program& program, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = message_text(format, args);
  va_end(args);
  return program.kit.w_message(kit::kCentre, kit::kCentre, {text});
}

void error_box_dos(Program& program, const char* format, ...) {
  // Read first, since formatting and showing the first box may make DOS calls that replace the
  // code.
  const uint16_t code = program.dos.last_error();
  va_list args;
  va_start(args, format);
  const std::string text = message_text(format, args);
  va_end(args);
  // Passed through "%s" so that a percent sign in the finished text is not taken as a format.
  error_box(program, "%s", text.c_str());
  error_box(program, "DOS Explanation of error %d is: %s", code, explanation(code).c_str());
}

int error_box_explained(Program& program, const char* format, ...) {
  const uint16_t code = program.dos.last_error();
  va_list args;
  va_start(args, format);
  const std::string text = message_text(format, args);
  va_end(args);
  return program.kit.w_message(kit::kCentre, kit::kCentre, {text, "", "Explanation:  " + explanation(code)});
}

void working_indicator(Program& program, int on) {
  kit::Kit& kit = program.kit;
  if (on) {
    kit.w_working_on(24, 32, "Working...", uint8_t(kit.window_colours(0).normal | 0x80));
  } else {
    kit.w_working_off(kit.w_working_top());
  }
}

void draw_background(Program& program) {
  auto& kit = program.kit;
  int selected = kit.selected();
  kit.w_select(0);
  // Any value other than 'Y' clears. The fill starts at row 0, so title rows have to be drawn
  // after it.
  if (program.options.texture == 'Y') kit.w_fill(0, 0, 24, 79, 176, kit.colours().normal);
  else kit.w_clear();
  kit.w_select(selected);
}

}  // namespace velm
