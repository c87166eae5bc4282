/*
 * Plays keyboard and terminal for a scripted run: it keeps a copy of the last screen presented and
 * serves keys from a queue. A key wait with an empty queue tries the first remaining step, then
 * the standing answers, and queues the keys of the one whose text is showing. If none matches, the
 * wait throws with a dump of the screen, so a script that has lost its way stops there.
 */
#include "kit/headless.hpp"

#include <algorithm>

#include "kit/cp437.hpp"

namespace velm::kit {

std::string dump(const Screen& screen) {
  std::string out;
  for (int r = 0; r < kRows; ++r) {
    out += cp437_to_utf8(screen.row_text(r));
    out += '\n';
  }
  return out;
}

void HeadlessBackend::type(std::initializer_list<int> keys) {
  for (int k : keys) keys_.push_back({k, false});
}

void HeadlessBackend::type(std::string_view text) {
  // The cast keeps CP437 bytes above 127 as codes 128 to 255 instead of negative ones.
  for (char c : text) keys_.push_back({uint8_t(c), false});
}

// Pressed keys are ahead of every key still to be typed.
void HeadlessBackend::press(std::initializer_list<int> keys) {
  auto at = std::find_if(keys_.begin(), keys_.end(), [](const Key& k) { return !k.pending; });
  // Inserting can invalidate the iterator, so it is renewed each time; stepping past the new key
  // keeps the keys in the order given.
  for (int k : keys) at = keys_.insert(at, {k, true}) + 1;
}

void HeadlessBackend::when(std::string text, std::vector<int> keys) {
  steps_.push_back({std::move(text), std::move(keys)});
}

void HeadlessBackend::when(std::string text, std::string_view typed) {
  std::vector<int> keys;
  for (char c : typed) keys.push_back(uint8_t(c));
  when(std::move(text), std::move(keys));
}

void HeadlessBackend::always(std::string text, std::vector<int> keys) {
  standing_.push_back({std::move(text), std::move(keys)});
}

std::string HeadlessBackend::screen_text() const {
  std::string out;
  for (int r = 0; r < kRows; ++r) out += row_text(r) + '\n';
  return out;
}

bool HeadlessBackend::shows(std::string_view text) const { return screen_text().find(text) != std::string::npos; }

void HeadlessBackend::present(const Screen& screen, const Cursor& cursor) {
  shown_ = screen;
  cursor_ = cursor;
  ++presents_;
  if (on_present) on_present(shown_);
}

bool HeadlessBackend::take_step() {
  // Only the front step is tried, so a later one waits its turn even if its text already shows.
  if (steps_.empty() || !shows(steps_.front().text)) return false;
  for (int k : steps_.front().keys) keys_.push_back({k, false});
  steps_.pop_front();
  return true;
}

bool HeadlessBackend::take_standing_answer() {
  for (const Step& answer : standing_)
    if (shows(answer.text)) {
      for (int k : answer.keys) keys_.push_back({k, false});
      return true;
    }
  return false;
}

int HeadlessBackend::wait_key() {
  while (keys_.empty()) {
    if (!take_step() && !take_standing_answer()) {
      const std::string expected = steps_.empty() ? "no more keys" : "waiting for \"" + steps_.front().text + "\"";
      throw NoMoreKeys("key wait with " + expected + "; screen:\n" + dump(shown_));
    }
  }
  const int key = keys_.front().code;
  keys_.pop_front();
  return key;
}

// Typed keys do not count as ready, so a discard drops pressed keys and leaves the script intact.
bool HeadlessBackend::key_ready() { return !keys_.empty() && keys_.front().pending; }

void HeadlessBackend::discard_keys() {
  while (key_ready()) keys_.pop_front();
}

}  // namespace velm::kit
