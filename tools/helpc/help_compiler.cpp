/*
 * Turns help panel sources in UTF-8 into one help file: a table of 32-bit offsets indexed by panel
 * number, followed by the imploded text of each panel in code page 437. compile() reads each
 * source with read_panel, then checks across panels for duplicates, the index and missing link
 * targets, and builds the file if nothing was found. Problems gather in one list that the caller
 * passes in and that is not cleared here; if it holds anything at the end, the result is an empty
 * string. expand_panel goes the other way, from the finished file back to the text of one panel.
 */
#include "help_compiler.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "implode/implode.hpp"
#include "kit/cp437.hpp"

namespace velm::helpc {
namespace {

constexpr int kLastRow = 24;
constexpr int kLastColumn = 79;

// One UTF-8 character from text at `at`; 0xFFFD for a broken sequence.
char32_t next_code(const std::string& text, std::size_t& at) {
  // Needs `at` inside the text and moves it on by at least one byte, so a caller's loop ends even
  // on broken input. E2 94 80 has two bytes to follow: the lead gives 2, then 2 << 6 | 0x14 =
  // 0x94, then 0x94 << 6 | 0 = U+2500. A wrong following byte is left unread and starts the next
  // character.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at++);
  if (lead < 0x80) return lead;
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  char32_t code = lead & (0x3F >> extra);
  for (; extra > 0; --extra) {
    if (at >= text.size() || (byte(at) & 0xC0) != 0x80) return 0xFFFD;
    code = code << 6 | (byte(at++) & 0x3F);
  }
  return code;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // A last line without a line feed still counts, while a final line feed does not add an empty
  // line.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The link line as the viewer reads it: numbers, each of the first seven
// followed by a label word.
struct LinkFields {
  std::vector<long> numbers;
  bool well_formed = true;
};

LinkFields link_fields(const std::string& line) {
  LinkFields fields;
  std::vector<std::string> words;
  // Starts behind the '#'.
  std::size_t at = 1;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    const std::size_t start = at;
    while (at < line.size() && line[at] != ' ') ++at;
    if (at > start) words.push_back(line.substr(start, at - start));
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Among the first 14 words the ones at odd places are labels and are skipped unread; from the
    // fifteenth on each word is a number. That allows 7 + 10 = 17 numbers, and an eighteenth makes
    // the line malformed.
    const bool label = i < 14 && i % 2 == 1;
    if (label) continue;
    char* end = nullptr;
    const long value = std::strtol(words[i].c_str(), &end, 10);
    // strtol stops at the first character that is no digit, so "12x" leaves `end` on the x and is
    // refused.
    if (*end != 0 || words[i].empty() || fields.numbers.size() >= 17) {
      fields.well_formed = false;
      break;
    }
    fields.numbers.push_back(value);
  }
  return fields;
}

void check_edges(const std::vector<long>& n, const Source& source, std::vector<Problem>& problems) {
  // The edges are numbers 1 to 4, in the order top, left, bottom, right. One that is left out
  // counts as -1, which stands for the edge of the screen.
  const long top = n.size() > 1 ? n[1] : -1, left = n.size() > 2 ? n[2] : -1;
  const long bottom = n.size() > 3 ? n[3] : -1, right = n.size() > 4 ? n[4] : -1;
  const auto edge = [](long v, long last) { return v >= -1 && v <= last; };
  if (!edge(top, kLastRow) || !edge(bottom, kLastRow) || !edge(left, kLastColumn) || !edge(right, kLastColumn)) {
    problems.push_back({source.name, 1, "window edge off the screen"});
    return;
  }
  const long t = top < 0 ? 0 : top, b = bottom < 0 ? kLastRow : bottom;
  const long l = left < 0 ? 0 : left, r = right < 0 ? kLastColumn : right;
  // Both rows count: top 5 and bottom 7 make 3 rows and pass, bottom 6 makes 2 and does not. A
  // single column is enough.
  if (b - t + 1 < 3 || r < l) problems.push_back({source.name, 1, "window smaller than 3 rows or inverted"});
}

void check_link_line(const std::string& line, const Source& source, std::vector<Problem>& problems) {
  if (line.empty() || line[0] != '#') {
    problems.push_back({source.name, 1, "first line is not the '#' link line"});
    return;
  }
  const LinkFields fields = link_fields(line);
  if (!fields.well_formed) {
    problems.push_back({source.name, 1, "link line is not numbers and labels"});
    return;
  }
  check_edges(fields.numbers, source, problems);
}

// Takes the leading digits of the name behind the last '/': "help/012-keys.txt" gives 12. No
// digit, or more than four, gives -1; the limit also keeps stoi within range.
int panel_number(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  std::size_t digits = 0;
  while (digits < base.size() && digits < 4 && base[digits] >= '0' && base[digits] <= '9') ++digits;
  if (digits == 0 || (digits < base.size() && base[digits] >= '0' && base[digits] <= '9')) return -1;
  return std::stoi(base.substr(0, digits));
}

// Overwrites four bytes in place, lowest first, so `out` must already reach to at + 4.
void put_le32(std::string& out, std::size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + std::size_t(i)] = char(value >> (8 * i) & 0xFF);
}

// implode's callbacks over strings.
struct Pipe {
  const std::string* input;
  std::size_t at = 0;
  std::string* output;
};

unsigned read_pipe(char* buffer, uint16_t* size, void* context) {
  auto& pipe = *static_cast<Pipe*>(context);
  // Near the end this is less than was asked for, and then 0, which tells the reader of the pipe
  // that the input is used up.
  const std::size_t n = std::min<std::size_t>(*size, pipe.input->size() - pipe.at);
  std::memcpy(buffer, pipe.input->data() + pipe.at, n);
  pipe.at += n;
  return unsigned(n);
}

unsigned write_pipe(char* buffer, uint16_t* size, void* context) {
  static_cast<Pipe*>(context)->output->append(buffer, *size);
  return 0;
}

std::string implode_text(const std::string& text) {
  std::string out;
  Pipe pipe{&text, 0, &out};
  std::vector<char> work(implode::kPumpWorkSize);
  (void)implode::implode({read_pipe, write_pipe, &pipe}, work, implode::kBinary, 4096);  // strings cannot fail
  return out;
}

}  // namespace

