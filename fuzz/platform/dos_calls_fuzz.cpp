/*
 * Plays each input as DOS calls on one shared rig, aborting on failure.
 */
#include <cstdlib>

#include "dos_calls_fuzz_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static velm::platform::fuzzing::DosRig rig;
  if (!rig.run({data, size})) std::abort();
  return 0;
}
