#pragma once
// The seam between the FAT12 file system and what holds its sectors: a
// diskette image file in a drive, or memory in tests.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace velm::platform {

inline constexpr uint32_t kSectorSize = 512;

// Failures are critical-error codes (kCritNotReady, kCritWriteProtect,
// kCritData, kCritSectorNotFound, ...), nothing when the call succeeded.
class SectorDevice {
 public:
  virtual ~SectorDevice() = default;
  // Sectors the medium holds now; what lies beyond cannot be read.
  virtual uint32_t sector_count() const = 0;
  virtual std::optional<uint8_t> read(uint32_t first, uint32_t count, uint8_t* out) = 0;
  virtual std::optional<uint8_t> write(uint32_t first, uint32_t count, const uint8_t* in) = 0;
  // What was written is on the medium when this succeeds.
  virtual std::optional<uint8_t> sync() = 0;
};

// Sectors in memory, for tests and for building images.
class MemoryDevice final : public SectorDevice {
 public:
  explicit MemoryDevice(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint32_t sector_count() const override { return uint32_t(bytes_.size() / kSectorSize); }
  std::optional<uint8_t> read(uint32_t first, uint32_t count, uint8_t* out) override {
    if (!inside(first, count)) return kSectorNotFound;
    std::copy_n(bytes_.begin() + offset(first), size_t(count) * kSectorSize, out);
    return std::nullopt;
  }
  std::optional<uint8_t> write(uint32_t first, uint32_t count, const uint8_t* in) override {
    if (!inside(first, count)) return kSectorNotFound;
    std::copy_n(in, size_t(count) * kSectorSize, bytes_.begin() + offset(first));
    return std::nullopt;
  }
  std::optional<uint8_t> sync() override { return std::nullopt; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  static constexpr uint8_t kSectorNotFound = 8;
  bool inside(uint32_t first, uint32_t count) const { return uint64_t(first) + count <= sector_count(); }
  static std::ptrdiff_t offset(uint32_t sector) { return std::ptrdiff_t(sector) * kSectorSize; }
  std::vector<uint8_t> bytes_;
};

}  // namespace velm::platform
