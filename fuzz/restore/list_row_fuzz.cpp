/*
 * Aborts when a row formatted from the input misses the fixed width.
 */
#include <cstdlib>

#include "list_row_fuzz_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!velm::restore::fuzzing::check_list_row({data, size})) std::abort();
  return 0;
}
