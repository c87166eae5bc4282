/*
 * Runs a codec over a whole buffer held in memory. A Pipe holds the input, the read position and
 * the output; the codec pulls with take and pushes with give, reaching the Pipe through the
 * context pointer handed back to its callbacks. The two pairs of callbacks differ in the width of
 * the size argument and in what a write returns. Each wrapper makes its own Pipe and work buffer,
 * so calls share neither.
 */
#include "implode/streams.hpp"

#include <algorithm>
#include <cstring>

#include "implode/implode.hpp"
#include "implode/reference.hpp"

namespace velm::implode::testing {
namespace {

struct Pipe {
  std::span<const unsigned char> in;
  std::size_t at = 0;
  unsigned chunk = 0xFFFF;
  Bytes out;
  std::size_t largest_write = 0;

  unsigned take(char* buffer, unsigned size) {
    // With 10 bytes left, a chunk of 7 and large requests, successive calls give 7, 3 and then 0.
    std::size_t n = std::min<std::size_t>({size, chunk, in.size() - at});
    // An empty span may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n > 0) std::memcpy(buffer, in.data() + at, n);
    at += n;
    return static_cast<unsigned>(n);
  }
  void give(const char* buffer, unsigned size) {
    out.insert(out.end(), buffer, buffer + size);
    largest_write = std::max<std::size_t>(largest_write, size);
  }
};

unsigned read_ours(char* buffer, std::uint16_t* size, void* context) {
  return static_cast<Pipe*>(context)->take(buffer, *size);
}
unsigned write_ours(char* buffer, std::uint16_t* size, void* context) {
  static_cast<Pipe*>(context)->give(buffer, *size);
  return *size;
}
unsigned int read_reference(char* buffer, unsigned int* size, void* context) {
  return static_cast<Pipe*>(context)->take(buffer, *size);
}
void write_reference(char* buffer, unsigned int* size, void* context) {
  static_cast<Pipe*>(context)->give(buffer, *size);
}

}  // namespace

Bytes implode_bytes(std::span<const unsigned char> data, unsigned literal_mode, unsigned dictionary_size,
                    unsigned read_chunk) {
  Pipe pipe{data, 0, read_chunk, {}};
  std::vector<char> work(kPumpWorkSize);
  velm::implode::implode({read_ours, write_ours, &pipe}, work, literal_mode, dictionary_size);
  return pipe.out;
}

Exploded explode_bytes(std::span<const unsigned char> stream, std::size_t work_size, unsigned read_chunk) {
  Pipe pipe{stream, 0, read_chunk, {}};
  std::vector<char> work(work_size);
  int result = velm::implode::explode({read_ours, write_ours, &pipe}, work);
  return {result, pipe.out, pipe.largest_write};
}

Bytes reference_implode(std::span<const unsigned char> data, unsigned literal_mode,
                        unsigned dictionary_size) {
  Pipe pipe{data};
  std::vector<char> work(kReferenceWorkSize);
  // The reference takes both settings by pointer, so they need variables of their own.
  unsigned int type = literal_mode, size = dictionary_size;
  ::implode(read_reference, write_reference, work.data(), &pipe, &type, &size);
  return pipe.out;
}

std::optional<Bytes> reference_explode(std::span<const unsigned char> stream) {
  Pipe pipe{stream};
  std::vector<char> work(kReferenceWorkSize);
  // A nonzero code discards whatever was written before the failure.
  if (::explode(read_reference, write_reference, work.data(), &pipe) != 0) return std::nullopt;
  return pipe.out;
}

}  // namespace velm::implode::testing
