// Forms and one-line inputs: fields edited in place, in the reverse colour.
#include <algorithm>

#include "kit/kit.hpp"

namespace velm::kit {
namespace {

bool printable(int key) { return key >= 32 && key <= 255 && key != 127; }

int upper(int key) { return key >= 'a' && key <= 'z' ? key - 32 : key; }

int longest_word(const FormField& field) {
  int width = 0;
  for (const auto& word : field.choices) width = std::max(width, int(word.size()));
  return width;
}

// A choice field grows to its longest word: length 3 with a seven-letter word gives 7.
int value_width(const FormField& field) {
  switch (field.kind) {
    case FieldKind::yes_no: return 1;
    case FieldKind::choice: return std::max(field.length, longest_word(field));
    default: return field.length;
  }
}

bool enterable(const FormField& field) { return !field.skip && !field.hidden && field.length > 0; }

bool forward_key(int key) { return key == kKeyEnter || key == kKeyTab || key == kKeyDown; }
bool backward_key(int key) { return key == kKeyUp || key == kKeyShiftTab; }

}  // namespace

// Edits text at (row, column) of the selected window until a key that `ends`
// accepts; answers that key. Other keys beep. The first character typed
// replaces the whole text, unless the cursor was moved first.
int Kit::edit_line(int row, int column, int width, uint8_t attr, std::string& text, int max_length,
                   bool upper_case, const std::function<bool(int)>& ends) {
  int position = int(text.size());
  bool fresh = true;
  const bool was_visible = cursor_.visible;
  w_cursor_show();
  int key = 0;
  for (;;) {
    // Scrolls the text once the cursor passes the width: with width 10 and position 13 the view
    // starts at 3 and the cursor stands at column + 10, just right of the field.
    const int first = std::max(0, position - width);
    w_print_field(row, column, attr, width, std::string_view(text).substr(std::size_t(std::min(first, int(text.size())))));
    w_set_cursor(row, column + position - first);
    key = w_get_key();
    if (printable(key)) {
      // Typing X on a fresh "ABC" leaves "X". After Left the position is 2, so X gives "ABX" when
      // overwriting and "ABXC" when inserting, if max_length allows four.
      if (fresh) {
        text.clear();
        position = 0;
      }
      const char ch = char(upper_case ? upper(key) : key);
      // Overwriting works even in a full text; at its end both modes append and the length limit
      // applies.
      if (!insert_mode_ && position < int(text.size()))
        text[std::size_t(position++)] = ch;
      else if (int(text.size()) < max_length)
        text.insert(std::size_t(position++), 1, ch);
      else
        w_beep();
    } else if (key == kKeyBackspace) {
      if (position > 0) text.erase(std::size_t(--position), 1);
    } else if (key == kKeyDel) {
      if (position < int(text.size())) text.erase(std::size_t(position), 1);
    } else if (key == kKeyLeft) {
      position = std::max(0, position - 1);
    } else if (key == kKeyRight) {
      position = std::min(int(text.size()), position + 1);
    } else if (key == kKeyHome) {
      position = 0;
    } else if (key == kKeyEnd) {
      position = int(text.size());
    } else if (key == kKeyIns) {
      insert_mode_ = !insert_mode_;
    } else if (ends(key)) {
      // The caller is asked last, so an editing key does not end the input even if ends would
      // accept it.
      break;
    } else {
      w_flush_keys(true);
      continue;
    }
    fresh = false;
  }
  cursor_.visible = was_visible;
  return key;
}

int Kit::w_input_line(int row, int column, std::string_view prompt, std::string& buffer, int max_length) {
  const int width = std::min(max_length, kColumns - 4);
  const int box = box_for(row, column, 4, std::max(int(prompt.size()), width) + 4, {}, kStylePopup);
  w_put_string(1, 2, colours().normal, prompt);
  // Esc gives back even a text longer than max_length. The cut below is needed because edit_line
  // checks the limit only when it inserts.
  const std::string original = buffer;
  if (int(buffer.size()) > max_length) buffer.resize(std::size_t(max_length));
  const int key = edit_line(2, 2, width, colours().reverse, buffer, max_length, false,
                            [](int k) { return k == kKeyEnter || k == kKeyEsc; });
  if (key == kKeyEsc) buffer = original;
  w_status_close(box);
  return key;
}

void Kit::draw_field(const FormField& field, bool current_field) {
  if (field.hidden) return;
  if (field.length == 0) {
    w_put_string(field.row, field.column, colours().normal, field.label);
    return;
  }
  // The label ends one blank before the field: five letters for a field at column 20 start at 14
  // and leave 19 empty.
  w_put_string(field.row, field.column - int(field.label.size()) - 1, colours().normal, field.label);
  const uint8_t attr = current_field ? colours().highlight : colours().reverse;
  if (field.kind == FieldKind::choice) {
    const bool valid = field.choice >= 0 && field.choice < int(field.choices.size());
    w_print_field(field.row, field.column, attr, value_width(field),
                  valid ? field.choices[std::size_t(field.choice)] : std::string());
  } else {
    w_print_field(field.row, field.column, attr, value_width(field), field.text);
  }
}

// The words of a choice field in a pick list under the field; answers the
// index chosen, or -1.
int Kit::pick_word(const FormField& field, int row, int column) {
  const Rect form = current().rect;
  const int count = int(field.choices.size());
  // With five words top is at most kRows - 7, so the list's last row, top + count + 1, is kRows -
  // 1 at the lowest.
  const int top = std::min(form.top + row + 1, kRows - count - 2);
  const int left = std::min(form.left + column - 1, kColumns - value_width(field) - 4);
  PickList list;
  list.items = field.choices;
  list.rect = {std::max(top, 0), std::max(left, 0), std::max(top, 0) + count + 1,
               std::max(left, 0) + value_width(field) + 3};
  list.exit_keys = {kKeyEsc};
  // The inner max keeps the bounds in order when the list is empty.
  list.start = std::clamp(field.choice, 0, std::max(count - 1, 0));
  const int picked = w_pick_list(list);
  return picked >= 0 ? picked : -1;
}

int Kit::w_form(int row, int column, std::vector<FormField>& fields, std::span<const int> exit_keys,
                const FieldCheck& check, std::string_view prompt) {
  int rows = 1, columns = int(prompt.size()) + 4;
  for (const auto& f : fields) {
    rows = std::max(rows, f.row);
    // A label stands left of its field and adds no width; only a bare label, with length 0, counts
    // by its own size.
    columns = std::max(columns, f.column + std::max(value_width(f), int(f.length == 0 ? f.label.size() : 0)) + 2);
  }
  const int box = box_for(row, column, rows + 3, columns, {}, kStyleForm);
  if (!prompt.empty()) {
    const int width = current().rect.columns();
    w_put_string(current().rect.rows() - 1, std::max(1, (width - int(prompt.size())) / 2), colours().highlight,
                 prompt);
  }
  const int count = int(fields.size());
  // Finds the next enterable field in the direction of step, wrapping around. Adding count keeps
  // the index from going negative: from 0 with step -1 and four fields, -1 becomes 3. With nothing
  // enterable it answers from, and the loop below then takes only ending keys.
  const auto next_field = [&](int from, int step) {
    for (int i = 1; i <= count; ++i) {
      const int at = ((from + step * i) % count + count) % count;
      if (enterable(fields[std::size_t(at)])) return at;
    }
    return from;
  };
  int current_field = count ? (enterable(fields[0]) ? 0 : next_field(0, 1)) : 0;
  const auto is_exit = [&](int key) { return std::find(exit_keys.begin(), exit_keys.end(), key) != exit_keys.end(); };

  int result = 0;
  bool done = false;
  while (!done) {
    for (int i = 0; i < count; ++i) draw_field(fields[std::size_t(i)], false);
    if (count == 0 || !enterable(fields[std::size_t(current_field)])) {
      // Nothing to edit: only the ending keys count.
      const int key = w_get_key();
      done = key == kKeyEsc || key == kKeyF10 || is_exit(key);
      // Esc is reported as 0, here and below, even if the caller lists it among exit_keys.
      result = key == kKeyEsc ? 0 : key;
      continue;
    }
    FormField& field = fields[std::size_t(current_field)];
    int key = 0;
    if (field.kind == FieldKind::text || field.kind == FieldKind::upper) {
      // Whatever key edit_line does not use itself comes back, and the shared code below decides
      // whether it moves, ends or is refused. Each new call starts with the cursor at the end and
      // the text ready to be replaced.
      key = edit_line(field.row, field.column, field.length, colours().highlight, field.text, field.length,
                      field.kind == FieldKind::upper, [](int) { return true; });
    } else {
      draw_field(field, true);
      w_set_cursor(field.row, field.column);
      const bool was_visible = cursor_.visible;
      w_cursor_show();
      key = w_get_key();
      cursor_.visible = was_visible;
      if (field.kind == FieldKind::yes_no) {
        const int k = upper(key);
        if (k == 'Y' || k == 'N') {
          field.text.assign(1, char(k));
          continue;
        }
        if (key == ' ') {
          field.text.assign(1, field.text == "Y" ? 'N' : 'Y');
          continue;
        }
      } else {
        const int words = int(field.choices.size());
        if (key == ' ' && words) {
          field.choice = (field.choice + 1) % words;
          continue;
        }
        if (key == kKeyEnter && words) {
          // A picked word falls through to the code below, so Enter also checks the field and
          // moves on; leaving the list without a pick stays here.
          const int picked = pick_word(field, field.row, field.column);
          if (picked < 0) continue;
          field.choice = picked;
        } else if (key > ' ' && key < 256) {
          // The search starts at the first word each time, so repeating a letter does not step
          // through words that share it. The cast keeps CP437 bytes above 127 positive, to match
          // key.
          const auto hit = std::find_if(field.choices.begin(), field.choices.end(), [&](const std::string& w) {
            return !w.empty() && upper(uint8_t(w[0])) == upper(key);
          });
          if (hit != field.choices.end()) field.choice = int(hit - field.choices.begin());
          else w_flush_keys(true);
          continue;
        }
      }
    }
    if (key == kKeyEsc) {
      // Esc leaves without asking check, so a field that fails it cannot hold the user. Edits made
      // so far stay in fields.
      done = true;
      continue;
    }
    const bool moves = forward_key(key) || backward_key(key);
    if (!moves && key != kKeyF10 && !is_exit(key)) {
      w_flush_keys(true);
      continue;
    }
    // check is asked before a move in either direction and before an exit; 2 keeps the form on
    // this field, another answer lets the key through.
    if (check && check(current_field, key) == 2) continue;
    // Ending is tested before moving, so a caller that lists Enter in exit_keys ends the form with
    // it.
    if (key == kKeyF10 || is_exit(key)) {
      result = key;
      done = true;
    } else
      current_field = next_field(current_field, forward_key(key) ? 1 : -1);
  }
  w_status_close(box);
  return result;
}

}  // namespace velm::kit
