/*
 * Hands the same bytes to three independent record checks, since any may accept them; the first
 * failure aborts.
 */
#include <cstdlib>

#include "record_fuzz_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!velm::media::fuzzing::check_arc_header({data, size})) std::abort();
  if (!velm::media::fuzzing::check_arc_trailer({data, size})) std::abort();
  if (!velm::media::fuzzing::check_directory_record({data, size})) std::abort();
  return 0;
}
