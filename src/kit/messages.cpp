// Pop-ups that tell or ask: choices, messages, status pop-ups.
#include <algorithm>

#include "kit/kit.hpp"

namespace velm::kit {
namespace {

// Gives 0 for no lines, so a box without text is sized by its other parts.
int longest(const Lines& lines) {
  int width = 0;
  for (const auto& line : lines) width = std::max(width, int(line.size()));
  return width;
}

// Only a to z change ('y', 121, becomes 'Y', 89); other key codes pass through, which lets
// w_yes_no still compare with kKeyEsc.
int upper(int key) { return key >= 'a' && key <= 'z' ? key - 32 : key; }

}  // namespace

// Opens a box of the given size at (row, column), centring where -1, kept on
// the screen.
int Kit::box_for(int row, int column, int rows, int columns, std::string_view title, int style) {
  rows = std::min(rows, kRows);
  // The title needs four columns beyond its own length, but the screen width wins over both title
  // and content.
  columns = std::min(std::max(columns, int(title.size()) + 4), kColumns);
  // A box that would run off the bottom is moved up: row 20 with 10 rows becomes min(20, 15), so
  // it ends on row 24.
  int top = row == kCentre ? w_centre_top(rows) : std::min(row, kRows - rows);
  int left = column == kCentre ? w_centre_left(columns) : std::min(column, kColumns - columns);
  // The corners are inclusive, hence the -1; a negative position is pulled to 0 for both corners,
  // which keeps the size.
  return w_open_box(std::max(top, 0), std::max(left, 0), std::max(top, 0) + rows - 1,
                    std::max(left, 0) + columns - 1, title, style);
}

// Gives the choice counted from 1, or 0 for Esc and for Enter when there are no choices.
int Kit::w_choice(int row, int column, const Lines& text, const Lines& choices, int default_choice,
                  std::string_view title) {
  // The choices stand on one row, each with a blank either side, two apart.
  int choices_width = 0;
  for (const auto& c : choices) choices_width += int(c.size()) + 2;
  // "Yes" and "No" take 5 and 4 columns with their blanks, plus one gap of 2, so 11. The drawing
  // loop must advance by the same amounts or the row is no longer centred.
  choices_width += 2 * std::max(int(choices.size()) - 1, 0);
  const int inner = std::max(longest(text), choices_width);
  // Four more rows than the text: two borders, a blank row and the row of choices. The four
  // columns are a border and a blank on each side.
  const int box = box_for(row, column, int(text.size()) + 4, inner + 4, title, kStylePopup);
  for (std::size_t i = 0; i < text.size(); ++i) w_put_string(1 + int(i), 2, colours().normal, text[i]);
  observe(text, true);
  const int choice_row = int(text.size()) + 2;
  // With inner 31 and choices 11 wide, the first word starts at column 2 + 10 = 12.
  const int first_column = 2 + (inner - choices_width) / 2;
  // The default counts from 1, and the inner max keeps the clamp range valid when there are no
  // choices.
  int current = std::clamp(default_choice, 1, std::max(int(choices.size()), 1)) - 1;
  const auto draw = [&] {
    int c = first_column;
    for (std::size_t i = 0; i < choices.size(); ++i) {
      const bool on = int(i) == current;
      const std::string word = " " + choices[i] + " ";
      w_print_hot(choice_row, c, word, on ? colours().reverse : colours().normal,
                  on ? colours().reverse : colours().highlight);
      c += int(word.size()) + 2;
    }
  };
  int result = -1;
  while (result < 0) {
    draw();
    const int key = w_get_key();
    const int count = int(choices.size());
    if (key == kKeyEsc) {
      result = 0;
    } else if (key == kKeyEnter) {
      result = count == 0 ? 0 : current + 1;
    } else if (key == kKeyRight || key == kKeyTab || key == kKeyDown || key == ' ') {
      if (count) current = (current + 1) % count;
    } else if (key == kKeyLeft || key == kKeyShiftTab || key == kKeyUp) {
      // Adding count keeps the sum from going negative: from 0 of 3, (0 + 3 - 1) % 3 is 2. The
      // count test avoids a remainder by zero.
      if (count) current = (current + count - 1) % count;
    } else if (key == kKeyHome) {
      current = 0;
    } else if (key == kKeyEnd) {
      current = std::max(count - 1, 0);
    } else {
      // A hot letter answers at once without moving the bar; the first match wins. Space never
      // gets here, as it moves the bar above.
      const auto hit = std::find_if(choices.begin(), choices.end(),
                                    [&](const std::string& c) { return key > 0 && hot_letter(c) == upper(key); });
      if (hit != choices.end())
        result = int(hit - choices.begin()) + 1;
      else
        w_flush_keys(true);
    }
  }
  w_status_close(box);
  return result;
}

int Kit::w_list_message(std::string_view title, const Lines& text) {
  const int answer = w_choice(kCentre, kCentre, text, {"Yes", "No"}, 1, title);
  // The numbering is turned round for the caller: Yes is 2, No is 1 and Esc stays 0. The bar
  // starts on Yes.
  return answer == 1 ? 2 : answer == 2 ? 1 : 0;
}

// Lines of text inside a box, a blank either side; a line too wide for that
// loses the blanks.
int Kit::text_box(int row, int column, std::string_view title, const Lines& text) {
  // 76 characters still fit with both blanks (76 + 4 = 80); 77 or 78 leave room only for the
  // borders.
  const int margin = longest(text) + 4 > kColumns ? 1 : 2;
  const int id = box_for(row, column, int(text.size()) + 2, longest(text) + 2 * margin, title, kStylePopup);
  for (std::size_t i = 0; i < text.size(); ++i) w_put_string(1 + int(i), margin, colours().normal, text[i]);
  return id;
}

// Any key closes the box, and that key is returned so the caller can act on it.
int Kit::w_title_message(int row, int column, std::string_view title, const Lines& text) {
  const int box = text_box(row, column, title, text);
  observe(text, false);
  const int key = w_get_key();
  w_status_close(box);
  return key;
}

int Kit::w_message(int row, int column, const Lines& text) { return w_title_message(row, column, {}, text); }

int Kit::w_message_f(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat_text(format, args);
  va_end(args);
  // The formatted text is passed as a single line; nothing here splits or wraps it.
  return w_message(kCentre, kCentre, {text});
}

int Kit::w_status(int row, int column, const Lines& text, std::string_view title) {
  const int id = text_box(row, column, title, text);
  // No key is waited for, so the box has to be presented here. The caller keeps the id and hands
  // it to w_status_close.
  present();
  return id;
}

void Kit::w_status_close(int handle) {
  // Searches from the back of the list. Testing before the decrement lets the unsigned index reach
  // 0 and stop; a handle that matches no box does nothing.
  for (std::size_t i = boxes_.size(); i-- > 0;)
    if (boxes_[i].id == handle) {
      close_box_at(i);
      return;
    }
}

int Kit::w_char_prompt(int row, int column, std::string_view prompt) {
  // Six columns beyond the prompt: two borders, a blank on each side, and a gap and cell for the
  // cursor, which stands at 3 + length.
  const int box = box_for(row, column, 3, int(prompt.size()) + 6, {}, kStylePopup);
  w_put_string(1, 2, colours().normal, prompt);
  observe({std::string(prompt)}, true);
  const bool was_visible = cursor_.visible;
  w_set_cursor(1, 3 + int(prompt.size()));
  w_cursor_show();
  const int key = w_get_key();
  // Only the visibility is put back, not the cursor's position.
  cursor_.visible = was_visible;
  w_status_close(box);
  return key;
}

int Kit::w_yes_no(int row, int column, std::string_view prompt) {
  const std::string text = std::string(prompt) + " Y or N ";
  const int box = box_for(row, column, 3, int(text.size()) + 4, {}, kStylePopup);
  w_put_string(1, 2, colours().normal, text);
  observe({text}, true);
  int answer = 0;
  // Other keys are flushed and the wait goes on, so the result is 'Y', 'N' or kKeyEsc, with
  // letters in upper case.
  while (answer == 0) {
    const int key = upper(w_get_key());
    if (key == 'Y' || key == 'N' || key == kKeyEsc)
      answer = key;
    else
      w_flush_keys(true);
  }
  w_status_close(box);
  return answer;
}

}  // namespace velm::kit
