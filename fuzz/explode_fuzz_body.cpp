/*
 * Streams bytes through explode and implode by way of two callbacks that share a Pipe: one hands
 * out input from a moving offset, the other appends to the output. Each input is exploded twice
 * with different chunk sizes, and an accepted result is imploded and exploded once more for
 * comparison.
 */
#include "explode_fuzz_body.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "implode/implode.hpp"

namespace velm::implode::fuzzing {
namespace {

using Bytes = std::vector<unsigned char>;

struct Pipe {
  std::span<const std::uint8_t> in;
  unsigned chunk;
  std::size_t at = 0;
  Bytes out;
};

unsigned read_piece(char* buffer, std::uint16_t* size, void* context) {
  auto& pipe = *static_cast<Pipe*>(context);
  // Once `at` reaches the end of `in` the minimum is 0, so the copy is skipped and 0 is returned.
  std::size_t n = std::min<std::size_t>({*size, pipe.chunk, pipe.in.size() - pipe.at});
  if (n > 0) std::memcpy(buffer, pipe.in.data() + pipe.at, n);
  pipe.at += n;
  return static_cast<unsigned>(n);
}

unsigned write_piece(char* buffer, std::uint16_t* size, void* context) {
  auto& out = static_cast<Pipe*>(context)->out;
  out.insert(out.end(), buffer, buffer + *size);
  return *size;
}

// A buffer of exactly the size asked for, so that any overrun is caught.
struct Result {
  int code;
  Bytes out;
};

Result explode_in_pieces(std::span<const std::uint8_t> data, unsigned chunk) {
  Pipe pipe{data, chunk};
  auto work = std::make_unique<char[]>(kHelpWorkSize);
  int code = explode({read_piece, write_piece, &pipe}, {work.get(), kHelpWorkSize});
  return {code, std::move(pipe.out)};
}

Bytes implode_all(std::span<const std::uint8_t> data, unsigned dictionary_size) {
  Pipe pipe{data, 0xFFFF};
  auto work = std::make_unique<char[]>(kPumpWorkSize);
  implode({read_piece, write_piece, &pipe}, {work.get(), kPumpWorkSize}, kBinary,
          dictionary_size);
  return std::move(pipe.out);
}

}  // namespace

bool check_explode(std::span<const std::uint8_t> data) {
  Result whole = explode_in_pieces(data, 0xFFFF);
  // The first byte picks a chunk of 1 to 7 bytes: 9 gives 1 + 9 % 7 = 3. A chunk of 0 would end
  // the input before it began.
  Result pieces = explode_in_pieces(data, 1 + (data.empty() ? 0 : data[0] % 7));
  if (whole.code != pieces.code) return false;
  // For a refused stream only the codes must agree; output written before the refusal is not
  // compared.
  if (whole.code != kOk) return true;
  if (whole.out != pieces.out) return false;
  // A 5-byte input gives 1024 << 2 = 4096; the other sizes are 1024 and 2048.
  unsigned dictionary_size = 1024u << (data.size() % 3);
  Result again = explode_in_pieces(implode_all(whole.out, dictionary_size), 0xFFFF);
  return again.code == kOk && again.out == whole.out;
}

}  // namespace velm::implode::fuzzing
