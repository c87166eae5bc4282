// The format's fixed code tables, shared by implode and explode.
//
// Codes are canonical (shorter codes first, then by symbol) and travel
// complemented, first code bit first, in a stream read least significant bit
// first. Each table here holds a code as it appears in the stream, so it is
// written and peeked with plain shifts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velm::implode::codes {

inline constexpr unsigned kMinLength = 2;
inline constexpr unsigned kMaxLength = 518;
inline constexpr unsigned kEndLength = 519;  // the length that ends a stream
inline constexpr unsigned kMaxDictionary = 4096;
inline constexpr unsigned kMaxLengthTwoDistance = 256;  // length 2 keeps 2 low distance bits

inline constexpr std::array<std::uint16_t, 16> kLengthBase = {3,  2,  4,  5,  6,  7,   8,   9,
                                                              10, 12, 16, 24, 40, 72, 136, 264};
inline constexpr std::array<std::uint8_t, 16> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0,
                                                              1, 2, 3, 4, 5, 6, 7, 8};

// Code lengths in runs: each byte is (run - 1) << 4 | length.
inline constexpr std::uint8_t kLiteralRuns[] = {
    11, 124, 8,  7,  28,  7,   188, 13,  76,  4,   10,  8,  12, 10, 12, 10, 8,  23, 8,  9,
    7,  6,   7,  8,  7,   6,   55,  8,   23,  24,  12,  11, 7,  9,  11, 12, 6,  7,  22, 5,
    7,  24,  6,  11, 9,   6,   7,   22,  7,   11,  38,  7,  9,  8,  25, 11, 8,  11, 9,  12,
    8,  12,  5,  38, 5,   38,  5,   11,  7,   5,   6,   21, 6,  10, 53, 8,  7,  24, 10, 27,
    44, 253, 253, 253, 252, 252, 252, 13, 12, 45, 12, 45, 12, 61, 12, 45, 44, 173};
inline constexpr std::uint8_t kLengthRuns[] = {2, 35, 36, 53, 38, 23};
inline constexpr std::uint8_t kDistanceRuns[] = {2, 20, 53, 230, 247, 151, 248};

template <std::size_t N>
struct CodeTable {
  std::array<std::uint8_t, N> length{};
  std::array<std::uint16_t, N> bits{};  // in stream order
  // Canonical numbering, kept for decoding codes too long for a lookup table.
  std::array<std::uint16_t, 16> count{};
  std::array<std::uint16_t, N> sorted{};  // symbols by (length, symbol)
};

template <std::size_t N>
constexpr CodeTable<N> build_codes(std::span<const std::uint8_t> runs) {
  CodeTable<N> table;
  std::size_t symbol = 0;
  for (std::uint8_t run : runs)
    for (int i = 0; i <= run >> 4; ++i) table.length[symbol++] = run & 15;

  for (std::size_t s = 0; s < N; ++s) ++table.count[table.length[s]];
  std::array<unsigned, 16> next{};
  std::array<unsigned, 16> slot{};
  unsigned code = 0, index = 0;
  for (unsigned len = 1; len < 16; ++len) {
    code = (code + table.count[len - 1] * (len > 1)) << 1;
    next[len] = code;
    slot[len] = index;
    index += table.count[len];
  }
  for (std::size_t s = 0; s < N; ++s) {
    unsigned len = table.length[s];
    unsigned inverted = ~next[len]++ & ((1u << len) - 1);
    unsigned reversed = 0;
    for (unsigned b = 0; b < len; ++b) reversed |= ((inverted >> (len - 1 - b)) & 1) << b;
    table.bits[s] = static_cast<std::uint16_t>(reversed);
    table.sorted[slot[len]++] = static_cast<std::uint16_t>(s);
  }
  return table;
}

inline constexpr auto kLiteralCodes = build_codes<256>(kLiteralRuns);
inline constexpr auto kLengthCodes = build_codes<16>(kLengthRuns);
inline constexpr auto kDistanceCodes = build_codes<64>(kDistanceRuns);

// The length symbol whose range holds length (2..519).
constexpr unsigned length_symbol(unsigned length) {
  unsigned symbol = 1;  // length 2
  for (unsigned s = 0; s < 16; ++s)
    if (kLengthBase[s] <= length && kLengthBase[s] > kLengthBase[symbol]) symbol = s;
  return symbol;
}

// The low distance bits sent raw after the distance code.
constexpr unsigned low_distance_bits(unsigned length, unsigned dictionary_bits) {
  return length == 2 ? 2 : dictionary_bits;
}

}  // namespace velm::implode::codes
