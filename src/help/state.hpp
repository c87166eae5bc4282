#pragma once
// What the help viewer keeps for the whole run: the open help file, its
// panel table and the line buffers, created on first use.

#include <array>
#include <cstdint>
#include <memory>

#include "platform/dos.hpp"

namespace velm::help {

inline constexpr int kPanels = 200;
inline constexpr int kTableSize = kPanels * 4;
inline constexpr int kMaxLines = 51;  // line 0, the link line, and 50 more
inline constexpr int kMaxColumns = 80;
inline constexpr int kLineSize = 100;
inline constexpr int kLineSlots = 100;

using LineBuffer = std::array<char, kLineSize>;
using LineArray = std::array<std::unique_ptr<LineBuffer>, kLineSlots>;

struct HelpState {
  bool disabled = false;  // after a failure that help cannot get over
  bool file_open = false;
  bool reported = false;  // the last load failed with a message of its own
  platform::Handle file = 0;
  std::unique_ptr<std::array<uint32_t, kPanels>> table;
  std::unique_ptr<LineArray> lines;  // buffers are reused by later panels
  std::unique_ptr<char[]> work;      // the explode work area, while help is shown
};

}  // namespace velm::help
