/*
 * Checks each input as a volume index; the static rig keeps its scratch directory and open handle
 * between inputs.
 */
#include <cstdlib>

#include "index_fuzz_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static velm::store::fuzzing::IndexRig rig;
  if (!velm::store::fuzzing::check_volume_index(rig, {data, size})) std::abort();
  return 0;
}
