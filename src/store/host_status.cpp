/*
 * Turns an optional host status into one of two fixed byte forms and back. Both forms go through
 * one templated walk, run with a writer to encode and with a reader to decode, so their shared
 * field order is stated once. The block form then adds owner and group, which the index form only
 * flags. The encoders fill with 'X' first, so an absent status fails the mark test when read back.
 * The decoders answer bad bytes with an empty status, not an error.
 */
#include "store/host_status.hpp"

#include "store/bytes.hpp"

namespace velm::store {
namespace {

constexpr uint8_t kMark = 'H';
constexpr uint8_t kUnset = 'X';
constexpr uint8_t kOwnerKept = 0x01;
constexpr uint8_t kDirectoryRecord = 0x02;
constexpr uint16_t kModeBits = 07777;

// The mark, flags, mode and time that both forms begin with.
template <class Io>
void walk_common(Io& io, uint8_t& mark, uint8_t& flags, platform::HostStatus& s) {
  io.byte(mark);
  io.byte(flags);
  io.u16(s.mode);
  io.i64(s.mtime_ns);
}

// The index form passes only 0x01 as known, so a flags byte of 0x02 is accepted in a status block
// and refused there.
bool usable(uint8_t mark, uint8_t flags, uint8_t known, const platform::HostStatus& s) {
  return mark == kMark && (flags & ~known) == 0 && (s.mode & ~kModeBits) == 0;
}

}  // namespace

// The mode is written as given, so it must already lie within 07777 or decoding will refuse the
// block.
StatusBlock encode_status_block(const std::optional<platform::HostStatus>& status, bool directory_record) {
  StatusBlock block;
  block.fill(kUnset);
  if (!status) return block;
  platform::HostStatus s = *status;
  uint8_t mark = kMark;
  auto flags = uint8_t((s.owner_kept ? kOwnerKept : 0) | (directory_record ? kDirectoryRecord : 0));
  // Ids that are not kept must go out as 0: decode_status_block refuses a block with the flag off
  // and either id nonzero.
  if (!s.owner_kept) s.uid = s.gid = 0;
  ByteWriter w(block.data(), block.size());
  walk_common(w, mark, flags, s);
  w.u32(s.uid);
  w.u32(s.gid);
  return block;
}

ReadStatus decode_status_block(std::span<const uint8_t, kStatusBlockSize> block) {
  ByteReader r(block.data(), block.size());
  uint8_t mark = 0, flags = 0;
  platform::HostStatus s;
  walk_common(r, mark, flags, s);
  r.u32(s.uid);
  r.u32(s.gid);
  if (!usable(mark, flags, kOwnerKept | kDirectoryRecord, s)) return {};
  s.owner_kept = flags & kOwnerKept;
  if (!s.owner_kept && (s.uid != 0 || s.gid != 0)) return {};
  return {s, bool(flags & kDirectoryRecord)};
}

IndexStatus encode_index_status(const std::optional<platform::HostStatus>& status) {
  std::array<uint8_t, kIndexStatusSize> bytes;
  bytes.fill(kUnset);
  if (status) {
    platform::HostStatus s = *status;
    uint8_t mark = kMark;
    auto flags = uint8_t(s.owner_kept ? kOwnerKept : 0);
    ByteWriter w(bytes.data(), bytes.size());
    walk_common(w, mark, flags, s);
  }
  IndexStatus reserve;
  for (std::size_t i = 0; i < reserve.size(); ++i) reserve[i] = char(bytes[i]);
  return reserve;
}

namespace {

std::optional<platform::HostStatus> read_index_status(const IndexStatus& reserve, bool& owner_kept) {
  std::array<uint8_t, kIndexStatusSize> bytes;
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(reserve[i]);
  ByteReader r(bytes.data(), bytes.size());
  uint8_t mark = 0, flags = 0;
  platform::HostStatus s;
  walk_common(r, mark, flags, s);
  if (!usable(mark, flags, kOwnerKept, s)) return std::nullopt;
  // Handed out apart from the status, whose uid and gid this form never fills.
  owner_kept = flags & kOwnerKept;
  return s;
}

}  // namespace

std::optional<platform::HostStatus> decode_index_status(const IndexStatus& reserve) {
  bool owner_kept = false;
  return read_index_status(reserve, owner_kept);
}

bool index_status_owner_kept(const IndexStatus& reserve) {
  bool owner_kept = false;
  return read_index_status(reserve, owner_kept) && owner_kept;
}

}  // namespace velm::store
