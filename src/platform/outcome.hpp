#pragma once
// What a step of a DOS call ends with, shared by the services and the file
// systems beneath them.

#include <cstdint>
#include <optional>

namespace velm::platform {

// A DOS error number (0 = done) or a hardware-like failure for the
// critical-error handler.
struct Outcome {
  uint16_t error = 0;
  std::optional<uint8_t> critical;

  static Outcome fail(uint8_t critical_code) { return {0, critical_code}; }
  bool failed() const { return error != 0 || critical.has_value(); }
};

}  // namespace velm::platform
