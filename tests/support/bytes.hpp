#pragma once
// Bytes as lower-case hex, for golden-byte comparisons that print readably.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace velm::testing {

inline std::string hex(std::span<const uint8_t> bytes) {
  std::string out;
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

}  // namespace velm::testing
