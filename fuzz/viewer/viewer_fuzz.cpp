/*
 * Views each input as document and text through one rig, built once.
 */
#include <cstdlib>

#include "viewer_fuzz_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static velm::viewer::fuzzing::ViewerRig rig;
  if (!rig.check({data, size})) std::abort();
  return 0;
}
