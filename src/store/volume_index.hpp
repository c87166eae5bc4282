#pragma once
// The volume index xxxVOLIX.DAT: one VOLINDX record of 14 bytes for every
// archive volume of the set, reached only through IOMV and RVR.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velm {
struct Program;
}

namespace velm::store {

inline constexpr uint16_t kVolumeIndexBody = 12;
inline constexpr std::size_t kVolumeIndexSize = 2 + kVolumeIndexBody;

struct VOLINDX {
  uint16_t volser = 0;  // the volume's number, the record's key
  uint16_t prev = 0;    // volume written before this one; 0 none
  uint16_t next = 0;    // volume that follows; 0 none yet
  uint16_t status = 0;  // 1 in use, 0 free for reuse
  int32_t tspace = 0;   // free bytes of the archive drive when added

  bool operator==(const VOLINDX&) const = default;
};

std::array<uint8_t, kVolumeIndexSize> encode(const VOLINDX& record);
VOLINDX decode_volume_index(const uint8_t* stored);  // kVolumeIndexSize bytes

// The lines of the record dump's VOLINDX column.
std::vector<std::string> dump_lines(const VOLINDX& record);

// IOMV's memory between calls, kept for the whole run.
struct VolumeIndexCache {
  int32_t number = 0;        // record read last; 0 none, -1 end of file
  uint16_t volser = 0;       // volser read, written or added last; 0 none
  int32_t record_start = 0;  // where that record begins; -1 unknown
};

// Modes: 'F' record 1, 'G' the record after `number`, 'K' the record whose
// volser is the buffer's, 'U' rewrite the record with the buffer's volser,
// 'A' append. Answers 0, or -1 when the record looked for does not exist.
[[nodiscard]] int IOMV(Program& program, char mode, int32_t& number, VOLINDX& record);

// Reads the record at the current position of VOLHAND: 0, or -1 at the end
// of the file. Notes where it began and its volser in the cache.
[[nodiscard]] int RVR(Program& program, VOLINDX& record);

}  // namespace velm::store
