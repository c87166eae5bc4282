#pragma once
// The host status of an archived file (platform::HostStatus: mode, time to
// the nanosecond, owner and group) as the records keep it, in bytes that
// readers of before never looked at: the arc header's twenty reserved
// bytes, the directory record that may precede an arc header, and the
// file index record's reserve. A record of before holds 'X' there and
// carries no status.
//
// The status block, twenty bytes:
//   +0  'H'
//   +1  flags: 0x01 owner and group kept; 0x02 (arc header only) a
//       directory record precedes the header
//   +2  mode, 16 bits (nothing above 07777)
//   +4  modification time, signed 64-bit nanoseconds since 1970 (UTC)
//   +12 owner, 32 bits (0 unless kept)
//   +16 group, 32 bits (0 unless kept)
// The file index form, in the sixteen bytes of the reserve:
//   +0  'H'
//   +1  flags: 0x01 owner and group kept (in the arc header: no room here)
//   +2  mode, 16 bits
//   +4  modification time, as above
//   +12 four 'X' (the last is where the directory order's key begins)
// A block whose first byte is not 'H', or with flags or mode bits unknown
// here, carries no status.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/dos.hpp"

namespace velm::store {

inline constexpr std::size_t kStatusBlockSize = 20;
using StatusBlock = std::array<uint8_t, kStatusBlockSize>;
inline constexpr std::size_t kIndexStatusSize = 16;
using IndexStatus = std::array<char, kIndexStatusSize>;

// The block for a status, or twenty 'X' for none. `directory_record` sets
// flag 0x02.
StatusBlock encode_status_block(const std::optional<platform::HostStatus>& status,
                                bool directory_record = false);
struct ReadStatus {
  std::optional<platform::HostStatus> status;
  bool directory_record = false;
};
ReadStatus decode_status_block(std::span<const uint8_t, kStatusBlockSize> block);

IndexStatus encode_index_status(const std::optional<platform::HostStatus>& status);
// The owner is not in this form: a status read from it never has one kept.
std::optional<platform::HostStatus> decode_index_status(const IndexStatus& reserve);
// Whether the file index form says owner and group are kept in the header.
bool index_status_owner_kept(const IndexStatus& reserve);

}  // namespace velm::store
