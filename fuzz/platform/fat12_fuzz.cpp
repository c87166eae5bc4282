/*
 * Mounts each input as a FAT12 image and aborts when its size changed.
 */
#include <cstdlib>

#include "fat12_fuzz_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!velm::platform::fuzzing::check_image({data, size})) std::abort();
  return 0;
}
