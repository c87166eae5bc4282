/*
 * Checks the stored form of the options record and the conversion of older records.
 * default_options builds a record, encode lays it out as 430 bytes and decode_options turns such
 * bytes back into a record, while upgrade_options changes a record in place. The layout is pinned
 * by absolute offsets, so moving a field fails here even if encode and decode still agree. Each
 * test builds its own record, so their order does not matter.
 */
#include "store/options.hpp"

#include <gtest/gtest.h>

namespace velm::store {
namespace {

TEST(Options, NewRecordHasEveryDefaultAtItsOffset) {
  auto bytes = encode(default_options(0x1234, true));
  ASSERT_EQ(bytes.size(), 430u);
  auto at = [&](std::size_t off) { return bytes[off]; };
  // The length word is stored low byte first and leaves out its own two bytes: 430 - 2 = 428.
  EXPECT_EQ(at(0) | at(1) << 8, 428);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[2])), "ZV1.91");
  EXPECT_EQ(at(8), 0);
  EXPECT_EQ(at(10), 'A');
  EXPECT_EQ(at(11), '\\');
  EXPECT_EQ(at(12), 0);
  EXPECT_EQ(at(78), 4);                                    // arcdtype
  EXPECT_EQ(at(88), 'N');                                  // freevol
  EXPECT_EQ(at(89), 'N');                                  // ctype
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[92])), "ARC");
  EXPECT_EQ(at(96), 'A');                                  // delete as created
  const char* singles = "NN";                              // auto-rest, dosverify
  EXPECT_EQ(at(97), singles[0]);
  EXPECT_EQ(at(98), singles[1]);
  EXPECT_EQ(at(99), 'N');
  EXPECT_EQ(at(100), 0);
  EXPECT_EQ(at(101), 'Y');
  EXPECT_EQ(at(102), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[103]), 1), "A");
  EXPECT_EQ(at(104), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[105]), 3), "0AA");
  EXPECT_EQ(at(108) | at(109) << 8, 0x1234);               // created
  // Nine one-character fields at 110 to 118 with no terminator, so the length is given; the filler
  // starts right after them.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[110]), 9), "NYNNY11NY");
  for (std::size_t i = 119; i < 310; ++i) ASSERT_EQ(at(i), 'X') << i;
  // The colours are 15 entries of 6 bytes from 310 to 399. Entry 14, the last, starts at 310 + 84
  // = 394.
  const uint8_t entry0[6] = {0x1B, 0x1F, 0x1E, 0x1E, 0x1E, 0x1B};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(at(310 + i), entry0[i]);
  EXPECT_EQ(at(310 + 6 * 14), 0x71);                       // disk statistics
  EXPECT_EQ(at(310 + 6 * 6), 0);                           // unused entries stay zero
  for (std::size_t i = 400; i < 430; ++i) ASSERT_EQ(at(i), 0) << i;
}

TEST(Options, MonochromeDisplayLeavesColoursZero) {
  auto bytes = encode(default_options(0, false));
  for (std::size_t i = 310; i < 400; ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST(Options, DecodeIsTheInverseOfEncode) {
  auto rec = default_options(77, true);
  // A negative value and one with its top bit set: lastleft must keep its sign, and 0xBEEF must
  // come back as 48,879.
  rec.lastleft = -5;
  rec.lastdisk = 0xBEEF;
  EXPECT_EQ(decode_options(encode(rec).data()), rec);
}

TEST(Options, UpgradeMapsOldDeleteValuesAndFillsUnsetFields) {
  struct Case { char stored, upgraded; };
  // '2' is already a new value and must pass through unchanged.
  for (auto [stored, upgraded] : {Case{'Y', '1'}, Case{'N', '4'}, Case{'A', '3'}, Case{'2', '2'}}) {
    auto rec = default_options(0, false);
    rec.delete_ = stored;
    upgrade_options(rec);
    EXPECT_EQ(rec.delete_, upgraded) << stored;
  }
  auto rec = default_options(0, false);
  // The order here must match the expected string below, where each letter is the value that
  // replaces one 'X'.
  for (char* f : {&rec.resetattr, &rec.descript4, &rec.auto_rest, &rec.sortseq, &rec.media,
                  &rec.logging, &rec.verbose, &rec.incldel, &rec.texture})
    *f = 'X';
  rec.arcpath[0] = 0;
  upgrade_options(rec);
  EXPECT_EQ(std::string({rec.resetattr, rec.descript4, rec.auto_rest, rec.sortseq, rec.media,
                         rec.logging, rec.verbose, rec.incldel, rec.texture}),
            "YNN11YNNY");
  EXPECT_EQ(rec.arcpath[0], '\\');
}

TEST(Options, UpgradedEmptyPathLeavesNoOldBytesBehind) {
  auto rec = default_options(0, false);
  rec.arcpath = {};
  // Six bytes: a zero, "OLD\" and the literal's own terminator. The path reads as empty, but
  // setting just its first byte would turn it into "\OLD\".
  std::copy_n("\0OLD\\", 6, rec.arcpath.begin());
  upgrade_options(rec);
  EXPECT_EQ(std::string(rec.arcpath.data()), "\\");
}

}  // namespace
}  // namespace velm::store
