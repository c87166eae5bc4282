/*
 * Checks a dozen CP437 bytes against their Unicode characters in both directions, then a mixed
 * string through the UTF-8 conversion.
 */
#include "kit/cp437.hpp"

#include <gtest/gtest.h>

namespace velm::kit {
namespace {

TEST(Cp437, BoxLinesShadesAndSymbolsMapBothWays) {
  const struct {
    uint8_t ch;
    char32_t code;
  } cases[] = {{'A', U'A'}, {176, U'░'}, {196, U'─'}, {179, U'│'}, {201, U'╔'}, {251, U'√'},
               {24, U'↑'},  {25, U'↓'},  {17, U'◄'},  {217, U'┘'}, {254, U'■'}, {129, U'ü'}};
  for (const auto& c : cases) {
    EXPECT_EQ(cp437_to_unicode(c.ch), c.code) << int(c.ch);
    EXPECT_EQ(unicode_to_cp437(c.code), c.ch) << int(c.ch);
  }
  // Zero is the answer for a character the code page lacks.
  EXPECT_EQ(unicode_to_cp437(U'€'), 0);
  EXPECT_EQ(cp437_to_utf8("\xC4\xB0x"), "─░x");
}

}  // namespace
}  // namespace velm::kit
