#pragma once
// Where the kit's screen goes and where its keys come from: the real
// terminal, or a scripted stand-in for tests.

#include <functional>
#include <string_view>

#include "kit/screen.hpp"

namespace velm::kit {

class Backend {
 public:
  virtual ~Backend() = default;

  virtual void start() {}
  virtual void stop() {}
  virtual bool colour_display() const { return true; }
  // A real screen shows drawing as it happens, not only at key waits.
  virtual bool live() const { return false; }
  // Whether Alt is held down right now, where the keyboard can tell.
  virtual bool alt_held() { return false; }

  // Shows the screen; called before every key wait.
  virtual void present(const Screen& screen, const Cursor& cursor) = 0;
  // The next key, waiting for one.
  virtual int wait_key() = 0;
  // The next key, or kKeyAltDown / kKeyAltUp as Alt goes down or up where
  // the keyboard can tell.
  virtual int wait_key_or_alt() { return wait_key(); }
  virtual bool key_ready() = 0;
  virtual void discard_keys() {
    while (key_ready()) wait_key();
  }
  virtual void sleep(unsigned milliseconds) = 0;
  // The terminal's bell: what a PC speaker note becomes on a host.
  virtual void bell() {}

  // Hands the real console to a command and back. Answers false when there
  // is no real console (the kit then shows the pause text itself).
  virtual bool run_outside(const std::function<void()>& run, std::string_view pause_text) {
    (void)pause_text;
    run();
    return false;
  }
};

}  // namespace velm::kit
