#pragma once
// The kit's stand-in screen and keyboard for tests: keys come from a queue,
// the screen is kept as it would have been shown. A script step waits for a
// text to appear before its keys are typed; when no key is left and no step
// can go on, the wait throws instead of hanging.
//
// Typed keys answer key waits only: they count as typed when the program
// asks, so polling and discarding never see them. Keys pressed with press()
// are pending at once, as keys hit while the program works.

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/backend.hpp"

namespace velm::kit {

// A key wait that nothing could answer; what carries the screen as it was.
struct NoMoreKeys : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class HeadlessBackend : public Backend {
 public:
  // Keys typed at once; a string's characters are their codes.
  void type(std::initializer_list<int> keys);
  void type(std::string_view text);
  // Keys typed once `text` is on the screen.
  void when(std::string text, std::vector<int> keys);
  void when(std::string text, std::string_view typed);
  // Keys typed at any key wait that nothing else answers while `text` is
  // on the screen, as often as it comes (prompts that come and go).
  void always(std::string text, std::vector<int> keys);
  // Keys already waiting, seen by polling (and dropped by discarding).
  void press(std::initializer_list<int> keys);
  std::size_t keys_left() const { return keys_.size() + steps_.size(); }

  const Screen& shown() const { return shown_; }
  const Cursor& shown_cursor() const { return cursor_; }
  std::string row_text(int row) const { return shown_.row_text(row); }
  std::string screen_text() const;  // 25 lines, each ended by '\n'
  bool shows(std::string_view text) const;
  void set_colour_display(bool on) { colour_ = on; }
  void set_alt_held(bool held) { alt_ = held; }
  bool alt_held() override { return alt_; }
  unsigned slept() const { return slept_; }
  int presents() const { return presents_; }
  std::vector<std::string> outside_runs;  // pause texts of the commands run outside
  // Sees every screen as it is shown, for screens that wait for no key.
  std::function<void(const Screen&)> on_present;

  bool colour_display() const override { return colour_; }
  void present(const Screen& screen, const Cursor& cursor) override;
  int wait_key() override;
  bool key_ready() override;
  void discard_keys() override;
  void sleep(unsigned milliseconds) override { slept_ += milliseconds; }

 private:
  struct Key {
    int code;
    bool pending;
  };
  struct Step {
    std::string text;
    std::vector<int> keys;
  };
  bool take_step();
  bool take_standing_answer();

  std::deque<Key> keys_;
  std::deque<Step> steps_;
  std::vector<Step> standing_;
  Screen shown_;
  Cursor cursor_;
  bool colour_ = true;
  bool alt_ = false;
  unsigned slept_ = 0;
  int presents_ = 0;
};

// The screen as text, one line per row, for failure messages.
std::string dump(const Screen& screen);

}  // namespace velm::kit
