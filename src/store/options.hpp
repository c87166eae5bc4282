#pragma once
// AOPTREC: the options and status record, 430 bytes in xxxMORIX.DAT.

#include <array>
#include <cstdint>

namespace velm::store {

inline constexpr std::size_t kOptionsSize = 430;
inline constexpr int kColourEntries = 15;

// One colour entry: four attributes (roles set by the colour set-up) and two
// spare bytes.
using ColourEntry = std::array<uint8_t, 6>;

struct AOPTREC {
  uint16_t reclen = 428;
  std::array<char, 8> signature{};
  char arcdrive = 'A';
  std::array<char, 67> arcpath{};
  uint16_t arcdtype = 4;
  uint16_t lastdisk = 0;
  int32_t lastleft = 0;
  uint16_t volumes = 0;
  char freevol = 'N';
  char ctype = 'N';
  std::array<uint8_t, 2> spare1{};
  std::array<char, 4> arcext{};
  char delete_ = 'A';  // `delete`
  char auto_rest = 'N';
  char dosverify = 'N';
  std::array<char, 2> verify{};
  std::array<char, 2> sounds{};
  char descript = 'A';
  uint8_t spare2 = 0;
  char capacity = '0';
  char grouparc = 'A';
  char overlay = 'A';
  uint16_t created = 0;
  char askexpire = 'N';
  char texture = 'Y';
  char incldel = 'N';
  char verbose = 'N';
  char logging = 'Y';
  char sortseq = '1';
  char media = '1';
  char descript4 = 'N';
  char resetattr = 'Y';
  std::array<uint8_t, 191> reserve{};
  std::array<ColourEntry, kColourEntries> colours{};
  std::array<uint8_t, 30> spare3{};

  bool operator==(const AOPTREC&) const = default;
};

// The colour entries a colour display starts with: normal, highlight,
// border, reverse, and two spare bytes.
extern const ColourEntry kDefaultColours[kColourEntries];

// The record as a new options file holds it (created on `today`).
AOPTREC default_options(uint16_t today, bool colour_display);

std::array<uint8_t, kOptionsSize> encode(const AOPTREC& rec);
AOPTREC decode_options(const uint8_t* bytes);  // kOptionsSize bytes

// The reading step's upgrades of records written by earlier versions.
void upgrade_options(AOPTREC& rec);

}  // namespace velm::store
