// Implode chooses its matches one of two ways. Priced (the larger
// dictionaries): each round finds the matches at every position of a block
// (the nearest one of each length) and takes the cheapest path through the
// block, priced with the format's real code lengths; long matches are taken
// at once, and inside them the search is skipped. As they come (the smallest
// dictionary, the program's fastest setting): each position's match that
// saves the most bits is taken unless the next position's saves more, in
// about half the time for under 1% more output. Either way, data without
// matches is searched ever more thinly until one turns up, and everything on
// the way is priced from tables, in whole bits.
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>

#include "implode/codes.hpp"
#include "implode/implode.hpp"

namespace velm::implode {
namespace {

using namespace codes;

constexpr unsigned kBlock = 1024;  // positions priced per round, at most
// The window slides (a copy of all of it) only once a round's worth of
// lookahead is short of this many positions, not before every round.
constexpr unsigned kShortestBlock = kBlock / 2;

// How hard to look, by dictionary size: a larger dictionary holds more
// candidates and longer repeats, and pays back a deeper search and the
// pricing. Pricing inside long repeats is what costs the most time; past
// these lengths it buys little.
struct Effort {
  bool priced;           // the cheapest path through each block, or each match as it comes
  unsigned max_chain;    // candidates tried per position
  unsigned nice_length;  // a match this long is taken without pricing or looking further
  unsigned skip_length;  // priced: past a match this long the next position is not searched
  unsigned lazy_length;  // as it comes: below this length the next position may offer better
};
constexpr Effort kEfforts[] = {
    {false, 16, 32, 0, 16},  // 1,024 bytes
    {true, 16, 24, 6, 0},    // 2,048 bytes
    {true, 24, 32, 6, 0},    // 4,096 bytes
};
constexpr unsigned kMostCandidates = 32;
constexpr unsigned kMissesBeforeSkipping = 64;
constexpr unsigned kMostSkipped = 7;

constexpr unsigned kHash3Bits = 12;
constexpr unsigned kHash2Bits = 10;
constexpr unsigned kRing2Mask = kMaxLengthTwoDistance - 1;

// Positions are kept as 16 bits and compared by their difference; slots that
// fall out of the dictionary are moved to this distance often enough that no
// difference ever wraps.
constexpr std::uint16_t kFar = 0x8000;
constexpr std::uint64_t kAgeInterval = 16384;

constexpr std::size_t kWindowSlack = 8;  // match compares read 8 bytes at a time
constexpr std::size_t kMostRead = 0xFFFF;

// The cheapest step found so far into each position of a round, as length |
// distance << 16 (length 1 a literal).
using Step = std::uint32_t;
constexpr Step step_of(unsigned length, unsigned distance) { return length | distance << 16; }

// The work buffer, carved up: the tables first, as large as the dictionary
// size and the way of choosing need, then the input window, which takes all
// the rest so that the input comes in as few reads as it can.
struct Area {
  std::uint16_t* head3;  // 1 << kHash3Bits
  std::uint16_t* head2;  // 1 << kHash2Bits
  // For each position, the previous one with the same hash, in rings of
  // kMaxLengthTwoDistance and of the dictionary size. These need no aging: a
  // walk only follows them from positions inside the dictionary, and they
  // were heads, aged, when written.
  std::uint16_t* chain2;
  std::uint16_t* chain;
  // Priced only, kBlock + 1 each. Costs apart from steps: pricing reads
  // costs at every length and writes a step only when it improves on one.
  std::int32_t* cost;  // bits to reach a position; after pricing, the next position
  Step* step;
  unsigned char* output;
  std::size_t output_size;
  unsigned char* window;
  std::size_t window_data;  // the most the window holds (kWindowSlack more may be read)
};

// Hands out aligned pieces of the work buffer in turn.
class Carver {
 public:
  explicit Carver(std::span<char> work) : at_(work.data()), left_(work.size()) {}

