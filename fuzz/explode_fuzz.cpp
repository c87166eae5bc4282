/*
 * Turns a failed explode check into an abort the fuzzer records.
 */
#include <cstdlib>

#include "explode_fuzz_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!velm::implode::fuzzing::check_explode({data, size})) std::abort();
  return 0;
}
