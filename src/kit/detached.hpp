#pragma once
// The kit's screen when no one is at a terminal: kept in memory, never
// drawn, and every key wait answered with Esc at once, so that nothing
// waits for a key that will never come.

#include <cstdio>

#include "kit/backend.hpp"
#include "kit/keys.hpp"
#include "platform/program_end.hpp"

namespace velm::kit {

class DetachedBackend : public Backend {
 public:
  // A loop that Esc does not end would spin for ever in a cron job: after
  // this many answers in a row the run is given up.
  static constexpr long kMaxAnswers = 100000;

  bool colour_display() const override { return false; }
  void present(const Screen&, const Cursor&) override {}
  int wait_key() override {
    if (++answers_ > kMaxAnswers) {
      std::fputs("velm: no one there to answer the screen; run stopped\n", stderr);
      throw ProgramEnd{8};
    }
    return kKeyEsc;
  }
  bool key_ready() override { return false; }
  void sleep(unsigned) override {}

 private:
  long answers_ = 0;
};

}  // namespace velm::kit
