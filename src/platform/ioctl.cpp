// The IOCTL and absolute-sector services. They answer directly, as DOS
// does for them: a failure is a number for the caller, never a call of the
// critical-error handler.
#include <cctype>
#include <cstring>

#include "platform/dos.hpp"
#include "platform/dos_state.hpp"

namespace velm::platform {

namespace {

// The generic IOCTL of block devices: category 08h and its functions.
constexpr uint16_t kSetParameters = 0x0840;
constexpr uint16_t kFormatTrack = 0x0842;
constexpr uint16_t kSetMediaId = 0x0846;
constexpr uint16_t kSetAccessFlag = 0x0847;
constexpr uint16_t kGetParameters = 0x0860;

// Device types 0860h answers for drives that hold no diskette.
constexpr uint8_t kTypeFixedDisk = 5;
constexpr uint8_t kTypeOther = 8;

// Device attribute word of 4409h: generic IOCTL and removable-media
// queries served; a network drive has bit 12.
constexpr uint16_t kLocalBlockDevice = 0x0840;
constexpr uint16_t kRemoteDrive = 0x1000;

// Special-functions bits of 0840h and 0842h.
constexpr uint8_t kLayoutOnly = 0x02;
constexpr uint8_t kFormatStatusCall = 0x01;

// The set-media-ID block and where its fields go in the boot sector.
constexpr std::size_t kMediaIdSerial = 2, kMediaIdLabel = 6, kMediaIdType = 17;
constexpr std::size_t kBootSerial = 39, kBootLabel = 43, kBootType = 54;

uint16_t get16(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }

// The DOS error of a critical-error code, as the generic IOCTL gives it.
uint16_t dos_error(uint8_t critical) { return uint16_t(19 + critical); }

// AX after a failed absolute read or write: the BIOS status high, the
// critical-error code low.
uint16_t absolute_status(uint8_t critical) {
  uint8_t bios = 0x20;  // controller failure
  switch (critical) {
    case kCritNotReady: bios = 0x80; break;
    case kCritWriteProtect: bios = 0x03; break;
    case kCritData: bios = 0x10; break;
    case kCritSectorNotFound: bios = 0x04; break;
  }
  return uint16_t(bios << 8 | critical);
}
// Unknown unit: the drive has no sectors to give.
constexpr uint16_t kNoSectors = 0x0001;

}  // namespace

// ------------------------------------------------------------ the drive ---

DisketteDrive* Dos::State::diskette_drive(int drive) {
  const DriveSpec* spec = drives.find(drive);
  if (!spec || !spec->diskette || spec->kind != DriveKind::removable) return nullptr;
  auto& record = diskettes[drive];
  if (!record || record->type != *spec->diskette) {
    record = std::make_unique<DisketteDrive>();
    record->type = *spec->diskette;
    record->parameters = default_parameters(record->type);
    const char letter = letter_of(drive);
    record->device.set_bad_sector([this, letter](uint32_t first, uint32_t count) {
      for (const Fault& f : faults) {
        const bool ours = std::toupper(static_cast<unsigned char>(f.drive)) == letter;
        if (ours && f.sector && *f.sector >= first && *f.sector - first < count) return true;
      }
      return false;
    });
  }
  return record.get();
}

Outcome Dos::State::diskette_device(int drive, ImageDevice*& device) {
  DisketteDrive* record = diskette_drive(drive);
  if (!record) return {kErrInvalidDrive};
  const DriveSpec& spec = *drives.find(drive);
  const uint64_t serial = drives.mount_serial(letter_of(drive));
  if (record->serial != serial || record->protected_by_setting != spec.write_protected) {
    record->device.load(drives.medium(letter_of(drive)), spec.write_protected);
    record->serial = serial;
    record->protected_by_setting = spec.write_protected;
  }
  record->device.medium_id();  // an image put in or taken out by hand is seen
  if (!record->device.loaded()) return Outcome::fail(kCritNotReady);
  device = &record->device;
  return {};
}

// ---------------------------------------------------------------- IOCTL ---

namespace {

int drive_index(const Dos::State& s, int drive) { return drive == 0 ? s.current_drive : drive - 1; }

// The block 0860h answers for a local drive that is no diskette drive.
void fill_other_parameters(const DriveSpec& spec, uint8_t* block) {
  std::memset(block + 1, 0, kDeviceParametersSize - 1);
  const bool fixed = spec.kind == DriveKind::fixed;
  block[1] = fixed ? kTypeFixedDisk : kTypeOther;
  block[2] = fixed ? 1 : 0;  // bit 0: not removable
  block[kBpbOffset] = 0x00;  // 512 bytes per sector
  block[kBpbOffset + 1] = 0x02;
  block[kBpbOffset + 10] = fixed ? 0xF8 : 0xF0;
}

}  // namespace

uint16_t Dos::ioctl_removable(int drive, bool& removable) {
  auto& s = *state_;
  s.ioctl_calls.push_back({0x4408, 0, drive});
  const DriveSpec* spec = s.drives.find(drive_index(s, drive));
  if (!spec) return s.finish(kErrInvalidDrive);
  if (spec->remote) return s.finish(kErrInvalidFunction);  // a network drive does not say
  removable = spec->kind == DriveKind::removable;
  return 0;
}

uint16_t Dos::ioctl_device_attributes(int drive, uint16_t& attrs) {
  auto& s = *state_;
  s.ioctl_calls.push_back({0x4409, 0, drive});
  const DriveSpec* spec = s.drives.find(drive_index(s, drive));
  if (!spec) return s.finish(kErrInvalidDrive);
  attrs = spec->remote ? kRemoteDrive : kLocalBlockDevice;
  return 0;
}

uint16_t Dos::ioctl_set_drive_map(int drive) {
  auto& s = *state_;
  s.ioctl_calls.push_back({0x440F, 0, drive});
  const DriveSpec* spec = s.drives.find(drive_index(s, drive));
  if (!spec) return s.finish(kErrInvalidDrive);
  if (spec->remote) return s.finish(kErrInvalidFunction);
  return 0;  // every letter has a physical drive of its own
}

namespace {

// 0842h: one track of the current geometry formatted and verified.
uint16_t format_track(Dos::State& s, int index, DisketteDrive& d, const uint8_t* block) {
  const Geometry g = geometry_of(d.parameters.data());
  const uint16_t head = get16(block + 1), cylinder = get16(block + 3);
  if (head >= g.heads || cylinder >= g.cylinders()) return kErrSectorNotFound;
  ImageDevice* device = nullptr;
  if (Outcome o = s.diskette_device(index, device); o.failed()) return o.critical ? dos_error(*o.critical) : o.error;
  const uint32_t first = (uint32_t(cylinder) * g.heads + head) * g.sectors_per_track;
  const bool fresh_medium = cylinder == 0 && head == 0;
  if (auto failed = device->format(first, g.sectors_per_track, fresh_medium)) return dos_error(*failed);
  return 0;
}

// 0846h: the serial number, label and file-system type of the boot sector.
uint16_t set_media_id(Dos::State& s, int index, const uint8_t* block) {
  ImageDevice* device = nullptr;
  if (Outcome o = s.diskette_device(index, device); o.failed()) return o.critical ? dos_error(*o.critical) : o.error;
  uint8_t boot[kSectorSize];
  if (auto failed = device->read(0, 1, boot)) return dos_error(*failed);
  std::memcpy(boot + kBootSerial, block + kMediaIdSerial, 4);
  std::memcpy(boot + kBootLabel, block + kMediaIdLabel, 11);
  std::memcpy(boot + kBootType, block + kMediaIdType, 8);
  if (auto failed = device->write(0, 1, boot)) return dos_error(*failed);
  return 0;
}

uint16_t diskette_function(Dos::State& s, int index, DisketteDrive& d, uint16_t function, uint8_t* block) {
  switch (function) {
    case kGetParameters: {
      // Special function bit 0 asks for the geometry in use, else the
      // drive's own.
      const uint8_t special = block[0];
      const auto answer = (special & 1) ? d.parameters : default_parameters(d.type);
      std::memcpy(block + 1, answer.data() + 1, kDeviceParametersSize - 1);
      block[0] = special;
      return 0;
    }
    case kSetParameters:
      if (block[0] & kLayoutOnly) {
        std::memcpy(d.parameters.data() + kTrackLayoutOffset, block + kTrackLayoutOffset,
                    kDeviceParametersSize - kTrackLayoutOffset);
        return 0;
      }
      if (!drive_takes(d.type, geometry_of(block))) return kErrInvalidData;
      std::memcpy(d.parameters.data(), block, kDeviceParametersSize);
      return 0;
    case kFormatTrack:
      if (block[0] & kFormatStatusCall) {
        block[0] = 0;  // the geometry set can be formatted
        return 0;
      }
      return format_track(s, index, d, block);
    case kSetMediaId: return set_media_id(s, index, block);
    case kSetAccessFlag: return 0;  // the drive never locks a diskette out
  }
  return kErrInvalidFunction;
}

}  // namespace

uint16_t Dos::ioctl_generic(int drive, uint16_t category_function, void* block) {
  auto& s = *state_;
  s.ioctl_calls.push_back({0x440D, category_function, drive});
  const int index = drive_index(s, drive);
  const DriveSpec* spec = s.drives.find(index);
  if (!spec) return s.finish(kErrInvalidDrive);
  if (spec->remote) return s.finish(kErrInvalidFunction);
  auto* bytes = static_cast<uint8_t*>(block);
  if (DisketteDrive* d = s.diskette_drive(index)) {
    return s.finish(diskette_function(s, index, *d, category_function, bytes));
  }
  switch (category_function) {
    case kGetParameters: fill_other_parameters(*spec, bytes); return 0;
    case kSetAccessFlag: return 0;
  }
  return s.finish(kErrInvalidFunction);  // no tracks to set up or format
}

const std::vector<IoctlCall>& Dos::ioctl_calls() const { return state_->ioctl_calls; }

// ------------------------------------------------------ absolute sectors ---

namespace {

template <class Access>
uint16_t absolute(Dos::State& s, int drive, Access access) {
  const DriveSpec* spec = s.drives.find(drive);
  if (!spec || spec->remote || !s.diskette_drive(drive)) return kNoSectors;
  ImageDevice* device = nullptr;
  Outcome o = s.diskette_device(drive, device);
  std::optional<uint8_t> failed = o.critical;
  if (!o.failed()) failed = access(*device);
  if (!failed) return 0;
  s.finish(dos_error(*failed));
  return absolute_status(*failed);
}

}  // namespace

uint16_t Dos::absolute_read(int drive, uint32_t first, uint16_t count, void* buffer) {
  return absolute(*state_, drive, [&](ImageDevice& device) {
    return device.read(first, count, static_cast<uint8_t*>(buffer));
  });
}

uint16_t Dos::absolute_write(int drive, uint32_t first, uint16_t count, const void* buffer) {
  return absolute(*state_, drive, [&](ImageDevice& device) {
    return device.write(first, count, static_cast<const uint8_t*>(buffer));
  });
}

}  // namespace velm::platform
