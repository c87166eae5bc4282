// Documents: the start of the file held in one buffer, its text walked
// item by item, the characters laid out by the line builder with the
// document's own wrap, indents, tabs and page breaks.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "viewer/open_file.hpp"
#include "viewer/viewer.hpp"

namespace velm::viewer {

namespace {

constexpr std::size_t kDocumentBuffer = 55'000;
constexpr std::size_t kTransferBuffer = 6'000;
constexpr uint32_t kPiece = 5'000;
constexpr std::size_t kEnoughHeld = 50'000;  // another piece would not fit
constexpr std::size_t kHeaderBytes = 8;      // the mark and the text offset

constexpr int kFullTable = 498;
constexpr int kWrapAfter = 68;  // a character past this column wraps the line
constexpr int kLastStop = 65;   // no tab or indent carries the column past this
constexpr int kStopEvery = 5;
constexpr int kPageBreakWidth = 70;

enum Format { kVariableCode = 1, kFixedCode = 2, kStrayDelete = 3 };

// Total length of each fixed-length code, both code bytes included; 0 for
// the codes that have none.
constexpr std::array<uint8_t, 256> kCodeLength = [] {
  std::array<uint8_t, 256> table{};
  const uint8_t lengths[] = {4, 9, 11, 3, 3, 5, 6, 7};
  for (int i = 0; i < 8; ++i) table[0xC0 + i] = lengths[i];
  return table;
}();

int unknown_format(View& view, int which) {
  error_box(view.program, "Unknown file format - %d", which);
  return kFailed;
}

// What the line builder is given for a one-byte item; -1 for nothing.
int single_byte(uint8_t b) {
  if (b < 0x20) return b == 0x0A || b == 0x0D || b == 0x0B || b == 0x0C ? b : -1;
  if (b < 0x7F) return b;
  switch (b) {
    case 0xA0: return ' ';
    case 0xA9:
    case 0xAA: return '-';
    case 0x8C: return '\n';
    default: return -1;
  }
}

int store_pending(View& view) {
  LineBuilder& b = view.builder;
  return store_line(view, {b.line, b.column});
}

int page_break(View& view) {
  LineBuilder& b = view.builder;
  if (b.column > 0 && store_pending(view) == kFailed) return kFailed;
  b.column = 0;
  return store_line(view, std::string(kPageBreakWidth, '='));
}

// Tabs and indents move on to the next stop without ever wrapping. Past
// the last stop one only keeps the words on either side apart: a blank
// after a character, nothing after a blank. The line stays within its
// buffer and the next character wraps it at that blank.
int move_to_stop(View& view, bool indent) {
  LineBuilder& b = view.builder;
  const int stop = (b.column / kStopEvery + 1) * kStopEvery;
  if (stop > kLastStop) {
    if (b.line[b.column - 1] != ' ') b.line[b.column++] = ' ';
    return 0;
  }
  std::memset(b.line + b.column, ' ', std::size_t(stop - b.column));
  b.column = uint16_t(stop);
  if (indent) b.indent = uint16_t(stop);
  return 0;
}

// The line is full: it ends at its last blank after the indent (the
// indent's own blanks are no place to break a word), or where it is when a
// word fills it; the rest starts the next line at the indent.
int wrap(View& view) {
  LineBuilder& b = view.builder;
  const int lowest = std::max(1, b.indent + 1);
  int blank = b.column - 1;
  while (blank >= lowest && b.line[blank] != ' ') --blank;
  std::string carry;
  int result;
  if (blank >= lowest) {
    result = store_line(view, {b.line, std::size_t(blank)});
    int from = blank;
    while (from < b.column && b.line[from] == ' ') ++from;
    carry.assign(b.line + from, std::size_t(b.column - from));
  } else {
    result = store_line(view, {b.line, b.column});
  }
  std::memset(b.line, ' ', b.indent);
  std::memcpy(b.line + b.indent, carry.data(), carry.size());
  b.column = uint16_t(b.indent + carry.size());
  return result;
}

int put_char(View& view, char c) {
  LineBuilder& b = view.builder;
  b.line[b.column++] = c;
  return b.column <= kWrapAfter ? 0 : wrap(view);
}

// A code's length as the code gives it; past the bytes held when even its
// own length is cut off.
std::size_t code_length(std::span<const uint8_t> held, std::size_t position) {
  const uint8_t first = held[position];
  const std::size_t left = held.size() - position;
  if (first < 0xD0) return kCodeLength[first];
  if (left < 4) return left + 1;
  return 4 + (held[position + 2] | std::size_t(held[position + 3]) << 8);
}

}  // namespace

int store_line(View& view, std::string_view text) {
  if (!view.lines.append(text)) {
    error_box(view.program, "Insufficent memory");
    view.lines.clear();
    return kFailed;
  }
  return view.lines.count() >= kFullTable ? kFull : 0;
}

int add_char(View& view, int c, bool flush) {
  LineBuilder& b = view.builder;
  if (flush) return b.column > 0 ? store_pending(view) : 0;
  switch (c) {
    case 0x0B:
    case 0x0C: return page_break(view);
    case kIndent: return move_to_stop(view, true);
    case kTab: return move_to_stop(view, false);
    case '\n': {
      const int result = store_pending(view);
      b.column = 0;
      b.indent = 0;
      return result;
    }
    default: return put_char(view, c == '\r' ? ' ' : char(c));
  }
}

int lay_out_document(View& view, std::span<const uint8_t> held, bool cut_by_limit) {
  // Fewer bytes than the header: no text offset, no text.
  std::size_t position = held.size();
  if (held.size() >= kHeaderBytes)
    position = held[4] | std::size_t(held[5]) << 8 | std::size_t(held[6]) << 16 | std::size_t(held[7]) << 24;
  while (position < held.size()) {
    const uint8_t first = held[position];
    const std::size_t left = held.size() - position;
    std::size_t length = 1;
    int answer = 0;
    if (first == 0x7F) return unknown_format(view, kStrayDelete);
    if (first >= 0xC0) {
      const int format = first >= 0xD0 ? kVariableCode : kFixedCode;
      length = code_length(held, position);
      if (length == 0) return unknown_format(view, kFixedCode);
      // An item past the bytes held: cut by the end of what was read, the
      // text so far stands; cut by the end of the file, it is damaged.
      if (length > left) {
        if (!cut_by_limit) return unknown_format(view, format);
        break;
      }
      if (held[position + length - 1] != first) return unknown_format(view, format);
      if (first == kIndent) answer = add_char(view, kIndent);
      if (first == kTab && (held[position + 1] & 0xC0) == 0) answer = add_char(view, kTab);
    } else if (const int c = single_byte(first); c >= 0) {
      answer = add_char(view, c);
    }
    if (answer != 0) return answer;
    position += length;
  }
  return add_char(view, 0, true) == kFailed ? kFailed : kDocument;
}

int read_document(View& view) {
  Program& program = view.program;
  platform::Dos& dos = program.dos;
  OpenFile file(dos);
  if (!file.open(view.file.name)) {
    error_box(program, "Error reading file");
    return kFailed;
  }
  uint8_t mark[3] = {};
  uint32_t position = 0, done = 0;
  if (dos.seek(file.handle(), 1, platform::Whence::set, position) != 0 ||
      dos.read(file.handle(), mark, 3, done) != 0) {
    error_box(program, "Error reading file");
    return kFailed;
  }
  view.bytes_read += done;
  if (done < 3 || std::memcmp(mark, "WPC", 3) != 0) return kNotDocument;

  view.lines.clear();
  view.builder = {};
  Block document(view.memory, kDocumentBuffer);
  if (!document) {
    error_box(program, "1-Insufficient memory");
    return kFailed;
  }
  Block transfer(view.memory, kTransferBuffer);
  if (!transfer) {
    error_box(program, "2-Insufficient memory");
    return kFailed;
  }
  std::size_t held = 0;
  bool file_ended = false;
  if (dos.seek(file.handle(), 0, platform::Whence::set, position) != 0) {
    error_box(program, "Error reading file");
    return kFailed;
  }
  while (!file_ended && held <= kEnoughHeld) {
    if (dos.read(file.handle(), transfer.data(), kPiece, done) != 0) {
      error_box(program, "Error reading file");
      return kFailed;
    }
    view.bytes_read += done;
    std::memcpy(document.data() + held, transfer.data(), done);
    held += done;
    file_ended = done < kPiece;
  }
  return lay_out_document(view, {document.data(), held}, !file_ended);
}

}  // namespace velm::viewer
