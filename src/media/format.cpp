#include "media/format.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "kit/kit.hpp"
#include "media/capacity.hpp"
#include "store/options.hpp"

namespace velm::media {

namespace {

constexpr Bpb make_bpb(uint8_t per_cluster, uint16_t root_entries, uint16_t total, uint8_t media,
                       uint16_t per_fat, uint16_t per_track) {
  Bpb b{};
  b[0] = 0x00, b[1] = 0x02;  // 512 bytes per sector
  b[2] = per_cluster;
  b[3] = 1;  // reserved sectors
  b[5] = 2;  // FATs
  b[6] = uint8_t(root_entries), b[7] = uint8_t(root_entries >> 8);
  b[8] = uint8_t(total), b[9] = uint8_t(total >> 8);
  b[10] = media;
  b[11] = uint8_t(per_fat), b[12] = uint8_t(per_fat >> 8);
  b[13] = uint8_t(per_track), b[14] = uint8_t(per_track >> 8);
  b[15] = 2;  // heads
  return b;
}

enum FormatIndex { k360K, k1200K, k720K, k1440K };

// The formats each drive kind can take: [kind - 1][high density].
constexpr FormatIndex kChoice[5][2] = {
    {k360K, k360K}, {k360K, k1200K}, {k720K, k720K}, {k720K, k1440K}, {k720K, k1440K},
};

// Device types of the get-device-parameters call and the kinds they are.
struct TypeKind {
  uint8_t type;
  int kind;
};
constexpr TypeKind kDriveKinds[] = {{0, 1}, {1, 2}, {2, 3}, {7, 4}, {9, 5}};

// Generic IOCTL functions of category 08h.
constexpr uint16_t kGetParameters = 0x0860;
constexpr uint16_t kSetParameters = 0x0840;
constexpr uint16_t kFormatTrack = 0x0842;
constexpr uint16_t kSetMediaId = 0x0846;
constexpr uint16_t kSetAccessFlag = 0x0847;

// Offsets in the device parameter block.
constexpr std::size_t kSpecialFunctions = 0;
constexpr std::size_t kDeviceType = 1;
constexpr std::size_t kCylinders = 4;
constexpr std::size_t kMediaType = 6;
constexpr std::size_t kDeviceBpb = 7;
constexpr std::size_t kTrackLayout = 38;

constexpr uint8_t kCurrentBpbSameSizes = 5;
constexpr uint8_t kDefaultBpbSameSizes = 4;

constexpr uint16_t kRemoteBit = 0x1000;
constexpr uint16_t kBadCluster = 0xFF7;
constexpr uint16_t kErrorWriteProtect = 19;
constexpr uint16_t kErrorNotReady = 21;
constexpr uint8_t kBiosNotReady = 0x80;
constexpr uint8_t kBiosWriteProtected = 0x03;

constexpr std::string_view kLabel = "NO NAME    ";
constexpr std::string_view kFileSystem = "FAT12   ";

// The boot program, at offset 62 of the boot sector (0000:7C3E when the
// BIOS has loaded the sector). It runs from a copy at 0000:4000 so that the
// hard disk's boot sector can be read to 0000:7C00.
//
//   7C3E  33 C0           xor  ax, ax
//   7C40  8E D8           mov  ds, ax
//   7C42  8E C0           mov  es, ax
//   7C44  BE 00 7C        mov  si, 7C00h
//   7C47  BF 00 40        mov  di, 4000h
//   7C4A  B9 00 01        mov  cx, 256              ; words
//   7C4D  FC              cld
//   7C4E  F3 A5           rep  movsw
//   7C50  EA 55 40 00 00  jmp  0000:4055h           ; the next instruction, in the copy
//   4055  B4 00           mov  ah, 0                ; reset
//   4057  B2 80           mov  dl, 80h              ; the first hard disk
//   4059  CD 13           int  13h
//   405B  B8 01 02        mov  ax, 0201h            ; read one sector
//   405E  BB 00 7C        mov  bx, 7C00h
//   4061  B9 01 00        mov  cx, 0001h            ; cylinder 0, sector 1
//   4064  BA 80 00        mov  dx, 0080h            ; head 0, drive 80h
//   4067  CD 13           int  13h
//   4069  72 0D           jc   no_system
//   406B  81 3E FE 7D 55 AA  cmp word [7DFEh], 0AA55h
//   4071  75 05           jne  no_system
//   4073  EA 00 7C 00 00  jmp  0000:7C00h           ; DL is still 80h
//   no_system:
//   4078  BE 95 40        mov  si, 4095h            ; the message, in the copy
//   407B  BB 07 00        mov  bx, 7
//   next:
//   407E  AC              lodsb
//   407F  0A C0           or   al, al
//   4081  74 06           jz   shown
//   4083  B4 0E           mov  ah, 0Eh              ; teletype output
//   4085  CD 10           int  10h
//   4087  EB F5           jmp  next
//   shown:
//   4089  32 E4           xor  ah, ah               ; wait for a key
//   408B  CD 16           int  16h
//   408D  B8 02 00        mov  ax, 0002h            ; 80 x 25 text
//   4090  CD 10           int  10h
//   4092  CD 19           int  19h                  ; bootstrap again
//   4094  F4              hlt
constexpr uint8_t kBootProgram[] = {
    0x33, 0xC0, 0x8E, 0xD8, 0x8E, 0xC0, 0xBE, 0x00, 0x7C, 0xBF, 0x00, 0x40, 0xB9, 0x00, 0x01,
    0xFC, 0xF3, 0xA5, 0xEA, 0x55, 0x40, 0x00, 0x00, 0xB4, 0x00, 0xB2, 0x80, 0xCD, 0x13, 0xB8,
    0x01, 0x02, 0xBB, 0x00, 0x7C, 0xB9, 0x01, 0x00, 0xBA, 0x80, 0x00, 0xCD, 0x13, 0x72, 0x0D,
    0x81, 0x3E, 0xFE, 0x7D, 0x55, 0xAA, 0x75, 0x05, 0xEA, 0x00, 0x7C, 0x00, 0x00, 0xBE, 0x95,
    0x40, 0xBB, 0x07, 0x00, 0xAC, 0x0A, 0xC0, 0x74, 0x06, 0xB4, 0x0E, 0xCD, 0x10, 0xEB, 0xF5,
    0x32, 0xE4, 0xCD, 0x16, 0xB8, 0x02, 0x00, 0xCD, 0x10, 0xCD, 0x19, 0xF4,
};
constexpr std::size_t kBootProgramOffset = 62;
constexpr std::size_t kBootMessageOffset = 149;
static_assert(kBootProgramOffset + sizeof kBootProgram == kBootMessageOffset);

constexpr char kBootMessage[] =
    "\r\n         No system found to boot\r\nReplace diskette and press any key to try again.";
static_assert(sizeof kBootMessage == 85);  // with its zero byte

uint16_t word_at(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put_word(uint8_t* p, uint16_t value) {
  p[0] = uint8_t(value);
  p[1] = uint8_t(value >> 8);
}
void put_long(uint8_t* p, uint32_t value) {
  put_word(p, uint16_t(value));
  put_word(p + 2, uint16_t(value >> 16));
}

int drive_number(char letter) { return (letter & ~0x20) - 64; }

// The clock as seconds since 1 January 1970, read as if it were UTC.
uint32_t seconds_since_1970(const platform::DateTime& t) {
  // Days from the civil date (proleptic Gregorian, March-based years).
  const int y = t.year - (t.month <= 2);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int year_of_era = y - era * 400;
  const int day_of_year = (153 * (t.month + (t.month > 2 ? -3 : 9)) + 2) / 5 + t.day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  const int64_t days = int64_t(era) * 146097 + day_of_era - 719468;
  return uint32_t(days * 86400 + t.hour * 3600 + t.minute * 60 + t.second);
}

uint32_t volume_serial(Program& program) { return seconds_since_1970(program.dos.now()); }

void refresh_dos_version(Program& program) {
  const uint16_t version = program.dos.dos_version();
  program.media.format.dos_version = uint16_t((version & 0xFF) * 100 + (version >> 8));
}

void build_boot_sector(Program& program, std::span<uint8_t> boot, const Bpb& bpb) {
  std::fill(boot.begin(), boot.end(), 0);
  uint8_t* b = boot.data();
  b[0] = 0xEB, b[1] = 0x3C, b[2] = 0x90;
  std::memcpy(b + 3, "IBM 4.01", 8);
  b[11] = 0x00, b[12] = 0x02;
  b[38] = 0x29;
  std::memcpy(b + 43, kLabel.data(), kLabel.size());
  std::memcpy(b + 54, kFileSystem.data(), kFileSystem.size());
  std::memcpy(b + kBootProgramOffset, kBootProgram, sizeof kBootProgram);
  std::memcpy(b + kBootMessageOffset, kBootMessage, sizeof kBootMessage);
  b[510] = 0x55, b[511] = 0xAA;
  std::memcpy(b + 11, bpb.data(), 22);
  if (b[38] == 0x29) put_long(b + 39, volume_serial(program));
}

bool allocate_images(FormatImages& images, const Geometry& g) {
  const std::size_t fat_bytes = std::size_t(g.sectors_per_fat) * 512;
  const std::size_t root_bytes = std::size_t(g.root_entries) * 32;
  try {
    images.block.assign(fat_bytes + root_bytes + 512, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::span<uint8_t> all(images.block);
  images.fat = all.first(fat_bytes);
  images.root = all.subspan(fat_bytes, root_bytes);
  images.boot = all.subspan(fat_bytes + root_bytes, 512);
  return true;
}

void build_images(Program& program, FormatImages& images, const Bpb& bpb, const Geometry& g) {
  std::fill(images.fat.begin(), images.fat.end(), 0);
  images.fat[0] = g.media;
  images.fat[1] = 0xFF;
  images.fat[2] = 0xFF;
  for (std::size_t entry = 0; entry < images.root.size(); entry += 32) {
    images.root[entry] = 0x00;
    std::fill_n(images.root.begin() + entry + 1, 31, 0xE5);
  }
  build_boot_sector(program, images.boot, bpb);
}

// Fills the block with the format's BPB and track layout.
void describe_format(DeviceParameters& block, const Bpb& bpb, const Geometry& g, int high_density) {
  std::memcpy(block.data() + kDeviceBpb, bpb.data(), kBpbSize);
  block[kSpecialFunctions] = kCurrentBpbSameSizes;
  block[kMediaType] = high_density == 1 ? 0 : 1;
  put_word(block.data() + kTrackLayout, g.sectors_per_track);
  for (uint16_t sector = 0; sector < g.sectors_per_track; ++sector) {
    uint8_t* entry = block.data() + kTrackLayout + 2 + 4 * sector;
    put_word(entry, uint16_t(sector + 1));
    put_word(entry + 2, 512);
  }
  put_word(block.data() + kCylinders, uint16_t(g.cylinders()));
}

Geometry chosen_geometry(const Program& program) { return geometry_of(program.media.format.chosen->bpb); }

// Formats and verifies every track; failed tracks are marked bad. 0, 1 when
// some were, or a negative status that stopped the format.
int format_tracks(Program& program, int drive, const Geometry& g, FormatProgress progress,
                  FormatImages& images) {
  int status = 0;
  const int cylinders = int(g.cylinders());
  for (int c = 0; c < cylinders; ++c) {
    if (progress) progress(program, c, cylinders);
    for (int h = 0; h < g.heads; ++h) {
      uint8_t track[5] = {0};
      put_word(track + 1, uint16_t(h));
      put_word(track + 3, uint16_t(c));
      if (program.dos.ioctl_generic(drive, kFormatTrack, track) == 0) continue;
      const uint16_t error = program.dos.last_error();
      if (error == kErrorWriteProtect) return kWriteProtected;
      if (error == kErrorNotReady) return kNotReady;
      if (mark_bad_track(program, c, h, images.fat) != 0) return kUnusable;
      status = kFormattedWithFlaws;
    }
  }
  return status;
}

// Boot sector, both FATs, root directory: 0 or the first failure.
int write_system_area(Program& program, int drive, const Geometry& g, const FormatImages& images) {
  if (int result = absolute_write(program, drive, 0, 1, images.boot.data())) return result;
  uint32_t sector = g.reserved_sectors;
  for (int copy = 0; copy < g.fats; ++copy, sector += g.sectors_per_fat)
    if (int result = absolute_write(program, drive, sector, g.sectors_per_fat, images.fat.data()))
      return result;
  return absolute_write(program, drive, sector, uint16_t(g.root_sectors()), images.root.data());
}

void set_media_id(Program& program, int drive) {
  uint8_t block[25] = {0};  // info level 0, serial, label, file system
  put_long(block + 2, volume_serial(program));
  std::memcpy(block + 6, kLabel.data(), kLabel.size());
  std::memcpy(block + 17, kFileSystem.data(), kFileSystem.size());
  (void)program.dos.ioctl_generic(drive, kSetMediaId, block);
}

void close_progress(Program& program) {
  int& popup = program.media.format.progress_popup;
  if (popup == 0) return;
  program.kit.w_status_close(popup);
  popup = 0;
  program.kit.w_select(0);
}

int old_dos_prompt(Program& program) {
  kit::Kit& kit = program.kit;
  const int popup = kit.w_status(kit::kCentre, kit::kCentre,
                                 {"DOS version 3.2 is required for automatic disk formatting/checking.",
                                  "Please verify that the disk in the drive is formatted before",
                                  "continuing.  If it is not, you may press F3 now to access DOS and",
                                  "format the disk, otherwise, press <ENTER>."});
  int key = 0;
  for (;;) {
    key = kit.w_get_key();
    if (key == kit::kKeyEnter || key == kit::kKeyEsc) break;
    play_tune(program, 1);
  }
  kit.w_status_close(popup);
  return key == kit::kKeyEnter ? 0 : -5;
}

int report_format(Program& program, int result, uint16_t total, uint16_t flawed) {
  switch (result) {
    case kFormatted: return 0;
    case kFormattedWithFlaws:
      error_box(program, "%d sectors total, %d flawed", int(total), int(flawed));
      return 0;
    case kNotReady: {
      const int key = program.kit.w_message(
          kit::kCentre, kit::kCentre,
          {"Drive is not ready.  Verify that a disk is in", "the drive and that the door is shut.  Press",
           "<ENTER> to retry the access or <ESC> to abort."});
      return key == kit::kKeyEsc ? -1 : -5;
    }
    case kWriteProtected: error_box(program, "Diskette was write-protected."); return -5;
    case kUnusable: error_box(program, "Diskette is unusable."); return -5;
    default: error_box(program, "Unexpected error %d from FormatDisk", result); return -1;
  }
}

}  // namespace

const std::array<StandardFormat, 4> kStandardFormats = {{
    {"360K", make_bpb(2, 112, 720, 0xFD, 2, 9)},
    {"1.2M", make_bpb(1, 224, 2400, 0xF9, 7, 15)},
    {"720K", make_bpb(2, 112, 1440, 0xF9, 3, 9)},
    {"1.44M", make_bpb(1, 224, 2880, 0xF0, 9, 18)},
}};

Geometry geometry_of(const Bpb& b) {
  Geometry g;
  g.bytes_per_sector = word_at(&b[0]);
  g.sectors_per_cluster = b[2];
  g.reserved_sectors = word_at(&b[3]);
  g.fats = b[5];
  g.root_entries = word_at(&b[6]);
  g.total_sectors = word_at(&b[8]);
  g.media = b[10];
  g.sectors_per_fat = word_at(&b[11]);
  g.sectors_per_track = word_at(&b[13]);
  g.heads = word_at(&b[15]);
  return g;
}

const StandardFormat& choose_format(int kind, int high_density) {
  return kStandardFormats[kChoice[std::clamp(kind, 1, 5) - 1][high_density == 1 ? 1 : 0]];
}

uint16_t fat12_entry(std::span<const uint8_t> fat, uint32_t cluster) {
  const std::size_t at = cluster + cluster / 2;
  const uint16_t word = uint16_t(fat[at] | fat[at + 1] << 8);
  return cluster % 2 == 0 ? word & 0xFFF : word >> 4;
}

void set_fat12_entry(std::span<uint8_t> fat, uint32_t cluster, uint16_t value) {
  const std::size_t at = cluster + cluster / 2;
  uint16_t word = uint16_t(fat[at] | fat[at + 1] << 8);
  word =
      cluster % 2 == 0 ? uint16_t((word & 0xF000) | (value & 0xFFF)) : uint16_t((word & 0x000F) | value << 4);
  put_word(&fat[at], word);
}

int drive_is_remote(Program& program, int drive) {
  uint16_t attributes = 0;
  if (program.dos.ioctl_device_attributes(drive, attributes) != 0) return -1;
  return (attributes & kRemoteBit) ? -1 : 0;
}

int drive_kind(Program& program, char letter, DeviceParameters* block) {
  refresh_dos_version(program);
  if (program.media.format.dos_version < 320) return kOldDos;
  const int drive = drive_number(letter);
  bool removable = false;
  if (drive_is_remote(program, drive) != 0 || program.dos.ioctl_set_drive_map(drive) != 0 ||
      program.dos.ioctl_removable(drive, removable) != 0)
    return kNoDrive;
  DeviceParameters local{};
  DeviceParameters& parameters = block ? *block : local;
  parameters[kSpecialFunctions] = 0;
  if (program.dos.ioctl_generic(drive, kGetParameters, parameters.data()) != 0) return kNoDrive;
  for (const TypeKind& entry : kDriveKinds)
    if (entry.type == parameters[kDeviceType]) return entry.kind;
  return kNoDrive;
}

int disk_readable(Program& program, char letter) {
  DeviceParameters block{};
  const int kind = drive_kind(program, letter, &block);
  if (kind < 0) return kind;
  // Never less than a whole sector as the drive reads it.
  const std::size_t size = std::max<std::size_t>(word_at(&block[kDeviceBpb]), 512);
  std::vector<uint8_t> sector;
  try {
    sector.resize(size);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  const int result = absolute_read(program, drive_number(letter), 0, 1, sector.data());
  program.dos.disk_reset();
  return result == 0 ? 1 : 0;
}

int format_setup(Program& program, char letter, int high_density, DeviceParameters* block,
                 FormatImages& images) {
  FormatState& state = program.media.format;
  const int kind = drive_kind(program, letter, block);
  if (kind < 0) return kind;
  const int drive = drive_number(letter);
  if (!block) {
    images = FormatImages{};
    state.saved_parameters[kSpecialFunctions] = kDefaultBpbSameSizes;
    (void)program.dos.ioctl_generic(drive, kSetParameters, state.saved_parameters.data());
    return 0;
  }
  state.saved_parameters = *block;
  program.dos.disk_reset();
  state.chosen = &choose_format(kind, high_density);
  const Geometry g = chosen_geometry(program);
  describe_format(*block, state.chosen->bpb, g, high_density);
  if (program.dos.ioctl_generic(drive, kSetParameters, block->data()) != 0) return kNoDrive;
  if (!allocate_images(images, g)) return kNoMemory;
  build_images(program, images, state.chosen->bpb, g);
  return 0;
}

int mark_bad_track(Program& program, int cylinder, int head, std::span<uint8_t> fat) {
  FormatState& state = program.media.format;
  const Geometry g = chosen_geometry(program);
  const uint32_t first_sector = (uint32_t(cylinder) * g.heads + head) * g.sectors_per_track;
  const uint32_t first_data = g.first_data_sector();
  if (first_sector < first_data) return -1;
  const uint32_t first_cluster = (first_sector - first_data) / g.sectors_per_cluster + 2;
  const uint32_t count = (g.sectors_per_track + g.sectors_per_cluster - 1u) / g.sectors_per_cluster;
  // Entries past the FAT image (a track beyond the format) are left alone.
  const uint32_t entries = uint32_t(fat.size() * 2 / 3);
  for (uint32_t cluster = first_cluster; cluster < first_cluster + count && cluster < entries; ++cluster) {
    if (fat12_entry(fat, cluster) != 0) continue;
    set_fat12_entry(fat, cluster, kBadCluster);
    ++state.bad_clusters;
  }
  return 0;
}

int FormatDisk(Program& program, char letter, int high_density, FormatProgress progress, uint16_t& total,
               uint16_t& flawed) {
  FormatState& state = program.media.format;
  total = 0;
  flawed = 0;
  state.bad_clusters = 0;
  DeviceParameters block{};
  FormatImages images;
  if (int result = format_setup(program, letter, high_density, &block, images); result < 0) {
    // The drive was set up before the images could be had: it gets its
    // own parameters back.
    if (result == kNoMemory) (void)format_setup(program, letter, high_density, nullptr, images);
    return result;
  }
  const int drive = drive_number(letter);
  const bool dos4 = state.dos_version >= 400;
  if (dos4) {
    uint8_t access[2] = {0, 1};
    (void)program.dos.ioctl_generic(drive, kSetAccessFlag, access);
  }
  const Geometry g = chosen_geometry(program);
  int status = format_tracks(program, drive, g, progress, images);
  if (status >= 0) {
    const int written = write_system_area(program, drive, g, images);
    if (written != 0) {
      status = written;
    } else {
      total = uint16_t(g.data_sectors());
      flawed = uint16_t(g.sectors_per_cluster * state.bad_clusters);
      if (dos4) set_media_id(program, drive);
      status = state.bad_clusters > 0 ? kFormattedWithFlaws : kFormatted;
    }
  }
  (void)format_setup(program, letter, high_density, nullptr, images);
  return status;
}

int absolute_read(Program& program, int drive, uint32_t first, uint16_t count, void* buffer) {
  const uint16_t ax = program.dos.absolute_read(drive - 1, first, count, buffer);
  if (ax == 0) return 0;
  return (ax >> 8) == kBiosNotReady ? kNotReady : -1;
}

int absolute_write(Program& program, int drive, uint32_t first, uint16_t count, const void* buffer) {
  const uint16_t ax = program.dos.absolute_write(drive - 1, first, count, buffer);
  if (ax == 0) return 0;
  if ((ax >> 8) == kBiosNotReady) return kNotReady;
  return (ax >> 8) == kBiosWriteProtected ? kWriteProtected : -1;
}

void format_progress(Program& program, int cylinder, int cylinders) {
  kit::Kit& kit = program.kit;
  FormatState& state = program.media.format;
  const std::string text = kit::format_text("%d cylinders of %d formatted ", cylinder + 1, cylinders);
  const int previous = kit.selected();
  kit.w_select(0);
  if (state.show_gauge)
    state.show_gauge(program, program.options.arcdrive, program.media.ARCSPACE, uint16_t(cylinders),
                     uint16_t(cylinder + 1));
  kit.w_select(kit.exists(previous) ? previous : 0);
  if (cylinder == 0) {
    state.progress_popup = kit.w_status(kit::kCentre, kit::kCentre, {text}, "[ Formatting ]");
    return;
  }
  if (state.progress_popup == 0 || !kit.exists(state.progress_popup)) return;
  kit.w_select(state.progress_popup);
  // Where the pop-up shows its line, so the count is rewritten in place.
  kit.w_print_at(1, 2, kit.colours().normal, "%s", text.c_str());
  if (cylinder + 1 == cylinders) close_progress(program);
}

int check_disk_format(Program& program) {
  refresh_dos_version(program);
  if (program.media.format.dos_version < 320) return old_dos_prompt(program);
  const char drive = program.options.arcdrive;
  if (drive_kind(program, drive, nullptr) < 0) return 0;
  const char capacity = formatting_capacity(program, drive);
  const int high_density = capacity == '1' || capacity == '3' ? 1 : 0;
  const int readable = program.media.format_now ? 0 : disk_readable(program, drive);
  if (readable == 1) return 0;
  // Without the test (no memory for a sector) the diskette may hold data:
  // it is not formatted on a guess, and asking again would ask in vain.
  if (readable < 0) return -1;
  program.media.format_now = false;
  uint16_t total = 0, flawed = 0;
  const int result = FormatDisk(program, drive, high_density, format_progress, total, flawed);
  close_progress(program);
  return report_format(program, result, total, flawed);
}

}  // namespace velm::media
