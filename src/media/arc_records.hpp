#pragma once
// The records that frame every entry of ARCHIVE.DAT (the arc header before
// the entry's data, the arc trailer after it) and ASTART, which writes one
// file as an entry and records it in the file index.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/dos.hpp"

namespace velm {
struct Program;
}

namespace velm::store {
struct FILEINDX;
}

namespace velm::media {

inline constexpr uint16_t kArcHeaderFixed = 68;  // length word of a header with empty strings
// The longest header whose entry still fits a file index record.
inline constexpr uint16_t kArcHeaderMaxBody = 568;
inline constexpr std::size_t kArcTrailerSize = 16;
// The directory record: length word 28, the signature "ADIRECqw" and the
// status block of the directory the entry's file was archived from
// (store/host_status.hpp). It lies directly before an arc header that says
// so, on the same volume, where readers of before never look: they find a
// header by its offset in the file index.
inline constexpr std::size_t kDirectoryRecordSize = 30;

struct ArcHeader {
  std::array<char, 13> filename{};
  int32_t groupid = 0;
  uint16_t fdate = 0;
  uint16_t ftime = 0;
  int32_t fsize = 0;
  uint16_t fattr = 0;
  uint16_t arcdate = 0;
  uint16_t arctime = 0;
  uint16_t expdt = 0;
  char ctype = 'N';
  char flag = ' ';
  std::string directory;
  std::string description;
  std::string extra1;  // host names (media/host_names.hpp), or empty
  std::string extra2;
  // In the reserved bytes: the file's host status, and whether a directory
  // record precedes the header.
  std::optional<platform::HostStatus> host;
  bool directory_record = false;

  uint16_t length() const;  // the length word
  bool operator==(const ArcHeader&) const = default;
};

struct ArcTrailer {
  int32_t csize = 0;
  uint32_t checksum = 0;
  bool operator==(const ArcTrailer&) const = default;
};

std::vector<uint8_t> encode(const ArcHeader& header);
std::array<uint8_t, kArcTrailerSize> encode(const ArcTrailer& trailer);
// A stored header (length word first) read from a volume: none unless the
// record is exactly as long as its length word says, no longer than
// kArcHeaderMaxBody, signed, with a valid 8.3 file name and four
// terminated strings that fill it.
std::optional<ArcHeader> decode_arc_header(std::span<const uint8_t> stored);
std::optional<ArcTrailer> decode_arc_trailer(std::span<const uint8_t> stored);
std::array<uint8_t, kDirectoryRecordSize> encode_directory_record(const platform::HostStatus& status);
// None unless the bytes are a whole directory record with a usable status.
std::optional<platform::HostStatus> decode_directory_record(std::span<const uint8_t> stored);

// The fields of a file index record that an entry's arc header gives:
// name, group, dates and times (the archive date and time among them),
// size, attributes, expiry, type, the four strings and the host status.
// Where the volume, offsets, sizes on the volume and check value come
// from is the caller's business.
void take_header(store::FILEINDX& record, const ArcHeader& header);

// Writes one file as an entry: 0, 8 after a reported failure, or
// kSkipped after a reported skip. At most `fsize` bytes are read. A file
// that is no longer the one `chosen` (when known), or has other names, is
// skipped before anything is written; one that changed while it was read
// is written (the volume stays whole) but gets no index record. The
// identity of what was read is left in program.media.source_identity.
inline constexpr int kSkipped = 1;
[[nodiscard]] int ASTART(Program& program, const std::string& directory, const std::string& filename,
                         int32_t fsize, uint16_t fattr, uint16_t fdate, uint16_t ftime, int32_t groupid,
                         const std::string& description, const std::string& extra1, const std::string& extra2,
                         uint16_t expdt, const platform::FileIdentity& chosen = {});

}  // namespace velm::media
