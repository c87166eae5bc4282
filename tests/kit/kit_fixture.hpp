#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/headless.hpp"
#include "kit/kit.hpp"

namespace velm::kit {

class KitTest : public ::testing::Test {
 protected:
  KitTest() {
    kit.set_tone_hook([this](unsigned hz, unsigned ms) { tones.push_back({hz, ms}); });
  }
  std::string row(int r) const { return kit.screen().row_text(r); }
  // The text of a row of the screen as it was at the last key wait.
  std::string shown(int r) const { return keys.row_text(r); }
  bool on_screen(std::string_view text) const {
    for (int r = 0; r < kRows; ++r)
      if (row(r).find(text) != std::string::npos) return true;
    return false;
  }

  HeadlessBackend keys;
  Kit kit{keys};
  std::vector<std::pair<unsigned, unsigned>> tones;
};

}  // namespace velm::kit
