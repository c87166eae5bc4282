#pragma once
// The kit on a real terminal, through ncursesw: CP437 cells drawn as
// Unicode in the 16 PC colours, keys decoded from the terminal's bytes.
// The terminal is given back as it was when the kit stops, when the object
// goes away, and on a fatal signal.

#include <deque>
#include <string>
#include <vector>

#include "kit/backend.hpp"

namespace velm::kit {

// A run of cells of one attribute on one row, as UTF-8 text.
struct Paint {
  int row = 0;
  int column = 0;
  uint8_t attr = 0;
  std::string text;
};
// What the terminal draws for a screen: every cell, in runs.
std::vector<Paint> plan_paint(const Screen& screen);

// A PC attribute in curses colour numbers. With only 8 colours a bright
// foreground becomes bold.
struct TermStyle {
  short foreground = 7;
  short background = 0;
  bool bold = false;
  bool blink = false;
  bool operator==(const TermStyle&) const = default;
};
TermStyle term_style(uint8_t attr, bool sixteen_colours);

// The message shown instead of the screen while the terminal is too small.
std::string too_small_text(int columns, int lines);

class TerminalBackend : public Backend {
 public:
  TerminalBackend() = default;
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  void start() override;
  void stop() override;
  bool colour_display() const override { return colour_; }
  bool live() const override { return started_; }
  void present(const Screen& screen, const Cursor& cursor) override;
  int wait_key() override;
  int wait_key_or_alt() override;
  bool alt_held() override;
  bool key_ready() override;
  void sleep(unsigned milliseconds) override;
  void bell() override;
  bool run_outside(const std::function<void()>& run, std::string_view pause_text) override;

 private:
  bool read_byte(int timeout_ms);  // false when none came in time
  void take_keys(int wait_ms);  // -1 waits for the first byte, 0 does not
  void draw();
  bool too_small() const;

  bool started_ = false;
  bool colour_ = false;
  bool sixteen_ = false;
  std::string bytes_;
  std::deque<int> keys_;
  Screen screen_;
  Cursor cursor_;
  bool drawn_ = false;
  bool alt_down_ = false;  // as last reported by wait_key_or_alt
};

}  // namespace velm::kit
