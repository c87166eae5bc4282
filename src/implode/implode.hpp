// Implode and explode in the DCL implode format, with the callback contract
// of the data pump: the caller supplies a read and a write callback, an
// opaque context for them, and a work buffer; nothing is allocated inside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace velm::implode {

// Work buffer sizes the callers set aside: the data pump for both directions,
// the help viewer for explode only.
inline constexpr std::size_t kPumpWorkSize = 35256;
inline constexpr std::size_t kHelpWorkSize = 13000;

// Literal modes (the stream's first byte).
inline constexpr unsigned kBinary = 0;
inline constexpr unsigned kAscii = 1;

// Dictionary sizes (the stream's second byte is 4, 5 or 6 for these).
inline constexpr unsigned kDictionarySizes[] = {1024, 2048, 4096};

// Results; anything but kOk is a failure.
enum Result : int {
  kOk = 0,
  kInvalidDictionary = 1,  // implode: not 1,024, 2,048 or 4,096; explode: bad dictionary byte
  kInvalidMode = 2,        // implode: not binary or ASCII; explode: bad literal-mode byte
  kBadData = 3,            // explode: invalid code, copy before the start, input ended early
  kWorkTooSmall = 4,       // the work buffer cannot hold the working storage
};

// Places up to *size bytes in buffer and returns how many it placed; 0 ends
// the input.
using ReadCallback = unsigned (*)(char* buffer, std::uint16_t* size, void* context);
// Takes *size bytes from buffer; its result is ignored.
using WriteCallback = unsigned (*)(char* buffer, std::uint16_t* size, void* context);

struct Callbacks {
  ReadCallback read;
  WriteCallback write;
  void* context;
};

// Pulls the whole input through io.read (until it returns 0) and pushes the
// compressed stream through io.write, at most 4,096 bytes a call. Needs at
// least kPumpWorkSize bytes of work buffer.
int implode(const Callbacks& io, std::span<char> work, unsigned literal_mode, unsigned dictionary_size);

// Expands one stream, reading until its end code (it may ask for more input
// than the stream holds). Needs at least kHelpWorkSize bytes of work buffer;
// what it holds beyond that makes the writes larger: 4-9 KB each with
// kHelpWorkSize, 26-31 KB with kPumpWorkSize, never more than 65,535 bytes.
int explode(const Callbacks& io, std::span<char> work);

}  // namespace velm::implode
