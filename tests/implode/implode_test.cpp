/*
 * Checks the compressor and the decompressor against each other, against a reference
 * implementation and against hand-made streams. Generated data goes through implode_bytes and back
 * through explode_bytes, and the result code and the bytes are compared. The same input list feeds
 * the round trip and both directions of cross-reading, so an error that the two halves share still
 * shows up against the reference. StreamBuilder writes streams that a compressor would not
 * produce, and a seeded mutation loop covers damaged ones. All random data comes from fixed seeds,
 * so a failure repeats on the next run.
 */
#include "implode/implode.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "explode_fuzz_body.hpp"
#include "implode/streams.hpp"

namespace velm::implode {
namespace {

using testing::Bytes;
using testing::explode_bytes;
using testing::implode_bytes;
using testing::reference_explode;
using testing::reference_implode;

// The C++ standard fixes the output of mt19937, so a seed gives the same bytes with every standard
// library.
Bytes random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<unsigned char>(rng());
  return out;
}

// Words with repeats near and far, like text.
Bytes text(std::size_t n, unsigned seed) {
  static const char* const words[] = {"the ",  "archive ", "volume ", "index ",       "restore ",
                                      "file ", "of ",      "and ",    "DISK.FIL\r\n", "a "};
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < n) {
    // The modulus must equal the number of entries in words; a larger one would read past the
    // array.
    const char* w = words[rng() % 10];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
  }
  // The last word usually overshoots, so it is cut to give exactly n bytes.
  out.resize(n);
  return out;
}

Bytes run_of(std::size_t n, unsigned char byte) { return Bytes(n, byte); }

Bytes from_string(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Builds streams bit by bit, least significant bit first.
class StreamBuilder {
 public:
  // The two header bytes are stored unchecked. A dictionary value of 4 stands for 1,024 bytes, 5
  // for 2,048 and 6 for 4,096.
  StreamBuilder(unsigned mode, unsigned dictionary_bits)
      : bytes_{static_cast<unsigned char>(mode), static_cast<unsigned char>(dictionary_bits)} {}
  // Appends the low n bits of value. A zero byte is added whenever the previous one is full, so
  // bits(1, 1).bits(3, 2) leaves 0x07 in the first byte after the header.
  StreamBuilder& bits(unsigned value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      bytes_.back() |= ((value >> i) & 1) << (used_ % 8);
      ++used_;
    }
    return *this;
  }
  // Length 3 (code 11) at distance 1 with a 1,024-byte dictionary.
  StreamBuilder& copy_three_back_one() { return bits(1, 1).bits(3, 2).bits(3, 2).bits(0, 4); }
  // The end code: length code 0000000, extra bits all ones.
  StreamBuilder& end() { return bits(1, 1).bits(0, 7).bits(0xFF, 8); }
  // Unused high bits of the last byte stay zero.
  Bytes done() const { return bytes_; }

 private:
  Bytes bytes_;
  // Counts the bits after the header only. Starting at 0 makes the first call to bits open a new
  // byte instead of writing into the dictionary byte.
  unsigned used_ = 0;
};

TEST(Explode, PublishedVectorInBothWorkSizesAndAnyReadSize) {
  const Bytes vector = {0x00, 0x04, 0x82, 0x24, 0x25, 0x8f, 0x80, 0x7f};
  // Reads of 1 and 3 bytes make codes straddle two reads, so the decoder must keep its bit state
  // between callbacks. 0xFFFF is the largest request a 16-bit size can hold.
  for (std::size_t work : {kHelpWorkSize, kPumpWorkSize})
    for (unsigned chunk : {1u, 3u, 0xFFFFu}) {
      auto result = explode_bytes(vector, work, chunk);
      EXPECT_EQ(result.result, kOk);
      EXPECT_EQ(std::string(result.data.begin(), result.data.end()), "AIAIAIAIAIAIA");
    }
}

TEST(Explode, StopsAtTheEndCodeWhateverFollows) {
  Bytes stream = {0x00, 0x04, 0x82, 0x24, 0x25, 0x8f, 0x80, 0x7f, 0xDE, 0xAD, 0xBE, 0xEF};
  auto result = explode_bytes(stream, kHelpWorkSize);
  EXPECT_EQ(result.result, kOk);
  // The four extra bytes add nothing to the 13 bytes of output.
  EXPECT_EQ(result.data.size(), 13u);
}

