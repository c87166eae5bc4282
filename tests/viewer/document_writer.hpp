#pragma once
// Document files for the viewer's tests, written item by item as the
// document text's classes are laid out: one byte for control bytes,
// characters and single-byte codes; a fixed-length code whose last byte
// repeats its first; a variable-length code of 4 + L bytes closed the same
// way. Damaged items are raw bytes.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace velm::viewer::testing {

class DocumentWriter {
 public:
  // The header: one byte, "WPC", the text offset; blank bytes up to it.
  explicit DocumentWriter(uint32_t text_offset = 16) {
    bytes_ = std::string("\xFFWPC", 4);
    for (int shift = 0; shift < 32; shift += 8) bytes_ += char(text_offset >> shift & 0xFF);
    if (text_offset > bytes_.size()) bytes_.resize(std::min<uint32_t>(text_offset, 1u << 20), 0);
  }

  DocumentWriter& text(std::string_view characters) {
    bytes_ += characters;
    return *this;
  }
  DocumentWriter& byte(uint8_t b) {
    bytes_ += char(b);
    return *this;
  }
  // 0xC0 to 0xC7 with the table's length; `second` is the byte after the code.
  DocumentWriter& fixed(uint8_t code, uint8_t second = 0) {
    static constexpr int kLength[] = {4, 9, 11, 3, 3, 5, 6, 7};
    const int length = kLength[code - 0xC0];
    bytes_ += char(code);
    bytes_ += char(second);
    bytes_.append(std::size_t(length - 3), '\x01');
    bytes_ += char(code);
    return *this;
  }
  // 0xD0 to 0xFF: L (at least 1) counts the bytes after the length, the
  // closing byte included.
  DocumentWriter& variable(uint8_t code, uint16_t length) {
    bytes_ += char(code);
    bytes_ += char(0x01);
    bytes_ += char(length & 0xFF);
    bytes_ += char(length >> 8);
    bytes_.append(std::size_t(length - 1), '\x02');
    bytes_ += char(code);
    return *this;
  }
  DocumentWriter& indent() { return fixed(0xC2); }
  DocumentWriter& tab() { return fixed(0xC1); }

  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace velm::viewer::testing
