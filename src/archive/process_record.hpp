#pragma once
// The PROCESS record: one file chosen for archiving, the same 166 bytes in
// memory (the PR array of the manual selection) and in the work file
// DISK.FIL (the automatic selection).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velm::archive {

inline constexpr std::size_t kProcessSize = 166;
inline constexpr std::size_t kProcessNameSize = 100;
inline constexpr std::size_t kProcessDescriptionSize = 57;

struct PROCESS {
  std::array<char, kProcessNameSize> name{};  // "C:\DOCS\MEMO.TXT", NUL-terminated
  uint16_t fdate = 0;
  uint16_t ftime = 0;
  uint32_t fsize = 0;
  uint8_t fattr = 0;  // as found when the file was selected
  std::array<char, kProcessDescriptionSize> description{};

  bool operator==(const PROCESS&) const = default;
};

std::array<uint8_t, kProcessSize> encode(const PROCESS& record);
// None unless exactly kProcessSize bytes whose name and description end
// within their fields.
std::optional<PROCESS> decode_process(std::span<const uint8_t> stored);

// A record for `path` with the given stamps; false when the path or the
// description does not fit its field.
bool make_process(PROCESS& record, const std::string& path, uint32_t fsize, uint16_t fdate, uint16_t ftime,
                  uint8_t fattr, const std::string& description = {});

std::string name_of(const PROCESS& record);

}  // namespace velm::archive