  // n objects of T, or null once the buffer is used up.
  template <typename T>
  T* take(std::size_t n) {
    void* at = at_;
    if (!at_ || !std::align(alignof(T), sizeof(T) * n, at, left_)) {
      at_ = nullptr;
      return nullptr;
    }
    at_ = static_cast<char*>(at) + sizeof(T) * n;
    left_ -= sizeof(T) * n;
    return static_cast<T*>(at);
  }
  std::size_t left() const { return at_ ? left_ : 0; }

 private:
  void* at_;
  std::size_t left_;
};

struct Match {
  std::uint16_t length;
  std::uint16_t distance;
};

// A length's code and extra bits together, in stream order.
struct LengthCode {
  std::uint32_t bits;
  std::uint8_t length;
};

constexpr auto kLengthEncoding = [] {
  std::array<LengthCode, kEndLength + 1> table{};
  for (unsigned length = kMinLength; length <= kEndLength; ++length) {
    unsigned symbol = length_symbol(length);
    unsigned code_length = kLengthCodes.length[symbol];
    table[length] = {kLengthCodes.bits[symbol] | ((length - kLengthBase[symbol]) << code_length),
                     static_cast<std::uint8_t>(code_length + kLengthExtra[symbol])};
  }
  return table;
}();

// A length's bits in a match, ready to add in pricing.
constexpr auto kLengthCost = [] {
  std::array<std::int32_t, kMaxLength + 1> table{};
  for (unsigned length = kMinLength; length <= kMaxLength; ++length)
    table[length] = kLengthEncoding[length].length;
  return table;
}();

// The most a length's code grows when the length grows by s (0..518).
// Filled when the program starts: the quarter-million steps are more than
// some compilers allow a constant expression.
const auto kLengthCostGrowth = [] {
  std::array<std::int32_t, kMaxLength + 1> table{};
  for (unsigned s = 1; s <= kMaxLength; ++s)
    for (unsigned length = 3; length + s <= kMaxLength; ++length)
      table[s] = std::max(table[s], kLengthCost[length + s] - kLengthCost[length]);
  return table;
}();

// Four bytes as one word, the first byte lowest, so that masks keep the
// leading bytes.
std::uint32_t load32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

// Two bytes as one, for comparing pairs (byte order does not matter).
std::uint16_t load16(const unsigned char* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

template <unsigned Bits>
unsigned hash(std::uint32_t bytes) {
  return (bytes * 2654435761u) >> (32 - Bits);
}

unsigned match_length(const unsigned char* a, const unsigned char* b, unsigned limit) {
  unsigned length = 0;
  while (length + 8 <= limit) {
    std::uint64_t x, y;
    std::memcpy(&x, a + length, 8);
    std::memcpy(&y, b + length, 8);
    if (x != y) return length + (std::countr_zero(x ^ y) >> 3);
    length += 8;
  }
  while (length < limit && a[length] == b[length]) ++length;
  return length;
}

// Built once per dictionary size, so that the search limits are constants.
template <unsigned DictionaryBits>
class Imploder {
 public:
  // Carves the tables and the window out of work; false if it is too small.
  static bool carve(std::span<char> work, Area& area) {
    Carver carver(work);
    area.head3 = carver.take<std::uint16_t>(1u << kHash3Bits);
    area.head2 = carver.take<std::uint16_t>(1u << kHash2Bits);
    area.chain2 = carver.take<std::uint16_t>(kMaxLengthTwoDistance);
    area.chain = carver.take<std::uint16_t>(kDictionarySize);
    if constexpr (kEffort.priced) {
      area.cost = carver.take<std::int32_t>(kBlock + 1);
      area.step = carver.take<Step>(kBlock + 1);
    }
    // Priced, the window needs the room most.
    area.output_size = kEffort.priced ? 512 : 4096;
    area.output = carver.take<unsigned char>(area.output_size);
    std::size_t left = carver.left();
    area.window = carver.take<unsigned char>(left);
    area.window_data = left - std::min(left, kWindowSlack);
    return area.window && area.window_data >= kDictionarySize + kBlock + kMaxLength;
  }

  Imploder(const Callbacks& io, const Area& area, unsigned literal_mode)
      : io_(io), area_(area), ascii_(literal_mode == kAscii) {
    for (unsigned b = 0; b < 256; ++b)
      literal_cost_[b] = static_cast<std::uint8_t>(ascii_ ? 1 + kLiteralCodes.length[b] : 9);
    std::uint16_t far = static_cast<std::uint16_t>(0 - kFar);
    std::fill_n(area_.head3, 1u << kHash3Bits, far);
    std::fill_n(area_.head2, 1u << kHash2Bits, far);
    std::fill_n(area_.chain2, kMaxLengthTwoDistance, far);
    std::fill_n(area_.chain, kDictionarySize, far);
    area_.output[0] = static_cast<unsigned char>(literal_mode);
    area_.output[1] = static_cast<unsigned char>(DictionaryBits);
    out_pos_ = 2;
  }

  void run() {
    for (;;) {
      top_up();
      if (pos_ - base_ >= fill_) break;
      if constexpr (kEffort.priced)
        price_round();
      else
        match_round();
    }
    const LengthCode& end = kLengthEncoding[kEndLength];
    put(1 | (end.bits << 1), 1 + end.length);
    while (bit_count_ > 0) {
      area_.output[out_pos_++] = static_cast<unsigned char>(bit_buffer_);
      bit_buffer_ >>= 8;
      bit_count_ = bit_count_ > 8 ? bit_count_ - 8 : 0;
    }
    flush_output();
  }

 private:
  // --- input window ---

  // Keeps a block and a longest match of lookahead behind the cursor, and the
  // dictionary before it.
  void top_up() {
    if (pos_ - last_aging_ >= kAgeInterval) age_out();
    std::size_t cursor = pos_ - base_;
    if (input_ended_ || fill_ - cursor >= kShortestBlock + kMaxLength) return;
    std::size_t shift = cursor > kMaxDictionary ? cursor - kMaxDictionary : 0;
    std::memmove(area_.window, area_.window + shift, fill_ - shift);
    base_ += shift;
    fill_ -= shift;
    while (!input_ended_ && fill_ < area_.window_data) {
      auto room = static_cast<std::uint16_t>(std::min(area_.window_data - fill_, kMostRead));
      std::uint16_t size = room;
      unsigned got = io_.read(reinterpret_cast<char*>(area_.window + fill_), &size, io_.context);
      if (got == 0) input_ended_ = true;
      fill_ += std::min<unsigned>(got, room);
    }
  }

  void age_out() {
    auto now = static_cast<std::uint16_t>(pos_);
    auto far = static_cast<std::uint16_t>(now - kFar);
    // Without branches, so that the loops run in vector lanes.
    auto age = [now, far](std::uint16_t slot) {
      return static_cast<std::uint16_t>(now - slot) > kMaxDictionary ? far : slot;
    };
    std::transform(area_.head3, area_.head3 + (1u << kHash3Bits), area_.head3, age);
    std::transform(area_.head2, area_.head2 + (1u << kHash2Bits), area_.head2, age);
    last_aging_ = pos_;
  }

  // --- matches ---

  // Enters position p into the hash tables without searching.
  void insert(std::uint64_t p) {
    std::size_t i = p - base_;
    if (fill_ - i < 2) return;
    // Bytes past the input are masked off (the window has room to read them).
    std::uint32_t bytes = load32(area_.window + i);
    auto p16 = static_cast<std::uint16_t>(p);
    link(area_.head2[hash<kHash2Bits>(bytes & 0xFFFF)], area_.chain2[p16 & kRing2Mask], p16);
    if (fill_ - i >= 3)
      link(area_.head3[hash<kHash3Bits>(bytes & 0xFFFFFF)], area_.chain[p16 & kRingMask], p16);
  }

  // Makes p the head of its hash and returns the old head.
  static std::uint16_t link(std::uint16_t& head, std::uint16_t& previous, std::uint16_t p16) {
    std::uint16_t old = head;
    previous = old;
    head = p16;
    return old;
  }

  // Moves to the candidate before this one in a chain, and its distance
  // from p16. A distance no greater than the last one means the ring slot
  // was p's own (a candidate exactly a ring's length back): the walk ends.
  template <unsigned RingMask>
  static bool step_back(const std::uint16_t* chain, std::uint16_t p16, std::uint16_t& candidate,
                        unsigned& distance) {
    candidate = chain[candidate & RingMask];
    unsigned next = static_cast<std::uint16_t>(p16 - candidate);
    if (next <= distance) return false;
    distance = next;
    return true;
  }

  // Finds the matches at p, nearest first, each longer than the one before,
  // and enters p. Returns how many it found.
  unsigned find_matches(std::uint64_t p, Match* found) {
    std::size_t i = p - base_;
    unsigned limit = static_cast<unsigned>(std::min<std::size_t>(kMaxLength, fill_ - i));
    if (limit < 2) return 0;
    const unsigned char* cur = area_.window + i;
    std::uint32_t bytes = load32(cur);
    auto p16 = static_cast<std::uint16_t>(p);
    unsigned count = 0;

    // The nearest pair is the cheapest; short copies only reach back so far.
    std::uint16_t candidate =
        link(area_.head2[hash<kHash2Bits>(bytes & 0xFFFF)], area_.chain2[p16 & kRing2Mask], p16);
    for (unsigned distance = static_cast<std::uint16_t>(p16 - candidate);
         distance <= kMaxLengthTwoDistance;) {
      if (load16(cur - distance) == load16(cur)) {
        found[count++] = {2, static_cast<std::uint16_t>(distance)};
        break;
      }
      if (!step_back<kRing2Mask>(area_.chain2, p16, candidate, distance)) break;
    }
    if (limit < 3) return count;

    candidate = link(area_.head3[hash<kHash3Bits>(bytes & 0xFFFFFF)], area_.chain[p16 & kRingMask], p16);
    unsigned distance = static_cast<std::uint16_t>(p16 - candidate);
    // A longer match must agree one byte past the best so far: test the two
    // bytes ending there before measuring.
    unsigned best = 2;
    const unsigned char* probe = cur + 1;
    std::uint16_t ending = load16(probe);
    for (unsigned tries = kEffort.max_chain; distance <= kDictionarySize;) {
      if (load16(probe - distance) == ending) {
        unsigned length = match_length(cur, cur - distance, limit);
        if (length > best) {
          best = length;
          found[count++] = {static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(distance)};
          if (length >= kEffort.nice_length || length == limit) break;
          probe = cur + best - 1;
          ending = load16(probe);
        }
      }
      if (--tries == 0 || !step_back<kRingMask>(area_.chain, p16, candidate, distance)) break;
    }
    return count;
  }

  // --- matches as they come ---

  // Takes each position's best match unless the next position offers a
  // better one (then a literal goes first).
  void match_round() {
    std::uint64_t end = pos_ + round_length();
    Match found[kMostCandidates + 2];
    Match next[kMostCandidates + 2];
    unsigned count = search(pos_, found);
    while (pos_ < end) {
      if (count == 0) {
        emit_literal(area_.window[pos_ - base_]);
        ++pos_;
        if (pos_ < end) count = search(pos_, found);
        continue;
      }
      Match best = most_saving(found, count);
      // A round leaves its end unsearched for the next one.
      if (best.length < kEffort.lazy_length && pos_ + 1 < end) {
        unsigned next_count = search(pos_ + 1, next);
        if (next_count > 0 && saving(most_saving(next, next_count)) > saving(best)) {
          emit_literal(area_.window[pos_ - base_]);
          ++pos_;
          std::copy(next, next + next_count, found);
          count = next_count;
          continue;
        }
        emit_match(best.length, best.distance);
        enter_inside(pos_ + 2, best.length);
      } else {
        emit_match(best.length, best.distance);
        enter_inside(pos_ + 1, best.length);
      }
      pos_ += best.length;
      count = pos_ < end ? search(pos_, found) : 0;
    }
  }

  // Enters the positions from first to the end of a match starting at pos_.
  // A longest match is most often part of a run, whose positions would only
  // fill the chains with copies of one another.
  void enter_inside(std::uint64_t first, unsigned length) {
    if (length == kMaxLength) return;
    for (std::uint64_t p = first; p < pos_ + length; ++p) insert(p);
  }

  unsigned search(std::uint64_t p, Match* found) {
    if (skip_ > 0) {
      --skip_;
      return 0;
    }
    unsigned count = find_matches(p, found);
    note_search(count);
    return count;
  }

  // Bits a match saves over literals (binary ones; close enough for ASCII).
  static int saving(Match m) {
    int cost = m.length == 2 ? kLengthTwoCost[m.distance] : kDistanceCost[m.distance] + kLengthCost[m.length];
    return 9 * m.length - cost;
  }

  static Match most_saving(const Match* found, unsigned count) {
    Match best = found[count - 1];
    for (unsigned k = 0; k + 1 < count; ++k)
      if (saving(found[k]) > saving(best)) best = found[k];
    return best;
  }

  // How many positions a round codes: every one of them sees a longest
  // match ahead, or the input's end.
  unsigned round_length() const {
    std::size_t ahead = fill_ - (pos_ - base_);
    std::size_t usable = input_ended_ || ahead <= kMaxLength ? ahead : ahead - kMaxLength;
    return static_cast<unsigned>(std::min<std::size_t>(kBlock, usable));
  }

  // --- pricing ---

  void price_round() {
    std::size_t start = pos_ - base_;
    unsigned n = round_length();
    area_.cost[0] = 0;
    unsigned opened = 0;  // nodes beyond this one hold no cost yet

    Match found[kMostCandidates + 2];
    unsigned count = 0;
    unsigned searched = 0;  // where the matches in found were looked for
    unsigned longest = 0;   // the length of the last of them
    for (unsigned j = 0; j < n; ++j) {
      bool shortened = longest > kEffort.skip_length;
      if (shortened) {
        insert(pos_ + j);
        count = shorten(found, count);
      } else if (skip_ > 0) {
        --skip_;
        count = 0;
      } else {
        count = find_matches(pos_ + j, found);
        searched = j;
        note_search(count);
      }
      longest = count > 0 ? found[count - 1].length : 0;
      if (longest >= kEffort.nice_length) {
        emit_path(start, j);
        emit_match(longest, found[count - 1].distance);
        for (unsigned k = 1; k < longest; ++k) insert(pos_ + j + k);
        pos_ += j + longest;
        return;
      }
      unsigned reach = std::min(n, j + std::max(longest, 1u));
      if (reach > opened) opened = open_nodes(opened, reach, n);
      relax(j, n - j, area_.window[start + j], found, count, shortened && already_offered(searched, j));
    }
    emit_path(start, n);
    pos_ += n;
  }

  // Data that has shown no match for a while (already compressed, say) is
  // searched ever more thinly, and skipped positions are not entered: they
  // cost a literal's pricing and nothing more. The first match found ends
  // the thinning.
  void note_search(unsigned count) {
    if (count > 0) {
      misses_ = 0;
      return;
    }
    if (++misses_ > kMissesBeforeSkipping)
      skip_ = std::min((misses_ - kMissesBeforeSkipping) >> 5, kMostSkipped);
  }

  // Rounds often end early at a long match: nodes are opened only as steps
  // reach them, a stretch at a time. Returns the last node opened.
  unsigned open_nodes(unsigned last, unsigned reach, unsigned n) {
    unsigned end = std::min(std::max(reach, last + 64), n);
    std::fill(area_.cost + last + 1, area_.cost + end + 1, std::numeric_limits<std::int32_t>::max());
    return end;
  }

  // Whether the shortened matches at j, those found at position searched and
  // offered from there, can improve on nothing: each of their steps ends
  // where the longer step from searched at the same distance ended, and
  // reaching j costs at least what the longer length code saves.
  bool already_offered(unsigned searched, unsigned j) const {
    return area_.cost[j] >= area_.cost[searched] + kLengthCostGrowth[j - searched];
  }

  // Inside a long match the next position's matches are mostly the same
  // ones a byte shorter; taking them saves a search.
  static unsigned shorten(Match* found, unsigned count) {
    unsigned kept = 0;
    for (unsigned k = 0; k < count; ++k)
      if (found[k].length > 3)
        found[kept++] = {static_cast<std::uint16_t>(found[k].length - 1), found[k].distance};
    return kept;
  }

  // Offers every step from position j: its literal, and each match length
  // at the nearest distance that reaches it (only lengths 1 and 2 if the
  // longer ones were offered already).
  void relax(unsigned j, unsigned room, unsigned char literal, const Match* found, unsigned count,
             bool only_short) {
    std::int32_t* cost = area_.cost + j;
    Step* step = area_.step + j;
    std::int32_t here = cost[0];
    std::int32_t with_literal = here + literal_cost_[literal];
    if (with_literal < cost[1]) cost[1] = with_literal, step[1] = step_of(1, 0);
    if (count == 0) return;

    unsigned nearest = found[0].distance;
    if (nearest <= kMaxLengthTwoDistance && room >= 2) {
      std::int32_t c = here + kLengthTwoCost[nearest];
      if (c < cost[2]) cost[2] = c, step[2] = step_of(2, nearest);
    }
    if (only_short) return;
    // One pass over the lengths, moving to the next match without a branch
    // when a length passes the current one's: match lists vary too much for
    // loops per match to be predicted.
    unsigned longest = std::min<unsigned>(found[count - 1].length, room);
    unsigned k = 0;
    for (unsigned length = 3; length <= longest; ++length) {
      k += length > found[k].length;
      unsigned distance = found[k].distance;
      std::int32_t c = here + kDistanceCost[distance] + kLengthCost[length];
      if (c < cost[length]) cost[length] = c, step[length] = step_of(length, distance);
    }
  }

  // Writes the cheapest path from the round's start to position end.
  void emit_path(std::size_t start, unsigned end) {
    std::int32_t* next = area_.cost;
    const Step* step = area_.step;
    for (unsigned to = end; to > 0;) {
      unsigned from = to - (step[to] & 0xFFFF);
      next[from] = static_cast<std::int32_t>(to);
      to = from;
    }
    for (unsigned from = 0; from < end;) {
      auto to = static_cast<unsigned>(next[from]);
      unsigned length = step[to] & 0xFFFF;
      if (length == 1)
        emit_literal(area_.window[start + from]);
      else
        emit_match(length, step[to] >> 16);
      from = to;
    }
  }

  // --- output ---

  void emit_literal(unsigned char byte) {
    if (ascii_)
      put(static_cast<std::uint32_t>(kLiteralCodes.bits[byte]) << 1, 1 + kLiteralCodes.length[byte]);
    else
      put(static_cast<std::uint32_t>(byte) << 1, 9);
  }

  void emit_match(unsigned length, unsigned distance) {
    const LengthCode& code = kLengthEncoding[length];
    unsigned low_bits = low_distance_bits(length, kDictionaryBits);
    unsigned high = (distance - 1) >> low_bits;
    std::uint32_t bits = 1 | (code.bits << 1);
    unsigned n = 1 + code.length;
    bits |= static_cast<std::uint32_t>(kDistanceCodes.bits[high]) << n;
    n += kDistanceCodes.length[high];
    bits |= ((distance - 1) & ((1u << low_bits) - 1)) << n;
    put(bits, n + low_bits);
  }

  void put(std::uint32_t bits, unsigned n) {
    bit_buffer_ |= std::uint64_t{bits} << bit_count_;
    bit_count_ += n;
    if (bit_count_ < 32) return;
    std::uint32_t word = static_cast<std::uint32_t>(bit_buffer_);
    for (int b = 0; b < 4; ++b) area_.output[out_pos_++] = static_cast<unsigned char>(word >> (8 * b));
    bit_buffer_ >>= 32;
    bit_count_ -= 32;
    if (out_pos_ + 8 > area_.output_size) flush_output();
  }

  void flush_output() {
    auto size = static_cast<std::uint16_t>(out_pos_);
    if (size > 0) io_.write(reinterpret_cast<char*>(area_.output), &size, io_.context);
    out_pos_ = 0;
  }

  static constexpr unsigned kDictionaryBits = DictionaryBits;
  static constexpr unsigned kDictionarySize = 64u << DictionaryBits;
  static constexpr unsigned kRingMask = kDictionarySize - 1;
  static constexpr Effort kEffort = kEfforts[DictionaryBits - 4];

  const Callbacks& io_;
  const Area area_;
  bool ascii_;

  // Bits of a match apart from its length's code, by distance (1..dictionary
  // size), and of a length-2 match whole, by distance (1..256).
  static constexpr auto kDistanceCost = [] {
    std::array<std::uint8_t, kDictionarySize + 1> table{};
    for (unsigned d = 1; d <= kDictionarySize; ++d)
      table[d] =
          static_cast<std::uint8_t>(1 + kDistanceCodes.length[(d - 1) >> kDictionaryBits] + kDictionaryBits);
    return table;
  }();
  static constexpr auto kLengthTwoCost = [] {
    std::array<std::uint8_t, kMaxLengthTwoDistance + 1> table{};
    for (unsigned d = 1; d <= kMaxLengthTwoDistance; ++d)
      table[d] =
          static_cast<std::uint8_t>(1 + kLengthEncoding[2].length + kDistanceCodes.length[(d - 1) >> 2] + 2);
    return table;
  }();
  static_assert(kEffort.max_chain <= kMostCandidates);
  std::uint8_t literal_cost_[256];

  std::uint64_t base_ = 0;  // stream position of window[0]
  std::size_t fill_ = 0;    // bytes held in the window
  std::uint64_t pos_ = 0;   // stream position of the next byte to code
  std::uint64_t last_aging_ = 0;
  bool input_ended_ = false;
  unsigned misses_ = 0;  // searches in a row that found nothing
  unsigned skip_ = 0;    // positions still to pass over unsearched

  std::uint64_t bit_buffer_ = 0;
  unsigned bit_count_ = 0;
  std::size_t out_pos_ = 0;
};

unsigned dictionary_bits_for(unsigned dictionary_size) {
  switch (dictionary_size) {
    case 1024: return 4;
    case 2048: return 5;
    case 4096: return 6;
    default: return 0;
  }
}

template <unsigned DictionaryBits>
int run(const Callbacks& io, std::span<char> work, unsigned literal_mode) {
  Area area{};
  if (!Imploder<DictionaryBits>::carve(work, area)) return kWorkTooSmall;
  Imploder<DictionaryBits>(io, area, literal_mode).run();
  return kOk;
}

}  // namespace

int implode(const Callbacks& io, std::span<char> work, unsigned literal_mode, unsigned dictionary_size) {
  unsigned dictionary_bits = dictionary_bits_for(dictionary_size);
  if (dictionary_bits == 0) return kInvalidDictionary;
  if (literal_mode != kBinary && literal_mode != kAscii) return kInvalidMode;
  switch (dictionary_bits) {
    case 4: return run<4>(io, work, literal_mode);
    case 5: return run<5>(io, work, literal_mode);
    default: return run<6>(io, work, literal_mode);
  }
}

}  // namespace velm::implode
