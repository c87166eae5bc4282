#include "frame/critical.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "frame/unattended.hpp"
#include "kit/kit.hpp"

namespace velm {
namespace {

using platform::CriticalAnswer;
using platform::CriticalError;

// By the low four bits of the error value; DOS leaves 13 to 15 to us.
constexpr const char* kErrorTexts[16] = {
    "Write protect",    "Undefined device",     "Not ready",         "Invalid operation",
    "Data",             "Invalid data length",  "Seek",              "Invalid media",
    "Sector not found", "Printer out of paper", "Write fault",       "Read fault",
    "General failure",  "Sharing violation",    "Lock violation",    "Invalid disk change",
};

constexpr const char* kRecommendation = "We recommend that you Fail the request";
constexpr const char* kAbortText = "\n\nAbort selection has terminated processing\n\r";

bool allows(const CriticalError& error, uint8_t flag) { return (error.ah & flag) != 0; }

// Where the box stands on the screen, and the rows and column inside it
// that its lines take. The left edge is reckoned so that the wider box shown
// while archiving stands centred; the plain one sits a little left of it.
struct Layout {
  int top, left, bottom, right;
  int message_row, choice_row, choice_column;
};

Layout layout_for(const CriticalError& error, int message_length, bool recommend) {
  const int choices = 7 + (allows(error, platform::kCritRetryAllowed) ? 7 : 0) +
                      (allows(error, platform::kCritIgnoreAllowed) ? 8 : 0) +
                      (allows(error, platform::kCritFailAllowed) ? 6 : 0);
  const int width = std::max(message_length, choices) + 8;
  Layout at{};
  at.top = kit::Kit::w_centre_top(4);
  at.left = kit::Kit::w_centre_left(width) - 4;
  at.bottom = at.top + (recommend ? 5 : 3);
  at.right = at.left + width + (recommend ? 8 : 0);
  at.message_row = recommend ? 3 : 1;
  at.choice_row = recommend ? 4 : 2;
  at.choice_column = (width - choices + 1) / 2 + 7;
  return at;
}

// Ignore is never offered: nothing the program does can go on sensibly
// after a call that pretended to work.
void draw(kit::Kit& kit, const Layout& at, const char* message, const CriticalError& error, bool recommend) {
  const kit::ColourSet& colours = kit.colours();
  if (recommend) kit.w_print_center(1, colours.normal, kRecommendation);
  kit.w_print_center(at.message_row, colours.highlight, message);
  int column = at.choice_column;
  if (allows(error, platform::kCritRetryAllowed)) {
    kit.w_print_hot(at.choice_row, column, "Retry", colours.normal, colours.highlight);
    column += 5;
  }
  if (allows(error, platform::kCritFailAllowed)) {
    kit.w_print_hot(at.choice_row, column, ", Fail", colours.normal, colours.highlight);
    column += 6;
  }
  kit.w_put_cell(at.choice_row, column + 1, '?', colours.reverse);
}

// P is not shown, but it is always there: a request that allows neither
// answer must still be answerable.
CriticalAnswer read_answer(kit::Kit& kit, const CriticalError& error) {
  for (;;) {
    int key = kit.w_get_key();
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    if (key == 'R' && allows(error, platform::kCritRetryAllowed)) return CriticalAnswer::retry;
    if (key == 'F' && allows(error, platform::kCritFailAllowed)) return CriticalAnswer::fail;
    if (key == 'P') return CriticalAnswer::abort;
  }
}

// While the box is open, help and the DOS command are out of reach (each
// would start screens of its own inside DOS's call), and a second error
// finds the handler busy.
class Busy {
 public:
  Busy(kit::Kit& kit, bool& open) : kit_(kit), open_(open) {
    open_ = true;
    kit_.w_suspend_hot_key(kit::kKeyF1);
    kit_.w_suspend_hot_key(kit::kKeyF3);
  }
  ~Busy() {
    kit_.w_resume_hot_key(kit::kKeyF3);
    kit_.w_resume_hot_key(kit::kKeyF1);
    open_ = false;
  }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  kit::Kit& kit_;
  bool& open_;
};

}  // namespace

CriticalErrorHandler::CriticalErrorHandler(Program& program)
    : program_(&program), window_(program.kit.w_reserve_window()) {}

CriticalAnswer CriticalErrorHandler::operator()(const CriticalError& error) {
  program_->frame.io_error_seen = true;
  // An error raised from inside the box (by a hot key's DOS call, say)
  // gets no box over the box.
  if (open_) return CriticalAnswer::fail;
  const CriticalAnswer answer = ask(error);
  if (answer == CriticalAnswer::abort) abandon();
  return answer;
}

CriticalAnswer CriticalErrorHandler::ask(const CriticalError& error) {
  kit::Kit& kit = program_->kit;
  const Busy busy(kit, open_);
  play_tune(*program_, 2);
  compose(error);
  if (no_one_there(*program_)) {
    const bool fail = allows(error, platform::kCritFailAllowed);
    note_unattended_answer(*program_, message_, fail ? "Fail" : "Abort");
    return fail ? CriticalAnswer::fail : CriticalAnswer::abort;
  }
  const bool recommend = program_->frame.archiving_active;
  const Layout at = layout_for(error, int(std::strlen(message_)), recommend);
  const int box =
      kit.w_open_reserved_box(window_, at.top, at.left, at.bottom, at.right, " DOS Error ", kit::kStylePopup);
  draw(kit, at, message_, error, recommend);
  kit.w_flush_keys();
  const bool cursor_visible = kit.cursor_visible();
  kit.w_cursor_hide();
  const CriticalAnswer answer = read_answer(kit, error);
  if (cursor_visible) kit.w_cursor_show();
  kit.w_status_close(box);
  return answer;
}

// A device's name comes as its driver header holds it, padded with blanks
// to eight places; the blanks go.
void CriticalErrorHandler::compose(const CriticalError& error) {
  const char* text = kErrorTexts[error.error_value & 0x0F];
  const char* direction = allows(error, platform::kCritWrite) ? "writing" : "reading";
  if (!allows(error, platform::kCritNotDisk)) {
    std::snprintf(message_, sizeof message_, "%s error %s drive %c", text, direction, char('A' + error.drive));
    return;
  }
  std::size_t length = std::min(error.device.size(), sizeof device_ - 1);
  while (length > 0 && error.device[length - 1] == ' ') --length;
  std::memcpy(device_, error.device.data(), length);
  device_[length] = '\0';
  std::snprintf(message_, sizeof message_, "%s error %s device %s", text, direction, device_);
}

// DOS ends the program as soon as it has the answer, without the exit
// path: the user's own screen comes back with a word of why.
void CriticalErrorHandler::abandon() {
  program_->kit.w_screen_done();
  program_->frame.console(kAbortText);
}

void install_critical_handler(Program& program) {
  program.dos.set_critical_handler(CriticalErrorHandler(program));
}

}  // namespace velm
