#pragma once
// Diskette formatting: before a new archive volume is labelled, the medium
// in a local diskette drive is checked and, when it cannot be read (or the
// user asked for it), formatted through the generic IOCTL services with a
// boot sector, two FATs and an empty root directory. Other drives pass
// untouched.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace velm {
struct Program;
}

namespace velm::media {

// A BIOS parameter block in the 31-byte device form: bytes per sector (0),
// sectors per cluster (2), reserved sectors (3), FATs (5), root entries
// (6), total sectors (8), media descriptor (10), sectors per FAT (11),
// sectors per track (13), heads (15), hidden sectors (17), large total
// sectors (21), 6 reserved bytes (25).
inline constexpr std::size_t kBpbSize = 31;
using Bpb = std::array<uint8_t, kBpbSize>;

struct StandardFormat {
  const char* name;
  Bpb bpb;
};

// 360K, 1.2M, 720K and 1.44M, in that order.
extern const std::array<StandardFormat, 4> kStandardFormats;

// The figures of a BPB that the format works with.
struct Geometry {
  uint16_t bytes_per_sector = 0;
  uint8_t sectors_per_cluster = 0;
  uint16_t reserved_sectors = 0;
  uint8_t fats = 0;
  uint16_t root_entries = 0;
  uint16_t total_sectors = 0;
  uint8_t media = 0;
  uint16_t sectors_per_fat = 0;
  uint16_t sectors_per_track = 0;
  uint16_t heads = 0;

  uint32_t root_sectors() const { return (root_entries + 15u) / 16; }
  uint32_t first_data_sector() const {
    return reserved_sectors + uint32_t(fats) * sectors_per_fat + root_entries * 32u / 512;
  }
  uint32_t data_sectors() const { return total_sectors - first_data_sector(); }
  uint32_t cylinders() const { return total_sectors / (uint32_t(sectors_per_track) * heads); }
};
Geometry geometry_of(const Bpb& bpb);

// The format for a drive kind (1 to 5) and the high-density choice.
const StandardFormat& choose_format(int kind, int high_density);

// FormatDisk results.
inline constexpr int kFormatted = 0;
inline constexpr int kFormattedWithFlaws = 1;
inline constexpr int kUnusable = -1;
inline constexpr int kNoDrive = -2;
inline constexpr int kOldDos = -3;
inline constexpr int kWriteProtected = -4;
inline constexpr int kNotReady = -5;
inline constexpr int kNoMemory = -6;

// The generic IOCTL device parameter block (see platform/dos.hpp).
inline constexpr std::size_t kParametersSize = 184;
using DeviceParameters = std::array<uint8_t, kParametersSize>;

// The FAT image, the root directory image and the boot sector of one
// format, in one block in that order.
struct FormatImages {
  std::vector<uint8_t> block;
  std::span<uint8_t> fat, root, boot;
};

// Called at the start of every cylinder with (cylinder from 0, cylinders).
using FormatProgress = void (*)(Program& program, int cylinder, int cylinders);

// What the formatting keeps for the run, beside the mount state.
struct FormatState {
  uint16_t dos_version = 0;  // major x 100 + minor, from the last drive_kind
  const StandardFormat* chosen = nullptr;
  DeviceParameters saved_parameters{};  // the drive's own, put back after a format
  uint16_t bad_clusters = 0;
  int progress_popup = 0;  // the "[ Formatting ]" pop-up, 0 when none
  // Draws the volume gauge as cylinders done of all (the archive layer's).
  std::function<void(Program& program, char drive, int32_t free, uint16_t total, uint16_t done)> show_gauge;
};

// 0: the medium may be used; -5: ask for the volume again; -1: give up.
[[nodiscard]] int check_disk_format(Program& program);
[[nodiscard]] int FormatDisk(Program& program, char drive, int high_density, FormatProgress progress,
                             uint16_t& total, uint16_t& flawed);
// 1 to 5, kOldDos or kNoDrive. Fills `block` with the drive's parameters.
[[nodiscard]] int drive_kind(Program& program, char drive, DeviceParameters* block);
// 1 readable, 0 not, kNoMemory, or drive_kind's negative result.
[[nodiscard]] int disk_readable(Program& program, char drive);
// Sets the drive up for the chosen format and builds its images; without a
// block, puts the drive's parameters back and frees the images.
[[nodiscard]] int format_setup(Program& program, char drive, int high_density, DeviceParameters* block,
                               FormatImages& images);
// Marks the clusters of a failed track bad: 0, or -1 when the track lies
// in the system area.
[[nodiscard]] int mark_bad_track(Program& program, int cylinder, int head, std::span<uint8_t> fat);
void format_progress(Program& program, int cylinder, int cylinders);
// Drive 1 = A. 0, kNotReady, kWriteProtected (writes) or -1.
[[nodiscard]] int absolute_read(Program& program, int drive, uint32_t first, uint16_t count, void* buffer);
[[nodiscard]] int absolute_write(Program& program, int drive, uint32_t first, uint16_t count,
                                 const void* buffer);
// -1 when the drive is remote or cannot be asked, else 0.
[[nodiscard]] int drive_is_remote(Program& program, int drive);

// 12-bit FAT entries.
uint16_t fat12_entry(std::span<const uint8_t> fat, uint32_t cluster);
void set_fat12_entry(std::span<uint8_t> fat, uint32_t cluster, uint16_t value);

}  // namespace velm::media
