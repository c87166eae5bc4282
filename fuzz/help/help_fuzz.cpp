/*
 * Writes each input out as a help file through one long-lived rig, aborting on failure.
 */
#include <cstdlib>

#include "help_fuzz_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static velm::help::fuzzing::HelpRig rig;
  if (!rig.check({reinterpret_cast<const char*>(data), size})) std::abort();
  return 0;
}