TEST(Explode, ReportsBadStreams) {
  Bytes vector = {0x00, 0x04, 0x82, 0x24, 0x25, 0x8f, 0x80, 0x7f};
  struct Case {
    const char* what;
    Bytes stream;
    int expected;
  };
  // Dictionary bytes 3 and 7 lie just outside the valid 4 to 6. The last two cases bracket the
  // start of the output: distance 1 with nothing written yet, and distance 2 (stored as 1) after a
  // single literal.
  const Case cases[] = {
      {"empty input", {}, kBadData},
      {"header only", {0x00, 0x04}, kBadData},
      {"literal mode 2", {0x02, 0x04, 0x82, 0x24, 0x25, 0x8f, 0x80, 0x7f}, kInvalidMode},
      {"dictionary byte 3", {0x00, 0x03, 0x82, 0x24, 0x25, 0x8f, 0x80, 0x7f}, kInvalidDictionary},
      {"dictionary byte 7", {0x00, 0x07, 0x82, 0x24, 0x25, 0x8f, 0x80, 0x7f}, kInvalidDictionary},
      {"end code cut short", Bytes(vector.begin(), vector.end() - 1), kBadData},
      {"no end code", Bytes(vector.begin(), vector.end() - 2), kBadData},
      {"copy before the start", StreamBuilder(0, 4).copy_three_back_one().end().done(), kBadData},
      {"copy one byte before the start",
       StreamBuilder(0, 4).bits(0, 1).bits('A', 8).bits(1, 1).bits(3, 2).bits(3, 2).bits(1, 4).end().done(),
       kBadData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(explode_bytes(c.stream, kHelpWorkSize).result, c.expected);
  }
}

// The accepted side of that boundary: one literal, then distance 1. The copy overlaps its own
// output, so it must go byte by byte for the single A to become four.
TEST(Explode, CopyReachingBackExactlyToTheStartIsFine) {
  Bytes stream = StreamBuilder(0, 4).bits(0, 1).bits('A', 8).copy_three_back_one().end().done();
  auto result = explode_bytes(stream, kHelpWorkSize);
  EXPECT_EQ(result.result, kOk);
  EXPECT_EQ(result.data, from_string("AAAA"));
}

TEST(Explode, WritesLargerPiecesFromALargerWorkBuffer) {
  // The data is longer than every write limit below, so the work buffer or the 16-bit size bounds
  // the largest write, not the end of the data.
  Bytes data = text(300000, 4);
  Bytes stream = implode_bytes(data, kBinary, 4096);
  struct Case {
    std::size_t work;
    std::size_t least_write, most_write;
  };
  // More work space gives larger writes only up to 65,535 bytes: the 1 MiB buffer is held to what
  // the callback's size can carry.
  const Case cases[] = {
      {kHelpWorkSize, 4000, 9500},
      {kPumpWorkSize, 26000, 31500},
      {1 << 20, 60000, 0xFFFF},  // still within the callback's 16-bit size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.work);
    auto result = explode_bytes(stream, c.work);
    ASSERT_EQ(result.result, kOk);
    EXPECT_EQ(result.data, data);
    EXPECT_GE(result.largest_write, c.least_write);
    EXPECT_LE(result.largest_write, c.most_write);
  }
}

TEST(ExplodeAndImplode, RefuseAWorkBufferTooSmall) {
  // The letter x is 0x78, which is no literal mode, yet the expected result is kWorkTooSmall: the
  // buffer size has to be checked before the header.
  EXPECT_EQ(explode_bytes(from_string("xx"), 8000).result, kWorkTooSmall);
  Bytes unused;
  std::vector<char> work(20000);
  Callbacks io{[](char*, std::uint16_t*, void*) { return 0u; },
               [](char*, std::uint16_t*, void*) { return 0u; }, nullptr};
  EXPECT_EQ(implode(io, work, kBinary, 4096), kWorkTooSmall);
}

TEST(Implode, RefusesBadParameters) {
  // The buffer is large enough here, so each refusal comes from the one bad argument. 8192 is a
  // power of two but too large; 1000 is near a valid size but is not one.
  std::vector<char> work(kPumpWorkSize);
  Callbacks io{[](char*, std::uint16_t*, void*) { return 0u; },
               [](char*, std::uint16_t*, void*) { return 0u; }, nullptr};
  EXPECT_EQ(implode(io, work, kBinary, 8192), kInvalidDictionary);
  EXPECT_EQ(implode(io, work, kBinary, 1000), kInvalidDictionary);
  EXPECT_EQ(implode(io, work, 2, 4096), kInvalidMode);
}

struct Input {
  std::string name;
  Bytes data;
};

std::vector<Input> round_trip_inputs() {
  std::vector<Input> inputs;
  // The lengths sit around the limits of the format: 518 is the longest copy, and 1024, 2048 and
  // 4096 are the dictionary sizes. Length 0 gives a stream with no data at all.
  for (std::size_t n :
       {0, 1, 2, 3, 517, 518, 519, 520, 1023, 1024, 1025, 2047, 2048, 2049, 4095, 4096, 4097, 5639, 70000}) {
    inputs.push_back({"random " + std::to_string(n), random_bytes(n, static_cast<unsigned>(n))});
    inputs.push_back({"text " + std::to_string(n), text(n, static_cast<unsigned>(n))});
    inputs.push_back({"run " + std::to_string(n), run_of(n, 'x')});
  }
  inputs.push_back({"long run of zeros", run_of(300000, 0)});
  Bytes mixed = text(20000, 1);
  Bytes noise = random_bytes(5000, 2);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  mixed.insert(mixed.end(), mixed.begin(), mixed.begin() + 9000);
  inputs.push_back({"text, noise and a repeat", mixed});
  // Repeats exactly as far back as each dictionary reaches: the candidate
  // there shares its ring slot with the position searching.
  Bytes far_repeats;
  for (std::size_t dictionary : kDictionarySizes) {
    // Random bytes offer hardly any nearer match, so the second half can shrink only if the search
    // accepts a distance equal to the whole dictionary.
    Bytes piece = random_bytes(dictionary, static_cast<unsigned>(dictionary));
    far_repeats.insert(far_repeats.end(), piece.begin(), piece.end());
    far_repeats.insert(far_repeats.end(), piece.begin(), piece.end());
  }
  inputs.push_back({"repeats a dictionary back", far_repeats});
  // Long enough for stream positions to wrap their 16-bit form many times.
  Bytes long_mix;
  // 14 noise parts of 9,000 bytes and 26 text parts of 30,000 make 906,000 bytes, which passes
  // 65,536 thirteen times.
  for (unsigned part = 0; part < 40; ++part) {
    Bytes piece = part % 3 == 0 ? random_bytes(9000, part) : text(30000, part);
    long_mix.insert(long_mix.end(), piece.begin(), piece.end());
  }
  inputs.push_back({"long mix", long_mix});
  return inputs;
}

TEST(Implode, RoundTripsAtEveryDictionarySizeAndMode) {
  for (const Input& input : round_trip_inputs())
    for (unsigned mode : {kBinary, kAscii})
      for (unsigned dictionary : kDictionarySizes) {
        SCOPED_TRACE(input.name + " mode " + std::to_string(mode) + " dictionary " +
                     std::to_string(dictionary));
        Bytes stream = implode_bytes(input.data, mode, dictionary, 777);
        ASSERT_GE(stream.size(), 2u);
        EXPECT_EQ(stream[0], mode);
        // The byte is the base-2 logarithm of the size less 6: 1024 is 2 to the 10th, so 4.
        EXPECT_EQ(stream[1], dictionary == 1024 ? 4 : dictionary == 2048 ? 5 : 6);
        auto back = explode_bytes(stream, kHelpWorkSize, 1000);
        ASSERT_EQ(back.result, kOk);
        EXPECT_EQ(back.data, input.data);
      }
}

TEST(Implode, ShrinksRunsToAFewBitsPerLongestCopy) {
  Bytes stream = implode_bytes(run_of(518 * 1000, 'x'), kBinary, 4096);
  // A literal, then one copy of the longest length per 518 bytes (about 24 bits each).
  EXPECT_LT(stream.size(), 3200u);
}

TEST(Implode, FindsRepeatsAgainAfterALongStretchWithout) {
  // Noise long enough for the search to thin out, then text: the text must
  // cost about what it costs alone.
  Bytes noise = random_bytes(200000, 9);
  Bytes words = text(100000, 3);
  Bytes both = noise;
  both.insert(both.end(), words.begin(), words.end());
  for (unsigned dictionary : kDictionarySizes) {
    SCOPED_TRACE(dictionary);
    std::size_t alone = implode_bytes(words, kBinary, dictionary).size();
    // In binary mode a literal costs 9 bits, a flag and the byte itself, so 200,000 bytes of noise
    // account for 225,000 bytes of stream. What remains is the cost of the text, which may exceed
    // its cost alone by 2 %.
    std::size_t after_noise = implode_bytes(both, kBinary, dictionary).size() - noise.size() * 9 / 8;
    EXPECT_LT(after_noise, alone + alone / 50);
  }
}

// Only the decoded bytes have to agree, since two compressors may choose different copies for the
// same data. The empty input is the exception and is compared as a stream.
TEST(CrossReading, TheReferenceReadsWhatWeWrite) {
  for (const Input& input : round_trip_inputs())
    for (unsigned mode : {kBinary, kAscii})
      for (unsigned dictionary : kDictionarySizes) {
        SCOPED_TRACE(input.name + " mode " + std::to_string(mode) + " dictionary " +
                     std::to_string(dictionary));
        Bytes stream = implode_bytes(input.data, mode, dictionary);
        if (input.data.empty()) {
          // The reference refuses streams of 4 bytes, even its own empty one.
          EXPECT_EQ(stream, reference_implode(input.data, mode, dictionary));
          continue;
        }
        auto back = reference_explode(stream);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, input.data);
      }
}

