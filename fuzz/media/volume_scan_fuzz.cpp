/*
 * Turns a failed volume scan check into an abort, which libFuzzer reports.
 */
#include <cstdlib>

#include "volume_scan_fuzz_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!velm::media::fuzzing::check_volume_scan({data, size})) std::abort();
  return 0;
}