std::string Problem::text() const {
  return file + ":" + std::to_string(line) + ": " + what;
}

bool read_panel(const Source& source, Panel& panel, std::vector<Problem>& problems) {
  // The list may already hold problems of other sources, so success means that this source added
  // none. Checking goes on after a problem, so that one run reports as many as it can.
  const std::size_t before = problems.size();
  panel.number = panel_number(source.name);
  if (panel.number < 0 || panel.number >= kPanels)
    problems.push_back({source.name, 0, "the name does not start with a panel number from 0 to 199"});

  panel.text.clear();
  const std::vector<std::string> lines = split_lines(source.text);
  if (lines.size() > std::size_t(kMaxLines))
    problems.push_back({source.name, kMaxLines + 1, "more than 51 lines"});
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::string converted;
    for (std::size_t at = 0; at < lines[n].size();) {
      const char32_t code = next_code(lines[n], at);
      const uint8_t byte = code < 0x80 ? uint8_t(code) : kit::unicode_to_cp437(code);
      if (byte == 0 || byte == 26 || code == 0xFFFD) {
        problems.push_back({source.name, int(n + 1), "a character code page 437 cannot hold"});
        // The rest of the line is dropped, which keeps it to one such report per line.
        break;
      }
      converted += char(byte);
    }
    // Measured after conversion, where a byte is a column; a character of three UTF-8 bytes counts
    // as one.
    if (converted.size() > std::size_t(kMaxColumns))
      problems.push_back({source.name, int(n + 1), "longer than 80 columns"});
    if (n == 0) check_link_line(converted, source, problems);
    panel.text += converted + "\n";
  }
  // With no lines the loop has not run, so the missing link line is reported here.
  if (lines.empty()) check_link_line({}, source, problems);
  return problems.size() == before;
}

std::vector<int> linked_panels(const std::string& link_line) {
  const LinkFields fields = link_fields(link_line);
  std::vector<int> linked;
  // Links start at number 5, behind the window edges; a negative number means no link.
  for (std::size_t i = 5; i < fields.numbers.size(); ++i)
    if (fields.numbers[i] >= 0) linked.push_back(int(fields.numbers[i]));
  return linked;
}

std::string build_help_file(const std::vector<Panel>& panels) {
  // Ordered by number, whatever the order of the sources. Two panels of one number would leave the
  // later one, but compile() refuses those before.
  std::map<int, const Panel*> ordered;
  for (const Panel& panel : panels) ordered[panel.number] = &panel;
  std::string file(kTableSize, '\0');
  for (const auto& [number, panel] : ordered) {
    // The offset is the file's size before the panel is added. Panels that do not exist keep 0,
    // which no panel can have because the table lies there.
    put_le32(file, std::size_t(number) * 4, uint32_t(file.size()));
    file += implode_text(panel->text);
  }
  return file;
}

std::string compile(const std::vector<Source>& sources, std::vector<Problem>& problems) {
  std::vector<Panel> panels;
  std::map<int, std::string> names;
  for (const Source& source : sources) {
    Panel panel;
    if (!read_panel(source, panel, problems)) continue;
    auto [it, fresh] = names.emplace(panel.number, source.name);
    if (!fresh) {
      problems.push_back({source.name, 0, "panel " + std::to_string(panel.number) + " is also " + it->second});
      continue;
    }
    panels.push_back(panel);
  }
  // Reported just when nothing else is wrong, since a panel 0 that failed to read is not in
  // `names` either and has its own problem listed.
  if (!names.count(0) && problems.empty()) problems.push_back({"(help)", 0, "panel 0, the index, is missing"});
  // Runs after all sources are read, so a panel may link to one that comes later.
  for (const Panel& panel : panels) {
    const std::string link_line = panel.text.substr(0, panel.text.find('\n'));
    for (int linked : linked_panels(link_line))
      if (!names.count(linked))
        problems.push_back({names[panel.number], 1, "links to panel " + std::to_string(linked) + ", which is missing"});
  }
  return problems.empty() ? build_help_file(panels) : std::string();
}

std::string expand_panel(const std::string& file, int number) {
  if (file.size() < std::size_t(kTableSize) || number < 0 || number >= kPanels) return {};
  uint32_t offset = 0;
  for (int i = 3; i >= 0; --i) offset = offset << 8 | static_cast<unsigned char>(file[std::size_t(number * 4 + i)]);
  if (offset == 0 || offset >= file.size()) return {};
  // The table has no lengths, so the stream is taken to the end of the file, later panels
  // included; explode stops at the end mark inside the stream.
  const std::string stream = file.substr(offset);
  std::string out;
  Pipe pipe{&stream, 0, &out};
  std::vector<char> work(implode::kHelpWorkSize);
  if (implode::explode({read_pipe, write_pipe, &pipe}, work) != implode::kOk) return {};
  return out;
}

}  // namespace velm::helpc
