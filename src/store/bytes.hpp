#pragma once
// Little-endian field readers and writers over a fixed byte buffer, used by
// every record that goes to a file. Each record describes its layout once as
// a walk over its fields; the same walk encodes (ByteWriter) and decodes
// (ByteReader).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace velm::store {

class ByteWriter {
 public:
  ByteWriter(uint8_t* out, std::size_t size) : out_(out), size_(size) {}
  void byte(const char& c) { put(static_cast<uint8_t>(c)); }
  void byte(const uint8_t& c) { put(c); }
  void u16(const uint16_t& v) {
    put(v & 0xFF);
    put(v >> 8);
  }
  void u32(const uint32_t& v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void i32(const int32_t& v) { u32(static_cast<uint32_t>(v)); }
  void i64(const int64_t& v) {
    u32(static_cast<uint32_t>(static_cast<uint64_t>(v)));
    u32(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
  }
  template <class Array>
  void bytes(const Array& a) {
    for (auto c : a) put(static_cast<uint8_t>(c));
  }
  std::size_t position() const { return pos_; }

 private:
  void put(uint8_t b) {
    if (pos_ < size_) out_[pos_] = b;
    ++pos_;
  }
  uint8_t* out_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

class ByteReader {
 public:
  ByteReader(const uint8_t* in, std::size_t size) : in_(in), size_(size) {}
  void byte(char& c) { c = static_cast<char>(get()); }
  void byte(uint8_t& c) { c = get(); }
  void u16(uint16_t& v) {
    v = get();
    v = static_cast<uint16_t>(v | get() << 8);
  }
  void u32(uint32_t& v) {
    uint16_t lo, hi;
    u16(lo);
    u16(hi);
    v = lo | uint32_t(hi) << 16;
  }
  void i32(int32_t& v) {
    uint32_t u;
    u32(u);
    v = static_cast<int32_t>(u);
  }
  void i64(int64_t& v) {
    uint32_t lo, hi;
    u32(lo);
    u32(hi);
    v = static_cast<int64_t>(lo | uint64_t(hi) << 32);
  }
  template <class Array>
  void bytes(Array& a) {
    for (auto& c : a) c = static_cast<std::remove_reference_t<decltype(c)>>(get());
  }
  std::size_t position() const { return pos_; }

 private:
  // Reading past the end yields zeros: callers check lengths before decoding.
  uint8_t get() { return pos_ < size_ ? in_[pos_++] : (++pos_, 0); }
  const uint8_t* in_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace velm::store
