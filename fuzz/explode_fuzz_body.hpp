// The checks one fuzz input goes through, shared by the libFuzzer target and
// the deterministic run in the test suite.
#pragma once

#include <cstdint>
#include <span>

namespace velm::implode::fuzzing {

// Explodes data as a stream, in one piece and in small pieces, inside a work
// buffer of exactly the help viewer's size. Returns false when the two runs
// disagree, or when a stream accepted does not survive implode and explode
// again. Faults in memory use are left to the sanitizers.
bool check_explode(std::span<const std::uint8_t> data);

}  // namespace velm::implode::fuzzing
