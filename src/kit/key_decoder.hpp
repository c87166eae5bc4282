#pragma once
// Terminal input bytes to the kit's keys: the escape sequences of xterm,
// tmux and screen, and the Linux console, and UTF-8 characters as CP437.

#include <cstddef>
#include <string_view>
#include <vector>

namespace velm::kit {

struct Decoded {
  int key = 0;            // 0: bytes that stand for no key
  std::size_t used = 0;   // bytes taken
  bool incomplete = false;
};

// The first key in bytes. With more_may_come, a sequence that could still go
// on answers incomplete; without, it is taken as what has arrived (a lone
// Esc is the Esc key).
Decoded decode_key(std::string_view bytes, bool more_may_come);

// Every key in bytes, all of them having arrived.
std::vector<int> decode_keys(std::string_view bytes);

}  // namespace velm::kit