// Covers choices of copies that our own compressor might not make, which the round trip alone
// would leave untested.
TEST(CrossReading, WeReadWhatTheReferenceWrites) {
  for (const Input& input : round_trip_inputs())
    for (unsigned mode : {kBinary, kAscii})
      for (unsigned dictionary : kDictionarySizes) {
        SCOPED_TRACE(input.name + " mode " + std::to_string(mode) + " dictionary " +
                     std::to_string(dictionary));
        auto back = explode_bytes(reference_implode(input.data, mode, dictionary), kHelpWorkSize);
        ASSERT_EQ(back.result, kOk);
        EXPECT_EQ(back.data, input.data);
      }
}

// Mutations of valid streams, checked as the fuzz target checks them, and
// against the reference: a stream we accept, it accepts with the same bytes.
TEST(ExplodeFuzz, SeededMutationsOfValidStreams) {
  // The order of the rng calls decides every later mutation, so adding a seed or a case changes
  // what all the rounds test.
  std::mt19937 rng(20261213);
  std::vector<Bytes> seeds;
  for (unsigned dictionary : kDictionarySizes)
    for (unsigned mode : {kBinary, kAscii}) {
      seeds.push_back(reference_implode(text(3000, dictionary), mode, dictionary));
      seeds.push_back(implode_bytes(text(3000, dictionary + 1), mode, dictionary));
    }
  seeds.push_back(implode_bytes(random_bytes(600, 3), kBinary, 1024));
  for (int round = 0; round < 4000; ++round) {
    // Works on a copy, so mutations do not pile up from round to round. The seeds must not be
    // empty, because the index and the cut below take a remainder by the size.
    Bytes stream = seeds[rng() % seeds.size()];
    switch (rng() % 4) {
      case 0:  // flip bits
        // One to four flips; two may hit the same bit and cancel out, so a mutated stream can
        // still be valid.
        for (unsigned k = 1 + rng() % 4; k > 0; --k) stream[rng() % stream.size()] ^= 1u << (rng() % 8);
        break;
      case 1:  // cut short
        // The new size is below the old one and may be 0, which also tests a missing header.
        stream.resize(rng() % stream.size());
        break;
      case 2:  // overwrite a byte
        stream[rng() % stream.size()] = static_cast<unsigned char>(rng());
        break;
      default:  // pure noise behind a valid header
        // Keeps the seed's mode and dictionary bytes, so decoding gets past the header checks and
        // into up to 199 bytes of noise.
        stream.resize(2);
        for (unsigned k = rng() % 200; k > 0; --k) stream.push_back(static_cast<unsigned char>(rng()));
    }
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(fuzzing::check_explode(stream));
    auto ours = explode_bytes(stream, kHelpWorkSize);
    // The comparison runs one way: when our decoder refuses a stream, the reference is not asked.
    if (ours.result == kOk) {
      auto theirs = reference_explode(stream);
      ASSERT_TRUE(theirs.has_value());
      EXPECT_EQ(*theirs, ours.data);
    }
  }
}

}  // namespace
}  // namespace velm::implode
