#pragma once
// A run stopped dead at one operation, as a killed process or a machine that
// lost its power leaves it: nothing flushed, closed or cleaned up after.

#include <sys/wait.h>
#include <unistd.h>

#include <utility>

#include "platform/dos.hpp"

namespace velm::testing {

// Runs `act` in a forked child that ends (_exit) at its k-th operation,
// counted from 0, on `drive`, or once `act` is done; the parent waits for it.
// False when the child could not be made or did not end by itself (a crash).
template <class Act>
[[nodiscard]] bool run_stopped_at(platform::Dos& dos, int drive, int k, Act&& act) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    int count = 0;
    dos.set_operation_observer([&](int on, platform::Op) {
      if (on == drive && count++ == k) _exit(0);
    });
    try {
      std::forward<Act>(act)();
    } catch (...) {
      // The program ended (its exit path throws): the child ends as well.
    }
    _exit(0);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status);
}

}  // namespace velm::testing
