/*
 * Aborts on a broken path rule, since libFuzzer reports only crashes.
 */
#include <cstdlib>

#include "target_path_fuzz_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!velm::restore::fuzzing::check_restore_target({data, size})) std::abort();
  return 0;
}
