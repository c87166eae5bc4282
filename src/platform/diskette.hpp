#pragma once
// The diskette drive: a raw image file in the slot as a sector device, and
// the drive geometry its generic IOCTL describes.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/dos.hpp"
#include "platform/drives.hpp"
#include "platform/host.hpp"
#include "platform/sector_device.hpp"

namespace velm::platform {

// The sectors of the image file in a diskette drive's slot. Failures are
// critical-error codes, as on the real drive:
//   kCritNotReady        no image in the slot (or it cannot be opened)
//   kCritWriteProtect    a write on a write-protected diskette
//   kCritSectorNotFound  a sector past the end of the image (an empty,
//                        unformatted image has none)
//   kCritData            a bad sector (a test's fault) among those touched
// The image never grows by a write: only formatting a track extends it.
class ImageDevice final : public SectorDevice {
 public:
  // Whether a bad sector lies among `count` sectors from `first`.
  using BadSector = std::function<bool(uint32_t first, uint32_t count)>;

  // Puts an image in the slot (none: the slot is empty). An image the host
  // will not let us write is a write-protected diskette, as is every image
  // when `write_protected`. Always a medium change.
  void load(std::optional<std::filesystem::path> image, bool write_protected);
  // Bad sectors: asked for every access.
  void set_bad_sector(BadSector bad) { bad_ = std::move(bad); }

  bool loaded() const { return bool(fd_); }
  bool write_protected() const { return write_protected_; }
  // Changes whenever the medium may have changed: another image loaded, the
  // image changed behind our back (another file, another size or time than
  // we last saw or wrote ourselves), or a fresh format begun. What was read
  // from the medium before is stale when it changed.
  uint64_t medium_id();

  uint32_t sector_count() const override;
  std::optional<uint8_t> read(uint32_t first, uint32_t count, uint8_t* out) override;
  std::optional<uint8_t> write(uint32_t first, uint32_t count, const uint8_t* in) override;
  std::optional<uint8_t> sync() override;

  // Formats and verifies `count` sectors from `first` (one track): they are
  // filled with 0xF6, the image extended to them where it is shorter. A
  // fresh medium (the first track) first cuts the image to nothing, so it
  // holds only what is formatted. kCritData when a bad sector is among them.
  std::optional<uint8_t> format(uint32_t first, uint32_t count, bool fresh_medium);

 private:
  struct Seen {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
  };
  void changed() { ++medium_id_; }
  void open_image();
  void note_own_change();  // after our writes: what we see now is ours
  void check_hand_change();
  bool touches_bad(uint32_t first, uint32_t count) const;
  // Where a read or write of these sectors fails before it starts.
  std::optional<uint8_t> refuse(uint32_t first, uint32_t count, bool writing);

  std::optional<std::filesystem::path> path_;
  Fd fd_;
  bool protected_by_setting_ = false;
  bool write_protected_ = false;
  Seen seen_;
  uint64_t medium_id_ = 0;
  BadSector bad_;
};

// The generic IOCTL's device parameter block (kDeviceParametersSize bytes).
inline constexpr std::size_t kBpbOffset = 7;
inline constexpr std::size_t kTrackLayoutOffset = 38;

// A diskette geometry as its BPB gives it.
struct Geometry {
  uint16_t bytes_per_sector = 512;
  uint16_t total_sectors = 0;
  uint16_t sectors_per_track = 0;
  uint16_t heads = 0;

  uint16_t cylinders() const {
    return sectors_per_track && heads ? uint16_t(total_sectors / (sectors_per_track * heads)) : 0;
  }
};

// A diskette drive's own state: the device over the image in its slot, and
// the device parameter block of the geometry now in use (the type's own
// until 0840h sets another), which the track format follows.
struct DisketteDrive {
  DisketteType type = DisketteType::k1440K;
  std::array<uint8_t, kDeviceParametersSize> parameters{};
  ImageDevice device;
  uint64_t serial = 0;  // the mount the device was loaded for
  bool protected_by_setting = false;
};

// The block DOS answers for a diskette drive of this type, with its own
// default format (special functions, device type, attributes, cylinders,
// media type, BPB and track layout).
std::array<uint8_t, kDeviceParametersSize> default_parameters(DisketteType type);
// The geometry of a parameter block's BPB.
Geometry geometry_of(const uint8_t* parameters);
// Whether a drive of this type can take a medium of this geometry.
bool drive_takes(DisketteType type, const Geometry& geometry);

}  // namespace velm::platform
