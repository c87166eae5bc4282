/*
 * Aborts on a failed command-line check; one rig serves every input.
 */
#include <cstdlib>

#include "inparm_fuzz_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static velm::app::fuzzing::InparmRig rig;
  if (!rig.check({data, size})) std::abort();
  return 0;
}
