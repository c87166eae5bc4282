#pragma once
// Code page 437 and Unicode: the program's texts are CP437 bytes; only the
// terminal sees Unicode.

#include <cstdint>
#include <string>
#include <string_view>

namespace velm::kit {

char32_t cp437_to_unicode(uint8_t ch);
// 0 when the character has no CP437 form (NUL itself maps to 0 as well).
uint8_t unicode_to_cp437(char32_t code);
void append_utf8(std::string& out, char32_t code);
std::string cp437_to_utf8(std::string_view text);

}  // namespace velm::kit
