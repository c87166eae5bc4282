#pragma once
// The FAT12 file system of a diskette, read and written through a
// SectorDevice: the boot sector's layout, the allocation table, directories
// and files.
//
// The medium is outside input. A boot sector without a sane FAT12 layout, or
// a medium shorter than it claims, answers "unknown medium" (critical 7); an
// empty or unformatted medium general failure (12); a damaged chain or entry
// a data error (4) where it is met. Walks are bounded by the cluster count;
// nothing is written outside a file's own clusters and the free ones. Every
// changing call writes both tables and the entry before it answers.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/outcome.hpp"
#include "platform/sector_device.hpp"

namespace velm::platform {

inline constexpr uint8_t kCritUnknownMedium = 7;

// A directory: the root, or the first cluster of a subdirectory.
using FatDir = uint16_t;
inline constexpr FatDir kFatRoot = 0;

// Where a directory entry lies on the medium.
struct FatSlot {
  uint32_t sector = 0;
  uint16_t offset = 0;  // inside the sector, a multiple of 32
  bool operator==(const FatSlot&) const = default;
};

struct FatEntry {
  std::string name;  // DOS form "NAME.EXT"; a label as its characters, trimmed
  uint8_t attributes = 0;
  uint16_t time = 0, date = 0;
  uint16_t cluster = 0;  // first cluster, 0 for none
  uint32_t size = 0;
  FatDir dir = kFatRoot;  // the directory holding the entry
  uint32_t index = 0;     // its place in that directory
  FatSlot slot;
};

struct FatStamp {
  uint16_t date = 0, time = 0;
};

class Fat12 {
 public:
  // Reads and checks the boot sector and the first table.
  static Outcome mount(SectorDevice& device, std::unique_ptr<Fat12>& out);

  // A directory's entries in their order: files, directories, "." and "..",
  // the label. Deleted and long-name entries, and names DOS would not give
  // back as they stand, are left out.
  Outcome list(FatDir dir, std::vector<FatEntry>& out);
  // Walks a path from the root: `dir` is the directory that holds (or would
  // hold) the last part, `entry` that part when it exists. A missing part
  // on the way, or one that is no directory, answers 3. No parts: the root,
  // no entry.
  Outcome lookup(const std::vector<std::string>& parts, FatDir& dir, std::optional<FatEntry>& entry);
  // The entry at a slot as it stands now; 6 when it was deleted meanwhile.
  Outcome entry_at(const FatSlot& slot, FatEntry& out);

  Outcome read(const FatSlot& file, uint32_t position, uint8_t* out, uint32_t count, uint32_t& done);
  // Writes at `position`; a gap before it reads as zeros. A write that does
  // not fit writes what fits (done says how much). 0 bytes cut or extend the
  // file to `position`. The entry takes the stamp and the archive bit.
  Outcome write(const FatSlot& file, uint32_t position, const uint8_t* in, uint32_t count, uint32_t& done,
                FatStamp stamp);
  // A new empty file (5 when the directory is full and cannot grow).
  Outcome create(FatDir dir, std::string_view name, uint8_t attributes, FatStamp stamp, FatEntry& out);
  // An existing file emptied and given new attributes, as a create does.
  Outcome truncate(const FatEntry& file, uint8_t attributes, FatStamp stamp);
  Outcome remove(const FatEntry& entry);
  // Within a directory, or a file to another one; a directory is not moved (5).
  Outcome rename(const FatEntry& entry, FatDir to_dir, std::string_view to_name);
  // `from` takes the place of the existing file `to` in one entry write.
  Outcome replace(const FatEntry& from, const FatEntry& to);
  Outcome make_directory(FatDir dir, std::string_view name, FatStamp stamp);
  Outcome remove_directory(const FatEntry& entry);  // 5 unless empty
  Outcome set_attributes(const FatSlot& slot, uint8_t attributes);
  Outcome set_stamp(const FatSlot& slot, FatStamp stamp);

  uint32_t cluster_count() const { return clusters_; }
  uint32_t free_clusters() const;
  uint32_t sectors_per_cluster() const { return sectors_per_cluster_; }
  SectorDevice& device() { return device_; }

 private:
  explicit Fat12(SectorDevice& device) : device_(device) {}
  struct Directory;

  Outcome read_layout();
  uint32_t cluster_bytes() const { return sectors_per_cluster_ * kSectorSize; }
  uint32_t sector_of(uint16_t cluster) const { return data_start_ + (cluster - 2u) * sectors_per_cluster_; }
  bool in_range(uint32_t cluster) const { return cluster >= 2 && cluster <= clusters_ + 1; }
  uint16_t get(uint32_t cluster) const;
  void set(uint32_t cluster, uint16_t value);
  Outcome chain(uint16_t first, std::vector<uint16_t>& out) const;
  void free_chain(const std::vector<uint16_t>& clusters);
  // Takes up to `count` free clusters, linked behind `chain` (whose last
  // cluster is re-linked); the new ones are added to `chain`.
  void grow(std::vector<uint16_t>& chain, uint32_t count);
  Outcome flush_table();
  Outcome transfer(const std::vector<uint16_t>& chain, uint32_t from, uint32_t count, uint8_t* in_out,
                   bool writing);
  Outcome zero(const std::vector<uint16_t>& chain, uint32_t from, uint32_t to);

  Outcome load(FatDir dir, Directory& out);
  Outcome store(Directory& dir, uint32_t index);
  Outcome free_slot(Directory& dir, uint32_t& index);
  Outcome drop_long_name(Directory& dir, uint32_t index, uint8_t sum);
  Outcome release(const FatEntry& entry);
  Outcome file_chain(const FatEntry& entry, std::vector<uint16_t>& out) const;

  SectorDevice& device_;
  uint32_t sectors_per_cluster_ = 1;
  uint32_t reserved_ = 1;
  uint32_t fat_count_ = 2;
  uint32_t fat_sectors_ = 1;
  uint32_t root_entries_ = 0;
  uint32_t root_start_ = 0;
  uint32_t data_start_ = 0;
  uint32_t clusters_ = 0;
  std::vector<uint8_t> table_;
  std::vector<bool> dirty_;  // table sectors changed since the last flush
  uint32_t next_free_ = 2;   // where the search for a free cluster starts
};

}  // namespace velm::platform
