// Key comparison for the external sort.

#include <algorithm>
#include <cstring>

#include "sort/sort.hpp"

namespace velm::sort {
namespace {

// Little-endian, and without the two length bytes themselves: 05 01 means 261 data bytes.
uint16_t record_length(const uint8_t* record) { return uint16_t(record[0] | record[1] << 8); }

// A key's bytes, padded with zeros where the record stops short of them;
// the padding only costs a copy when a key really runs past the end.
class KeyBytes {
 public:
  // The length must not be negative, which key_width sees to. For a record of 10 data bytes and a
  // key at offset 8 of length 4, two bytes are copied and two stay zero.
  KeyBytes(const uint8_t* record, int offset, int length) {
    const int have = offset < 0 ? 0 : std::clamp(int(record_length(record)) - offset, 0, length);
    if (have == length) {
      // Points into the record itself, so the record must outlive this object.
      bytes_ = record + 2 + offset;
      return;
    }
    padded_.reset(new uint8_t[std::size_t(length)]());
    if (have > 0) std::memcpy(padded_.get(), record + 2 + offset, std::size_t(have));
    bytes_ = padded_.get();
  }
  const uint8_t* get() const { return bytes_; }

 private:
  const uint8_t* bytes_ = nullptr;
  std::unique_ptr<uint8_t[]> padded_;
};

int sign(long long v) { return (v > 0) - (v < 0); }

// A NUL at the same place in both ends the comparison, so whatever follows it does not count.
int compare_string(const uint8_t* a, const uint8_t* b, int length) {
  for (int i = 0; i < length; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (a[i] == 0) break;
  }
  return 0;
}

int compare_bytes(const uint8_t* a, const uint8_t* b, int length) {
  return length > 0 ? sign(std::memcmp(a, b, std::size_t(length))) : 0;
}

// FF FF is -1 as kSigned16 but 65535 as kUnsigned16. Bytes 2 and 3 are read only for the 32-bit
// case.
long long value_of(const uint8_t* p, int16_t type) {
  const uint16_t low = uint16_t(p[0] | p[1] << 8);
  switch (type) {
    case kSigned16: return int16_t(low);
    case kUnsigned16: return low;
    default: return int32_t(uint32_t(low) | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
  }
}

// The integer types ignore the length given in the key.
int key_width(const SortKey& key) {
  switch (key.type) {
    case kSigned16:
    case kUnsigned16: return 2;
    case kSigned32: return 4;
    default: return std::max<int>(key.length, 0);
  }
}

int compare_one(const SortKey& key, const uint8_t* a, const uint8_t* b) {
  const int width = key_width(key);
  const KeyBytes ka(a, key.offset, width), kb(b, key.offset, width);
  switch (key.type) {
    case kString: return compare_string(ka.get(), kb.get(), width);
    case kBytes: return compare_bytes(ka.get(), kb.get(), width);
    // Subtracted as long long, since the difference of two 32-bit values can overflow 32 bits.
    default: return sign(value_of(ka.get(), key.type) - value_of(kb.get(), key.type));
  }
}

}  // namespace

// The first key that differs decides; later keys only break ties. Without the entry of offset -1
// the loop would run off the list.
int compare_keys(const SortKey* keys, const uint8_t* a, const uint8_t* b) {
  for (const SortKey* key = keys; key->offset != -1; ++key) {
    if (int r = compare_one(*key, a, b)) return key->descending ? -r : r;
  }
  return 0;
}

}  // namespace velm::sort
