#pragma once
// The group index xxxGRPIX.DAT: the user's archive groups, reached only
// through IOMG (by group id, skipping deleted groups) and RGR.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velm {
struct Program;
}

namespace velm::store {

// IOMG's record buffer holds 537 bytes: a stored length word above
// kGroupIndexMaxBody means a damaged file.
inline constexpr uint16_t kGroupIndexMaxBody = 535;
using GroupIndexBuffer = std::array<uint8_t, 2 + kGroupIndexMaxBody>;

inline constexpr std::size_t kGroupRecflagOffset = 18;

struct GroupRecord {
  int32_t groupid = 0;  // 1 or more, given by IOMG when the group is added
  std::array<uint8_t, 12> reserved{};
  char recflag = 0;     // 0 active, 'D' deleted
  std::array<char, 15> name{};
  std::string description;
  std::string extra;    // written empty

  std::size_t length() const;  // the length word L as stored
  bool operator==(const GroupRecord&) const = default;
};

// A group's running totals, raised by each archive run in the group, are
// kept in the first eight reserved bytes: the file count, then the byte
// count (little-endian).
[[nodiscard]] uint32_t group_file_count(const GroupRecord& record);
[[nodiscard]] uint32_t group_byte_count(const GroupRecord& record);
void add_to_group_totals(GroupRecord& record, uint32_t files, uint32_t bytes);

std::vector<uint8_t> encode(const GroupRecord& record);
// Reads a stored record (length word first); fields beyond L read as zero.
GroupRecord decode_group(const uint8_t* stored);

// IOMG's memory between calls, kept for the whole run.
struct GroupIndexCache {
  int32_t current = 0;  // id of the active group read last; 0 none, -1 end of file
  int32_t next = -1;    // id of the next group added; -1 not yet known
  GroupIndexBuffer record{};
};

// Modes: 'F' first active group, 'G' the next active group with an id above
// `id`, 'U' rewrite the active group with the buffer's id (same length), 'D'
// mark that group deleted, 'A' append with the next group id. Answers 0, or
// -1 when no suitable record is left.
[[nodiscard]] int IOMG(Program& program, char mode, int32_t& id, GroupRecord& record);

// Reads the record at the current position of GRPHAND: 0, or -1 at the end
// of the file.
[[nodiscard]] int RGR(Program& program, GroupIndexBuffer& buffer);

}  // namespace velm::store
