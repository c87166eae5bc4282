#pragma once
// LABELFIL: the 66-byte label file VOL_nnnn.VOL that names an archive
// volume, chains it to its neighbours and records the index save.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace velm::media {

inline constexpr uint16_t kLabelBody = 64;
inline constexpr std::size_t kLabelSize = 2 + kLabelBody;

struct LABELFIL {
  uint16_t length = kLabelBody;
  uint16_t volser = 0;
  uint16_t next = 0;
  uint16_t prev = 0;
  uint16_t credate = 0;
  uint16_t upddate = 0;
  char indxsave = 'N';
  char findex = '-';
  char vindex = '-';
  char gindex = '-';
  char ofile = '-';
  uint8_t pad = 0;
  int32_t foffset = 0, voffset = 0, goffset = 0, ooffset = 0;
  int32_t fsize = 0, vsize = 0, gsize = 0, osize = 0;
  int16_t fdisk = -1, vdisk = -1, gdisk = -1, odisk = -1;
  int16_t fseq = -1, vseq = -1, gseq = -1, oseq = -1;

  bool operator==(const LABELFIL&) const = default;
};

// A label as a new volume gets it.
LABELFIL fresh_label(uint16_t volser, uint16_t prev, uint16_t today);

std::array<uint8_t, kLabelSize> encode(const LABELFIL& label);
// Reads a stored label; none unless it is exactly kLabelSize bytes whose
// length word says 64.
std::optional<LABELFIL> decode_label(std::span<const uint8_t> stored);

}  // namespace velm::media
