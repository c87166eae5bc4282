#include "kit/terminal.hpp"

#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "kit/cp437.hpp"
#include "kit/key_decoder.hpp"
#include "kit/keys.hpp"

namespace velm::kit {
namespace {

// PC colour order (blue first) to curses order (red first).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

constexpr int kEscapeWaitMs = 40;
constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Whether curses holds the terminal: the one thing a signal handler may
// look at to give the terminal back.
std::atomic<bool> curses_active{false};

extern "C" void give_terminal_back(int signal_number) {
  if (curses_active.exchange(false)) endwin();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

short pair_number(short foreground, short background, bool sixteen) {
  return sixteen ? short(1 + foreground + 16 * background) : short(1 + (foreground & 7) + 8 * background);
}

// The bytes a UTF-8 locale needs; the program's own texts are CP437.
void use_utf8_locale() {
  std::setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace

std::vector<Paint> plan_paint(const Screen& screen) {
  std::vector<Paint> plan;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      const Cell& cell = screen.at(r, c);
      if (plan.empty() || plan.back().row != r || plan.back().attr != cell.attr) plan.push_back({r, c, cell.attr, {}});
      append_utf8(plan.back().text, cp437_to_unicode(cell.ch));
    }
  }
  return plan;
}

TermStyle term_style(uint8_t attr, bool sixteen_colours) {
  const int foreground = attr & 0x0F;
  TermStyle style;
  style.background = kCursesColour[(attr >> 4) & 0x07];
  style.blink = (attr & 0x80) != 0;
  if (sixteen_colours) {
    style.foreground = short(kCursesColour[foreground & 7] + (foreground & 8));
  } else {
    style.foreground = kCursesColour[foreground & 7];
    style.bold = (foreground & 8) != 0;
  }
  return style;
}

std::string too_small_text(int columns, int lines) {
  char text[160];
  std::snprintf(text, sizeof text,
                "VELMORIX needs a terminal of at least 80 columns and 25 lines; this one has %d columns and %d "
                "lines. Please make it larger.",
                columns, lines);
  return text;
}

TerminalBackend::~TerminalBackend() { stop(); }

void TerminalBackend::start() {
  if (started_) return;
  use_utf8_locale();
  if (newterm(nullptr, stdout, stdin) == nullptr) throw std::runtime_error("the terminal cannot be used (TERM?)");
  started_ = true;
  curses_active = true;
  for (int s : kFatalSignals) std::signal(s, give_terminal_back);
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);  // escape sequences are decoded here, without a long wait
  meta(stdscr, TRUE);
  colour_ = has_colors();
  if (colour_) {
    start_color();
    sixteen_ = COLORS >= 16 && COLOR_PAIRS > 128;
    for (short bg = 0; bg < 8; ++bg)
      for (short fg = 0; fg < (sixteen_ ? 16 : 8); ++fg) {
        const TermStyle style = term_style(uint8_t(bg * 16 + fg), sixteen_);
        init_pair(pair_number(fg, bg, sixteen_), style.foreground, style.background);
      }
  }
}

void TerminalBackend::stop() {
  if (!started_) return;
  started_ = false;
  if (curses_active.exchange(false)) {
    curs_set(1);
    endwin();
  }
  for (int s : kFatalSignals) std::signal(s, SIG_DFL);
}

bool TerminalBackend::too_small() const { return LINES < kRows || COLS < kColumns; }

void TerminalBackend::draw() {
  erase();
  if (too_small()) {
    attrset(A_NORMAL);
    mvaddstr(0, 0, too_small_text(COLS, LINES).c_str());
    curs_set(0);
    refresh();
    return;
  }
  for (const Paint& paint : plan_paint(screen_)) {
    attr_t attrs = A_NORMAL;
    short pair = 0;
    const int foreground = paint.attr & 0x0F, background = (paint.attr >> 4) & 0x07;
    if (colour_) {
      const TermStyle style = term_style(paint.attr, sixteen_);
      pair = pair_number(short(foreground), short(background), sixteen_);
      if (style.bold) attrs |= A_BOLD;
    } else {
      // Monochrome: light backgrounds show reversed, bright foregrounds bold.
      if (background >= 4 || (background != 0 && foreground == 0)) attrs |= A_REVERSE;
      if (foreground & 8) attrs |= A_BOLD;
    }
    if (paint.attr & 0x80) attrs |= A_BLINK;
    attr_set(attrs, pair, nullptr);
    mvaddstr(paint.row, paint.column, paint.text.c_str());  // the last cell may report ERR: drawn anyway
  }
  curs_set(cursor_.visible ? 1 : 0);
  move(cursor_.row, cursor_.column);
  refresh();
}

void TerminalBackend::present(const Screen& screen, const Cursor& cursor) {
  if (!started_) start();
  if (drawn_ && screen == screen_ && cursor == cursor_) return;
  drawn_ = true;
  screen_ = screen;
  cursor_ = cursor;
  draw();
}

bool TerminalBackend::read_byte(int timeout_ms) {
  timeout(timeout_ms);
  for (;;) {
    const int c = getch();
    if (c == ERR) return false;
    if (c == KEY_RESIZE) {
      draw();
      if (timeout_ms >= 0) return false;
      continue;
    }
    bytes_ += char(c);
    return true;
  }
}

void TerminalBackend::take_keys(int wait_ms) {
  if (bytes_.empty() && !read_byte(wait_ms)) return;
  for (;;) {
    Decoded d = decode_key(bytes_, true);
    if (d.incomplete) {
      if (read_byte(kEscapeWaitMs)) continue;
      d = decode_key(bytes_, false);
    }
    bytes_.erase(0, d.used);
    // While the terminal is too small, keys go nowhere.
    if (d.key != 0 && !too_small()) keys_.push_back(d.key);
    if (bytes_.empty() && !read_byte(0)) return;
  }
}

int TerminalBackend::wait_key() {
  if (!started_) start();
  while (keys_.empty()) take_keys(-1);
  const int key = keys_.front();
  keys_.pop_front();
  return key;
}

namespace {

constexpr int kAltPollMs = 40;
constexpr int kAltShift = 1 << 3;  // the console's Alt bit (KG_ALT)

// The Linux console tells its keyboard shift state; other terminals answer
// -1, and there Alt is only known with the key it comes with.
int console_shift_state() {
  char request = 6;  // TIOCL_GETSHIFTSTATE
  if (ioctl(STDIN_FILENO, TIOCLINUX, &request) != 0) return -1;
  return uint8_t(request);
}

}  // namespace

bool TerminalBackend::alt_held() {
  const int state = console_shift_state();
  return state >= 0 && (state & kAltShift) != 0;
}

// Keys are waited for a moment at a time, and the shift state looked at in
// between, so that Alt going down or up is seen without a key.
int TerminalBackend::wait_key_or_alt() {
  if (!started_) start();
  if (console_shift_state() < 0) return wait_key();
  for (;;) {
    if (keys_.empty()) take_keys(kAltPollMs);
    if (!keys_.empty()) return wait_key();
    const bool held = alt_held();
    if (held != alt_down_) {
      alt_down_ = held;
      return held ? kKeyAltDown : kKeyAltUp;
    }
  }
}

bool TerminalBackend::key_ready() {
  if (!started_) return false;
  if (keys_.empty()) take_keys(0);
  return !keys_.empty();
}

void TerminalBackend::sleep(unsigned milliseconds) {
  if (started_) refresh();
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void TerminalBackend::bell() {
  if (started_) ::beep();
}

bool TerminalBackend::run_outside(const std::function<void()>& run, std::string_view pause_text) {
  if (!started_) start();
  def_prog_mode();
  endwin();
  curses_active = false;
  std::fflush(stdout);
  run();
  std::fwrite("\n", 1, 1, stdout);
  std::fwrite(pause_text.data(), 1, pause_text.size(), stdout);
  std::fflush(stdout);
  // One key, read the plain way while curses is away.
  termios saved{};
  const bool is_tty = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (is_tty) {
    termios single = saved;
    single.c_lflag &= tcflag_t(~(ICANON | ECHO));
    single.c_cc[VMIN] = 1;
    single.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &single);
  }
  char byte = 0;
  if (::read(STDIN_FILENO, &byte, 1) == 1 && is_tty) tcflush(STDIN_FILENO, TCIFLUSH);  // the rest of a key's sequence
  if (is_tty) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  std::fwrite("\n", 1, 1, stdout);  // the console's own text ends with its line
  std::fflush(stdout);
  reset_prog_mode();
  curses_active = true;
  clearok(curscr, TRUE);
  draw();
  return true;
}

}  // namespace velm::kit
