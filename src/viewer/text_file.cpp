// Plain text: the file read as DOS text mode reads it, one line of at most
// 99 characters per read, of which the first 78 are kept.

#include <algorithm>
#include <string>

#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "viewer/open_file.hpp"
#include "viewer/viewer.hpp"

namespace velm::viewer {

namespace {

constexpr int kHelpTextView = 11;
constexpr int kReadMost = 99;
constexpr std::size_t kKept = 78;
constexpr int kLastCount = 497;  // lines in the table, the blank first one included
constexpr std::size_t kTabEvery = 8;
constexpr std::size_t kWindowWidth = 78;  // the columns inside the viewer's box
constexpr std::size_t kFirstLineWidth = 76;

// DOS text mode over a handle: CR LF reads as one LF and character 26 ends
// the text. Reads the file in small pieces, never further than asked.
class TextReader {
 public:
  TextReader(platform::Dos& dos, platform::Handle handle, uint64_t& bytes_read)
      : dos_(dos), handle_(handle), bytes_read_(bytes_read) {}

  // Up to `most` characters, through the first LF; 0 at the end of the
  // text, -1 when the file cannot be read.
  int read_line(char* out, int most) {
    int n = 0;
    while (n < most) {
      const int c = next();
      if (c == kFailedRead) return -1;
      if (c == kEndOfText) break;
      out[n++] = char(c);
      if (c == '\n') break;
    }
    return n;
  }

 private:
  static constexpr int kEndOfText = -1;
  static constexpr int kFailedRead = -2;

  int next() {
    const int c = take();
    if (c != '\r') return c;
    const int after = peek();
    if (after != '\n') return after == kFailedRead ? kFailedRead : c;
    ++at_;
    return '\n';
  }
  int take() {
    const int c = peek();
    if (c >= 0) ++at_;
    return c;
  }
  int peek() {
    if (ended_) return kEndOfText;
    if (at_ == size_ && !fill()) return failed_ ? kFailedRead : kEndOfText;
    if (buffer_[at_] == 0x1A) {
      ended_ = true;
      return kEndOfText;
    }
    return buffer_[at_];
  }
  bool fill() {
    uint32_t done = 0;
    failed_ = dos_.read(handle_, buffer_, sizeof buffer_, done) != 0;
    bytes_read_ += done;
    at_ = 0;
    size_ = done;
    ended_ = failed_ || done == 0;
    return !ended_;
  }

  platform::Dos& dos_;
  platform::Handle handle_;
  uint64_t& bytes_read_;
  uint8_t buffer_[128] = {};
  std::size_t at_ = 0;
  std::size_t size_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

// Tabs become blanks to the next multiple of 8, counted on the line as
// shown, as far as the window's width allows: the viewer does not scroll
// sideways, so a tab never pushes the characters after it out of sight;
// it narrows, down to the one blank that keeps two words apart.
std::string expand_tabs(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\t') {
      out += text[i];
      continue;
    }
    const std::size_t after = text.size() - i - 1;
    const std::size_t room = kWindowWidth > out.size() + after ? kWindowWidth - out.size() - after : 1;
    out.append(std::min(kTabEvery - out.size() % kTabEvery, room), ' ');
  }
  return out;
}

int give_up(View& view, const char* message) {
  error_box(view.program, "%s", message);
  view.lines.clear();
  return kFailed;
}

}  // namespace

int TEXTREAD(View& view) {
  view.program.frame.help_context = kHelpTextView;
  view.lines.clear();
  OpenFile file(view.program.dos);
  // Gone since the document reader looked at it: said, as that reader does.
  if (!file.open(view.file.name)) return give_up(view, "Error reading file");
  if (!view.lines.append(std::string(kFirstLineWidth, ' ')))
    return give_up(view, "TEXTREAD:  Insuffcient memory");
  TextReader reader(view.program.dos, file.handle(), view.bytes_read);
  char read[kReadMost + 1];
  for (;;) {
    const int n = reader.read_line(read, kReadMost);
    if (n < 0) return give_up(view, "Error reading file");
    if (n == 0) return kRead;
    std::string_view kept(read, std::min(std::size_t(n), kKept));
    if (kept.ends_with('\n')) kept.remove_suffix(1);
    if (!view.lines.append(expand_tabs(kept))) return give_up(view, "TEXTREAD:  Insuffcient memory");
    if (view.lines.count() > kLastCount) return kRead;
  }
}

}  // namespace velm::viewer
