#pragma once
// The critical-error pop-up. DOS hands a hardware failure met in the middle
// of any call (a diskette door left open, a write-protected diskette, a
// printer off line) to this handler, which shows it in the program's own
// style and lets the user retry the call or fail it; P, never offered, ends
// the program at once. Every call leaves io_error_seen set, so that the
// archive and restore runs can take up the failure afterwards.
//
// It runs inside whatever DOS call the program was making, so it takes
// nothing from the heap while it runs: its texts live in its own buffers,
// and its box opens in a window slot it reserves when it is made.

#include "platform/dos.hpp"

namespace velm {

struct Program;

class CriticalErrorHandler {
 public:
  explicit CriticalErrorHandler(Program& program);
  platform::CriticalAnswer operator()(const platform::CriticalError& error);

 private:
  platform::CriticalAnswer ask(const platform::CriticalError& error);
  void compose(const platform::CriticalError& error);
  void abandon();

  Program* program_;
  int window_ = 0;    // the kit's slot for the box
  bool open_ = false;  // the box is on the screen
  char message_[80] = {};
  char device_[9] = {};
};

// Puts the handler in place for the whole run.
void install_critical_handler(Program& program);

}  // namespace velm
