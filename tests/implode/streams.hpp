// Whole-buffer wrappers around our implode and explode and around the
// independent implementation the tests and benchmarks compare against.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velm::implode::testing {

using Bytes = std::vector<unsigned char>;

// Ours. read_chunk limits what each read callback call hands over, to show
// that short reads are fine.
Bytes implode_bytes(std::span<const unsigned char> data, unsigned literal_mode, unsigned dictionary_size,
                    unsigned read_chunk = 0xFFFF);
// The result code and whatever was written.
struct Exploded {
  int result;
  Bytes data;
  std::size_t largest_write;
};
Exploded explode_bytes(std::span<const unsigned char> stream, std::size_t work_size,
                       unsigned read_chunk = 0xFFFF);

// The reference implementation.
Bytes reference_implode(std::span<const unsigned char> data, unsigned literal_mode, unsigned dictionary_size);
std::optional<Bytes> reference_explode(std::span<const unsigned char> stream);

}  // namespace velm::implode::testing
