/*
 * Feeds each input to the description-file check and aborts when it fails.
 */
#include <cstdlib>

#include "descriptions_fuzz_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!velm::archive::fuzzing::check_descriptions({data, size})) std::abort();
  return 0;
}
