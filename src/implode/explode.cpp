// Explode decodes one code per turn from a 64-bit buffer kept topped up to
// 56 bits or more: a literal (flag 0) or a copy (flag 1, then length and
// distance), each code read through a lookup table. Output goes into a
// window that keeps the last dictionary's worth of history; once it passes
// the flush point the new part is written and the history moved back.
// A stream is bad data when a code has no symbol, when the input ends
// before the end code, or when a copy reaches back before the output's
// start.
#include <algorithm>
#include <cstring>

#include "implode/codes.hpp"
#include "implode/implode.hpp"

namespace velm::implode {
namespace {

using namespace codes;

struct Entry {
  std::uint8_t symbol;
  std::uint8_t length;  // 0: the code is longer than the table's index
};

template <std::size_t Bits, std::size_t N>
constexpr std::array<Entry, (1u << Bits)> build_lookup(const CodeTable<N>& codes) {
  std::array<Entry, (1u << Bits)> table{};
  for (std::size_t s = 0; s < N; ++s) {
    unsigned len = codes.length[s];
    if (len == 0 || len > Bits) continue;
    for (unsigned high = 0; high < (1u << (Bits - len)); ++high)
      table[codes.bits[s] | (high << len)] = {static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(len)};
  }
  return table;
}

constexpr auto kLengthLookup = build_lookup<7>(kLengthCodes);      // every length code fits
constexpr auto kDistanceLookup = build_lookup<8>(kDistanceCodes);  // every distance code fits
constexpr auto kLiteralLookup = build_lookup<8>(kLiteralCodes);    // the common literals

// Literal codes longer than the lookup, decoded the canonical way, a bit at a
// time. Returns the symbol and sets length, or -1 for a code no symbol has.
int decode_long_literal(std::uint64_t bits, unsigned& length) {
  const auto& table = kLiteralCodes;
  int code = 0, first = 0, index = 0;
  for (unsigned len = 1; len < 16; ++len) {
    // The stream carries codes complemented, so each bit is turned back. first is the lowest code
    // of this length, index the number of symbols with shorter codes.
    code |= static_cast<int>((bits & 1) ^ 1);
    bits >>= 1;
    int count = table.count[len];
    if (code - first < count) {
      length = len;
      return table.sorted[index + code - first];
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -1;
}

constexpr std::size_t kInputSize = 4096;
constexpr std::size_t kHistory = kMaxDictionary;
// The window holds the history and the output since the last write; the
// rest of the work buffer, however large, goes to the output, so that a
// larger buffer means fewer, larger writes.
constexpr std::size_t kLeastOutput = 4096;
// Copies move 8 bytes at a time and may run 7 bytes past their end.
constexpr std::size_t kWindowSlack = kMaxLength + 8;
constexpr std::size_t kLeastWork = kInputSize + kHistory + kLeastOutput + kWindowSlack;
// What one write is given, at most, fits the callback's 16-bit size.
constexpr std::size_t kMostOutput = 0xFFFF - kHistory - kMaxLength;

struct Area {
  unsigned char* input;   // kInputSize bytes
  unsigned char* window;  // flush_at + kWindowSlack bytes
  std::size_t flush_at;   // where the output is written and the history moved back
};

class Exploder {
 public:
  Exploder(const Callbacks& io, const Area& area) : io_(io), area_(area) {}

  int run() {
    refill();
    if (count_ < 16) return kBadData;
    unsigned mode = bits_ & 0xFF;
    unsigned dictionary_bits = (bits_ >> 8) & 0xFF;
    consume(16);
    if (mode != kBinary && mode != kAscii) return kInvalidMode;
    if (dictionary_bits < 4 || dictionary_bits > 6) return kInvalidDictionary;
    return mode == kBinary ? expand<false>(dictionary_bits) : expand<true>(dictionary_bits);
  }

 private:
  void consume(unsigned n) {
    bits_ >>= n;
    count_ -= n;
  }

  // Tops the bit buffer up to at least 56 bits while input lasts.
  void refill() {
    if (in_end_ - in_pos_ >= 8) {
      std::uint64_t word;
      std::memcpy(&word, area_.input + in_pos_, 8);
      // With 20 bits held, five bytes are counted in and count_ becomes 60. The four bits loaded
      // above that are the next input bits, so ORing them in again later changes nothing.
      bits_ |= word << count_;
      in_pos_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    while (count_ <= 56) {
      if (in_pos_ == in_end_ && !read_input()) return;
      bits_ |= std::uint64_t{area_.input[in_pos_++]} << count_;
      count_ += 8;
    }
  }

  bool read_input() {
    if (input_ended_) return false;
    std::uint16_t size = kInputSize;
    unsigned got = io_.read(reinterpret_cast<char*>(area_.input), &size, io_.context);
    if (got == 0 || got > kInputSize) {
      input_ended_ = true;
      return false;
    }
    in_pos_ = 0;
    in_end_ = got;
    return true;
  }

  void write(std::size_t from, std::size_t to) {
    auto size = static_cast<std::uint16_t>(to - from);
    if (size > 0) io_.write(reinterpret_cast<char*>(area_.window + from), &size, io_.context);
  }

  // Hands the new output on and keeps the last dictionary's worth of it.
  void flush(std::size_t& pos) {
    write(flushed_, pos);
    // These bytes have just been written, so flushed_ is set past them.
    std::memmove(area_.window, area_.window + pos - kHistory, kHistory);
    pos = kHistory;
    flushed_ = kHistory;
  }

  // The source may run into the target: distance 3 and length 7 turn abc into abcabca. From
  // distance 8 up, each 8-byte block reads only bytes already in place.
  static void copy(unsigned char* to, unsigned distance, unsigned length) {
    const unsigned char* from = to - distance;
    if (distance >= 8) {
      for (unsigned i = 0; i < length; i += 8) std::memcpy(to + i, from + i, 8);
    } else if (distance == 1) {
      std::memset(to, *from, length);
    } else {
      for (unsigned i = 0; i < length; ++i) to[i] = from[i];
    }
  }

  template <bool Ascii>
  int expand(unsigned dictionary_bits) {
    unsigned char* window = area_.window;
    std::size_t pos = 0;
    for (;;) {
      if (count_ < 32) refill();
      if ((bits_ & 1) == 0) {
        unsigned symbol, used;
        if constexpr (Ascii) {
          Entry entry = kLiteralLookup[(bits_ >> 1) & 0xFF];
          unsigned length = entry.length;
          int decoded = length ? entry.symbol : decode_long_literal(bits_ >> 1, length);
          if (decoded < 0) return kBadData;
          symbol = static_cast<unsigned>(decoded);
          used = 1 + length;
        } else {
          symbol = (bits_ >> 1) & 0xFF;
          used = 9;
        }
        if (used > count_) return kBadData;
        consume(used);
        window[pos++] = static_cast<unsigned char>(symbol);
      } else {
        Entry code = kLengthLookup[(bits_ >> 1) & 0x7F];
        unsigned used = 1 + code.length;
        unsigned extra = kLengthExtra[code.symbol];
        unsigned length = kLengthBase[code.symbol] + ((bits_ >> used) & ((1u << extra) - 1));
        used += extra;
        if (used > count_) return kBadData;
        if (length == kEndLength) break;
        Entry high = kDistanceLookup[(bits_ >> used) & 0xFF];
        used += high.length;
        unsigned low_bits = low_distance_bits(length, dictionary_bits);
        unsigned distance = ((high.symbol << low_bits) | ((bits_ >> used) & ((1u << low_bits) - 1))) + 1;
        used += low_bits;
        if (used > count_ || distance > pos) return kBadData;
        consume(used);
        copy(window + pos, distance, length);
        pos += length;
      }
      if (pos >= area_.flush_at) flush(pos);
    }
    write(flushed_, pos);
    return kOk;
  }

  const Callbacks& io_;
  const Area area_;
  std::uint64_t bits_ = 0;
  unsigned count_ = 0;  // bits in bits_ that came from the input
  std::size_t in_pos_ = 0, in_end_ = 0;
  bool input_ended_ = false;
  std::size_t flushed_ = 0;
};

}  // namespace

int explode(const Callbacks& io, std::span<char> work) {
  static_assert(kLeastWork <= kHelpWorkSize);
  if (work.size() < kLeastWork) return kWorkTooSmall;
  auto* start = reinterpret_cast<unsigned char*>(work.data());
  std::size_t output = std::min(work.size() - kLeastWork + kLeastOutput, kMostOutput);
  Exploder exploder(io, {start, start + kInputSize, kHistory + output});
  return exploder.run();
}

}  // namespace velm::implode
