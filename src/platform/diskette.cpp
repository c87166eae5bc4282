/*
 * Presents a raw image file as a sector device, and describes the geometries that the diskette
 * drive types know. Reads, writes and formats first compare the file on the host with what was
 * last seen, so that a swapped or edited image raises the medium number and callers can tell that
 * what they hold is stale. The device's own writes record the new size and time afterwards, or the
 * next check would take them for a foreign change. The second half builds a drive type's parameter
 * block, reads a geometry back out of such a block and decides whether a drive accepts it.
 */
#include "platform/diskette.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/dos.hpp"

namespace velm::platform {
namespace fs = std::filesystem;

namespace {

constexpr uint8_t kFormatFill = 0xF6;

off_t offset_of(uint32_t sector) { return off_t(sector) * kSectorSize; }

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

uint8_t failure_of(int err, bool writing) {
  if (err == EROFS) return kCritWriteProtect;
  return writing ? kCritWriteFault : kCritReadFault;
}

}  // namespace

// ------------------------------------------------------------ the image ---

void ImageDevice::load(std::optional<fs::path> image, bool write_protected) {
  path_ = std::move(image);
  protected_by_setting_ = write_protected;
  open_image();
  changed();
}

// Protection starts again from the setting, so a read-only fallback for one image does not stick
// to the next. The medium number is left alone here; the callers raise it.
void ImageDevice::open_image() {
  fd_.reset();
  write_protected_ = protected_by_setting_;
  if (!path_) return;
  // Non-blocking, so that a FIFO put in the slot cannot hang the open.
  const int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  Fd fd(write_protected_ ? -1 : ::open(path_->c_str(), O_RDWR | flags));
  // Only a refusal of write access leads to a read-only retry. Other errors, such as a missing
  // file, leave the slot empty. With protection set no first open is tried, and errno is then not
  // looked at.
  if (!fd && (write_protected_ || errno == EACCES || errno == EROFS || errno == EPERM)) {
    fd = Fd(::open(path_->c_str(), O_RDONLY | flags));
    write_protected_ = true;
  }
  struct stat st {};
  if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;  // nothing usable: the slot is empty
  fd_ = std::move(fd);
  note_own_change();
}

void ImageDevice::note_own_change() {
  struct stat st {};
  if (!fd_ || fstat(fd_.get(), &st) != 0) return;
  seen_ = Seen{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// Three cases: the path is gone and the slot empties; the path leads to another file, or nothing
// is open, and it is opened anew; or the same file has a new size or time, and the descriptor
// stays but the medium counts as changed.
void ImageDevice::check_hand_change() {
  if (!path_) return;
  struct stat st {};
  if (::stat(path_->c_str(), &st) != 0) {
    if (fd_) {  // the image was taken away
      fd_.reset();
      changed();
    }
    return;
  }
  // A file renamed over the path has a new inode, while the old descriptor would go on reading the
  // replaced file.
  if (!fd_ || st.st_dev != seen_.dev || st.st_ino != seen_.ino) {
    open_image();
    changed();
  } else if (st.st_size != seen_.size || !same_time(st.st_mtim, seen_.mtime)) {
    note_own_change();
    changed();
  }
}

uint64_t ImageDevice::medium_id() {
  check_hand_change();
  return medium_id_;
}

uint32_t ImageDevice::sector_count() const {
  struct stat st {};
  if (!fd_ || fstat(fd_.get(), &st) != 0) return 0;
  // A partial sector at the end does not count: 1000 bytes give 1 sector.
  return uint32_t(std::min<uint64_t>(uint64_t(st.st_size) / kSectorSize, UINT32_MAX));
}

bool ImageDevice::touches_bad(uint32_t first, uint32_t count) const {
  return bad_ && bad_(first, count);
}

// The order decides which error wins: an empty slot before write protection, then the range, then
// bad sectors.
std::optional<uint8_t> ImageDevice::refuse(uint32_t first, uint32_t count, bool writing) {
  check_hand_change();
  if (!fd_) return kCritNotReady;
  if (writing && write_protected_) return kCritWriteProtect;
  // The sum is made in 64 bits; in 32 bits, first 0xFFFFFFFF with count 2 would wrap to 1 and
  // pass.
  if (uint64_t(first) + count > sector_count()) return kCritSectorNotFound;
  if (touches_bad(first, count)) return kCritData;
  return std::nullopt;
}

std::optional<uint8_t> ImageDevice::read(uint32_t first, uint32_t count, uint8_t* out) {
  if (auto refused = refuse(first, count, false)) return refused;
  const std::size_t size = std::size_t(count) * kSectorSize;
  ssize_t got = pread(fd_.get(), out, size, offset_of(first));
  if (got < 0) return failure_of(errno, false);
  if (std::size_t(got) != size) return kCritSectorNotFound;  // cut meanwhile
  return std::nullopt;
}

std::optional<uint8_t> ImageDevice::write(uint32_t first, uint32_t count, const uint8_t* in) {
  if (auto refused = refuse(first, count, true)) return refused;
  const std::size_t size = std::size_t(count) * kSectorSize;
  ssize_t put = pwrite(fd_.get(), in, size, offset_of(first));
  // Saved now because the fstat in note_own_change may overwrite errno. That call is made even
  // after a failed or short write, which may still have altered the file.
  const int err = errno;
  note_own_change();
  if (put < 0) return failure_of(err, true);
  if (std::size_t(put) != size) return kCritWriteFault;
  return std::nullopt;
}

std::optional<uint8_t> ImageDevice::sync() {
  if (!fd_) return kCritNotReady;
  if (write_protected_) return std::nullopt;
  if (fdatasync(fd_.get()) != 0) return failure_of(errno, true);
  return std::nullopt;
}

// Does not go through refuse, since its range may lie past the end of the image. Formatting 9
// sectors from sector 18 leaves an image of at least 27 sectors, 13824 bytes.
std::optional<uint8_t> ImageDevice::format(uint32_t first, uint32_t count, bool fresh_medium) {
  check_hand_change();
  if (!fd_) return kCritNotReady;
  if (write_protected_) return kCritWriteProtect;
  if (fresh_medium) {
    if (ftruncate(fd_.get(), 0) != 0) return failure_of(errno, true);
    // Counted before the fill is written, so the medium is new even if that write fails.
    changed();
  }
  const std::vector<uint8_t> fill(std::size_t(count) * kSectorSize, kFormatFill);
  ssize_t put = pwrite(fd_.get(), fill.data(), fill.size(), offset_of(first));
  const int err = errno;
  note_own_change();
  if (put < 0) return failure_of(err, true);
  if (std::size_t(put) != fill.size()) return kCritWriteFault;
  if (touches_bad(first, count)) return kCritData;  // formatted, but the verify fails
  return std::nullopt;
}

// ----------------------------------------------------------- geometries ---

namespace {

// A standard diskette format: the BPB fields that differ between them.
// All have 512-byte sectors, one reserved sector, two FATs and two heads.
struct StandardFormat {
  uint16_t total_sectors;
  uint8_t sectors_per_cluster;
  uint16_t root_entries;
  uint8_t media;
  uint16_t sectors_per_fat;
  uint16_t sectors_per_track;
};

constexpr StandardFormat k360K{720, 2, 112, 0xFD, 2, 9};
constexpr StandardFormat k1200K{2400, 1, 224, 0xF9, 7, 15};
constexpr StandardFormat k720K{1440, 2, 112, 0xF9, 3, 9};
constexpr StandardFormat k1440K{2880, 1, 224, 0xF0, 9, 18};
constexpr StandardFormat k2880K{5760, 2, 240, 0xF0, 9, 36};

const StandardFormat& own_format(DisketteType type) {
  switch (type) {
    case DisketteType::k360K: return k360K;
    case DisketteType::k1200K: return k1200K;
    case DisketteType::k720K: return k720K;
    case DisketteType::k2880K: return k2880K;
    // Breaks rather than returns, so that a value outside the enum also ends at the 1.44 MB
    // format.
    case DisketteType::k1440K: break;
  }
  return k1440K;
}

// The formats a drive reads and writes besides its own: the lower density
// of its size.
std::vector<const StandardFormat*> formats_taken(DisketteType type) {
  switch (type) {
    case DisketteType::k360K: return {&k360K};
    case DisketteType::k1200K: return {&k1200K, &k360K};
    case DisketteType::k720K: return {&k720K};
    case DisketteType::k1440K: return {&k1440K, &k720K};
    case DisketteType::k2880K: return {&k2880K, &k1440K, &k720K};
  }
  return {};
}

// Stores the low byte first, one byte at a time, because the BPB begins at an odd offset and its
// words are not aligned.
void put16(uint8_t* at, uint16_t v) {
  at[0] = uint8_t(v);
  at[1] = uint8_t(v >> 8);
}
uint16_t get16(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }

constexpr uint16_t kHeads = 2;

}  // namespace

std::array<uint8_t, kDeviceParametersSize> default_parameters(DisketteType type) {
  const StandardFormat& f = own_format(type);
  std::array<uint8_t, kDeviceParametersSize> block{};
  block[1] = uint8_t(type);
  put16(&block[2], type == DisketteType::k360K ? 0 : 2);  // bit 1: the drive reports a door opened
  // Cylinders are derived from the total: 720 / (9 * 2) gives 40, 2880 / (18 * 2) gives 80.
  put16(&block[4], uint16_t(f.total_sectors / (f.sectors_per_track * kHeads)));
  uint8_t* bpb = &block[kBpbOffset];
  put16(bpb + 0, uint16_t(kSectorSize));
  bpb[2] = f.sectors_per_cluster;
  put16(bpb + 3, 1);  // reserved sectors
  bpb[5] = 2;         // FATs
  put16(bpb + 6, f.root_entries);
  put16(bpb + 8, f.total_sectors);
  bpb[10] = f.media;
  put16(bpb + 11, f.sectors_per_fat);
  put16(bpb + 13, f.sectors_per_track);
  put16(bpb + 15, kHeads);
  uint8_t* layout = &block[kTrackLayoutOffset];
  put16(layout, f.sectors_per_track);
  // After the two-byte count come four bytes per sector: its number, counted from 1, and its size.
  // Sector 2 thus has its number at layout + 6 and its size at layout + 8.
  for (uint16_t s = 0; s < f.sectors_per_track; ++s) {
    put16(layout + 2 + 4 * s, uint16_t(s + 1));
    put16(layout + 4 + 4 * s, uint16_t(kSectorSize));
  }
  return block;
}

// The offsets must stay in step with those default_parameters writes. The values are taken as they
// are; drive_takes judges them.
Geometry geometry_of(const uint8_t* parameters) {
  const uint8_t* bpb = parameters + kBpbOffset;
  return Geometry{get16(bpb + 0), get16(bpb + 8), get16(bpb + 13), get16(bpb + 15)};
}

// Only sizes, heads and sectors per track are compared, not the media byte or FAT layout. 1440
// sectors at 9 per track suit a 1.44 MB drive but not a 1.2 MB one.
bool drive_takes(DisketteType type, const Geometry& g) {
  if (g.bytes_per_sector != kSectorSize || g.heads != kHeads) return false;
  for (const StandardFormat* f : formats_taken(type)) {
    if (g.total_sectors == f->total_sectors && g.sectors_per_track == f->sectors_per_track) return true;
  }
  return false;
}

}  // namespace velm::platform
