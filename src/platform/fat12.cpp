/*
 * Reads and changes a FAT12 volume through a SectorDevice. Mounting checks the boot sector and
 * keeps one allocation table in memory; get() and set() work on that copy, and flush_table()
 * writes changed sectors to every table copy. Directories are loaded whole into a Directory for a
 * call, edited there and stored back one sector at a time. File calls find their entry by slot or
 * FatEntry, turn its first cluster into a checked cluster list and move bytes along that list.
 * Calls that change both entry and table depend on the order of the two writes, so that an entry
 * does not name clusters the table calls free.
 */
#include "platform/fat12.hpp"

#include <algorithm>
#include <cstring>

#include "platform/dos.hpp"
#include "platform/names.hpp"

namespace velm::platform {
namespace {

constexpr uint32_t kEntrySize = 32;
// With 512-byte sectors this is 16, the divisor that splits an entry's index into a sector and a
// place inside it.
constexpr uint32_t kEntriesPerSector = kSectorSize / kEntrySize;
constexpr uint8_t kDeleted = 0xE5;
constexpr uint8_t kLongName = 0x0F;  // read-only, hidden, system and volume together
constexpr uint16_t kEndOfChain = 0xFFF;
// Values from here up to FFFh end a chain when read; kEndOfChain is the one this code writes.
constexpr uint16_t kFirstEndMark = 0xFF8;
// The FAT type follows from the cluster count alone: from 4085 clusters on a volume counts as
// FAT16, whose table entries are 16 bits wide, and get() would misread them.
constexpr uint32_t kMaxFat12Clusters = 4084;

// Fields on the medium are little-endian and may lie at odd offsets (the boot sector's 11, for
// one), so they are put together byte by byte instead of through a cast pointer.
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) { return get16(p) | uint32_t(get16(p + 2)) << 16; }
// Keeps the low 16 bits of `v`; put32 relies on this when it passes the whole value for the lower
// half.
void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

// Device calls answer a code only when they fail, so an empty optional becomes a plain success.
Outcome device_result(std::optional<uint8_t> code) { return code ? Outcome::fail(*code) : Outcome{}; }
Outcome damaged() { return Outcome::fail(kCritData); }

// Strips the padding at the end only; spaces inside the field stay and are left for the name check
// to judge.
std::string trimmed(const uint8_t* p, std::size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The name an entry shows under, or nothing when DOS would not give it back
// as it stands: such an entry can be neither listed nor opened.
std::optional<std::string> shown_name(const uint8_t* raw) {
  std::string base = trimmed(raw, 8);
  std::string ext = trimmed(raw + 8, 3);
  // `base` cannot be empty here, since its first byte is 05h and not a space.
  if (raw[0] == 0x05) base[0] = char(kDeleted);  // a first byte of E5h is stored as 05h
  std::string name = ext.empty() ? base : base + "." + ext;
  if (raw[11] & kAttrVolume) {
    bool printable = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    return printable ? std::optional(name) : std::nullopt;
  }
  // The dot names are let through before the ordinary name check, and only on directories; a file
  // entry called "." still has to pass that check.
  if ((name == "." || name == "..") && (raw[11] & kAttrDirectory)) return name;
  if (normalize_dos_name(name, false) != name || is_device_name(name)) return std::nullopt;
  return name;
}

// The checksum that ties long-name entries to their short name: the sum is rotated right by one
// bit, then the next of the 11 stored bytes is added, modulo 256. For "A" padded with spaces the
// first two steps give 41h, then 80h + 20h + 20h = C0h. It needs the bytes as stored, so callers
// take it before they overwrite the name or the first byte.
uint8_t short_name_checksum(const uint8_t* raw) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + raw[i]);
  return sum;
}

void put_name(uint8_t* raw, std::string_view name) {
  FcbName fcb = to_fcb(name);
  std::memcpy(raw, fcb.data(), fcb.size());
}

// Time and date of the last write. The creation stamp at 14 and 16 and the access date at 18 are
// left alone.
void put_stamp(uint8_t* raw, FatStamp stamp) {
  put16(raw + 22, stamp.time);
  put16(raw + 24, stamp.date);
}

// A new entry as DOS writes it: created, accessed and written now.
void new_entry(uint8_t* raw, std::string_view name, uint8_t attributes, uint16_t cluster, FatStamp stamp) {
  // Clearing first leaves the size at 28 zero, which new files and new directories both need.
  std::memset(raw, 0, kEntrySize);
  put_name(raw, name);
  raw[11] = attributes;
  put16(raw + 14, stamp.time);
  put16(raw + 16, stamp.date);
  put16(raw + 18, stamp.date);
  put_stamp(raw, stamp);
  put16(raw + 26, cluster);
}

// Fills in what the 32 bytes hold. `dir`, `index` and `slot` keep their defaults, and the caller
// sets those it knows.
FatEntry decode(const uint8_t* raw, std::string name) {
  FatEntry e;
  e.name = std::move(name);
  e.attributes = raw[11];
  e.time = get16(raw + 22);
  e.date = get16(raw + 24);
  e.cluster = get16(raw + 26);
  // A directory's length comes from its chain, so whatever its size field holds is ignored.
  e.size = (raw[11] & kAttrDirectory) ? 0 : get32(raw + 28);
  return e;
}

// First byte 0 marks an entry not used so far, with nothing in use after it; E5h marks a deleted
// one. Both can be taken for a new entry, but only the first ends a listing.
bool is_free(const uint8_t* raw) { return raw[0] == 0 || raw[0] == kDeleted; }
// The mask drops the two top bits, which are not attributes. A volume label has the volume bit
// without the other three and so does not match.
bool is_long_name(const uint8_t* raw) { return (raw[11] & 0x3F) == kLongName; }

// Changes the 32 bytes at a slot in place.
template <class Change>
Outcome rewrite_entry(SectorDevice& device, const FatSlot& slot, Change change) {
  uint8_t sector[kSectorSize];
  // The whole sector is read first because it is the smallest unit the device writes; the
  // neighbouring entries go back unchanged. The entry at the slot is not checked, so the slot has
  // to be current.
  if (auto code = device.read(slot.sector, 1, sector)) return Outcome::fail(*code);
  change(sector + slot.offset);
  return device_result(device.write(slot.sector, 1, sector));
}


}  // namespace

// A directory held in memory while a call works on it.
struct Fat12::Directory {
  FatDir id = kFatRoot;
  std::vector<uint16_t> clusters;  // a subdirectory's chain
  std::vector<uint32_t> sectors;
  std::vector<uint8_t> bytes;

  uint32_t size() const { return uint32_t(bytes.size() / kEntrySize); }
  // The pointer goes stale once `bytes` is resized, which free_slot() may do; fetch it again after
  // that call.
  uint8_t* raw(uint32_t index) { return bytes.data() + std::size_t(index) * kEntrySize; }
  // With 512-byte sectors, entry 18 lies in the second listed sector (18 / 16 = 1) at offset 2 *
  // 32 = 64.
  FatSlot slot(uint32_t index) const {
    return {sectors[index / kEntriesPerSector], uint16_t(index % kEntriesPerSector * kEntrySize)};
  }
};

// ---------------------------------------------------------------- layout ---

Outcome Fat12::mount(SectorDevice& device, std::unique_ptr<Fat12>& out) {
  // Plain `new`, because the constructor is private and std::make_unique could not reach it. `out`
  // is set only once the layout has passed.
  std::unique_ptr<Fat12> fs(new Fat12(device));
  if (Outcome o = fs->read_layout(); o.failed()) return o;
  out = std::move(fs);
  return {};
}

// Takes the geometry from the boot sector and checks it before anything is computed from it or
// allocated by it. Later code relies on the result: each cluster from 2 to clusters_ + 1 has an
// entry inside table_ and sectors inside the medium.
Outcome Fat12::read_layout() {
  if (device_.sector_count() == 0) return Outcome::fail(kCritGeneralFailure);
  uint8_t boot[kSectorSize];
  if (auto code = device_.read(0, 1, boot)) {
    // A first sector that cannot be found is treated as a missing format, with the same answer as
    // the fill-byte case below.
    return Outcome::fail(*code == kCritSectorNotFound ? kCritGeneralFailure : *code);
  }
  // A medium formatted track by track but never given a file system holds
  // nothing but the fill byte.
  if (std::all_of(boot, boot + kSectorSize, [&](uint8_t b) { return b == boot[0]; })) {
    return Outcome::fail(kCritGeneralFailure);
  }
  const uint32_t bytes_per_sector = get16(boot + 11);
  sectors_per_cluster_ = boot[13];
  reserved_ = get16(boot + 14);
  fat_count_ = boot[16];
  root_entries_ = get16(boot + 17);
  // The 16-bit sector count is used when it is set; zero means the count is in the 32-bit field.
  const uint32_t total = get16(boot + 19) ? get16(boot + 19) : get32(boot + 32);
  const uint8_t media = boot[21];
  fat_sectors_ = get16(boot + 22);

  const uint32_t spc = sectors_per_cluster_;
  // spc & (spc - 1) is zero just for powers of two (and for 0, excluded before it): 4 & 3 = 0, but
  // 6 & 5 = 4.
  bool sane = bytes_per_sector == kSectorSize && spc != 0 && (spc & (spc - 1)) == 0 && reserved_ >= 1 &&
              (fat_count_ == 1 || fat_count_ == 2) && root_entries_ != 0 && fat_sectors_ != 0 && media >= 0xF0;
  if (!sane) return Outcome::fail(kCritUnknownMedium);
  root_start_ = reserved_ + fat_count_ * fat_sectors_;
  // The root's size is rounded up to whole sectors. With 512-byte sectors, 1 reserved sector, two
  // tables of 9 and 224 root entries, the root starts at 1 + 18 = 19 and the data at 19 + 14 = 33;
  // 2880 sectors in all then leave 2847 one-sector clusters.
  data_start_ = root_start_ + (root_entries_ * kEntrySize + kSectorSize - 1) / kSectorSize;
  if (data_start_ >= total) return Outcome::fail(kCritUnknownMedium);
  clusters_ = (total - data_start_) / spc;
  // Two entries share three bytes, so 9 table sectors of 512 bytes hold 4608 * 2 / 3 = 3072
  // entries. The + 2 below accounts for entries 0 and 1, which stand for no cluster.
  const uint64_t table_entries = uint64_t(fat_sectors_) * kSectorSize * 2 / 3;
  if (clusters_ == 0 || clusters_ > kMaxFat12Clusters || table_entries < clusters_ + 2) {
    return Outcome::fail(kCritUnknownMedium);
  }
  if (total > device_.sector_count()) return Outcome::fail(kCritUnknownMedium);  // cut short

  table_.assign(std::size_t(fat_sectors_) * kSectorSize, 0);
  dirty_.assign(fat_sectors_, false);
  // Only the first table copy is read; flush_table() later writes its changed sectors over all
  // copies.
  return device_result(device_.read(reserved_, fat_sectors_, table_.data()));
}

// ----------------------------------------------------------------- table ---

uint16_t Fat12::get(uint32_t cluster) const {
  const std::size_t at = cluster + cluster / 2;
  const uint16_t word = uint16_t(table_[at] | table_[at + 1] << 8);
  return (cluster & 1) ? word >> 4 : word & 0xFFF;
}

// Stores 12 bits and keeps the half byte that belongs to the neighbouring entry. Only memory
// changes, until flush_table().
void Fat12::set(uint32_t cluster, uint16_t value) {
  const std::size_t at = cluster + cluster / 2;
  if (cluster & 1) {
    table_[at] = uint8_t((table_[at] & 0x0F) | (value & 0x0F) << 4);
    table_[at + 1] = uint8_t(value >> 4);
  } else {
    table_[at] = uint8_t(value);
    table_[at + 1] = uint8_t((table_[at + 1] & 0xF0) | (value >> 8 & 0x0F));
  }
  // An entry can straddle two table sectors: with 512-byte sectors cluster 341 uses bytes 511 and
  // 512, so both sectors are marked.
  dirty_[at / kSectorSize] = true;
  dirty_[(at + 1) / kSectorSize] = true;
}

// Every cluster of a chain, checked: each link inside the data area and in
// use, no loop (a chain longer than the cluster count has one).
Outcome Fat12::chain(uint16_t first, std::vector<uint16_t>& out) const {
  out.clear();
  if (!in_range(first)) return damaged();
  for (uint16_t c = first;;) {
    // Tested before the push, so a chain that uses every cluster still passes and the next step
    // beyond that is taken for a loop.
    if (out.size() == clusters_) return damaged();
    out.push_back(c);
    const uint16_t next = get(c);
    if (next >= kFirstEndMark) return {};
    if (!in_range(next)) return damaged();  // free, reserved, bad or past the end
    c = next;
  }
}

// The chain of a file, checked against its size. An empty file may have no cluster at all, and a
// chain longer than the size needs is accepted.
Outcome Fat12::file_chain(const FatEntry& entry, std::vector<uint16_t>& out) const {
  out.clear();
  if (entry.cluster == 0) return entry.size ? damaged() : Outcome{};
  if (Outcome o = chain(entry.cluster, out); o.failed()) return o;
  if (uint64_t(out.size()) * cluster_bytes() < entry.size) return damaged();  // shorter than the file
  return {};
}

void Fat12::free_chain(const std::vector<uint16_t>& clusters) {
  for (uint16_t c : clusters) set(c, 0);
  // Only a starting hint, so the first cluster of the list is enough; grow() wraps round and still
  // finds free clusters below it.
  if (!clusters.empty()) next_free_ = std::min<uint32_t>(next_free_, clusters.front());
}

// Counts by walking the table each time, so there is no stored total to keep in step with set().
uint32_t Fat12::free_clusters() const {
  uint32_t count = 0;
  for (uint32_t c = 2; c <= clusters_ + 1; ++c) count += get(c) == 0;
  return count;
}

// Searches from next_free_, wraps from the last cluster to 2 and stops after clusters_ looks, so
// each cluster is seen at most once. With 10 clusters and next_free_ 10 the order is 10, 11, 2, 3
// and on to 9. It may take fewer than `count` without saying so; callers check the free count
// first or look at `chain` afterwards.
void Fat12::grow(std::vector<uint16_t>& chain, uint32_t count) {
  const uint32_t last = clusters_ + 1;
  for (uint32_t looked = 0, c = next_free_; count > 0 && looked < clusters_; ++looked, c = c == last ? 2 : c + 1) {
    if (get(c) != 0) continue;
    set(c, kEndOfChain);
    // `chain` still ends with the previous cluster here; linking after the push would point the
    // new cluster at itself.
    if (!chain.empty()) set(chain.back(), uint16_t(c));
    chain.push_back(uint16_t(c));
    next_free_ = c;
    --count;
  }
}

// Writes each run of changed sectors to all table copies. With 1 reserved sector and tables of 9,
// a change in table sector 2 goes to sectors 3 and 12.
Outcome Fat12::flush_table() {
  for (uint32_t s = 0; s < fat_sectors_;) {
    if (!dirty_[s]) {
      ++s;
      continue;
    }
    uint32_t run = 1;
    while (s + run < fat_sectors_ && dirty_[s + run]) ++run;
    for (uint32_t copy = 0; copy < fat_count_; ++copy) {
      const uint32_t at = reserved_ + copy * fat_sectors_ + s;
      if (auto code = device_.write(at, run, table_.data() + std::size_t(s) * kSectorSize)) return Outcome::fail(*code);
    }
    // Cleared only after every copy has the run, so a flush that fails part way leaves it marked
    // for the next one.
    std::fill(dirty_.begin() + s, dirty_.begin() + s + run, false);
    s += run;
  }
  return {};
}

// ------------------------------------------------------------------ data ---

// Moves bytes [from, from + count) of a chain; whole sectors go straight
// to or from `in_out`, in runs as long as the clusters lie side by side.
Outcome Fat12::transfer(const std::vector<uint16_t>& chain, uint32_t from, uint32_t count, uint8_t* in_out,
                        bool writing) {
  // The chain must reach `from + count`; the index into it is not checked. Example with 512-byte
  // sectors, 2 per cluster, chain 5, 6, 9, from 100, count 3000: 412 bytes through `sector`, a run
  // of 3 sectors across clusters 5 and 6, a run of 2 in cluster 9, then 28 bytes through `sector`.
  const uint32_t cb = cluster_bytes();
  const uint64_t end = uint64_t(from) + count;
  uint8_t sector[kSectorSize];
  for (uint64_t pos = from; pos < end;) {
    const std::size_t ci = pos / cb;
    const uint32_t in_cluster = uint32_t(pos % cb);
    const uint32_t at = sector_of(chain[ci]) + in_cluster / kSectorSize;
    uint8_t* buffer = in_out + (pos - from);
    const uint32_t in_sector = in_cluster % kSectorSize;
    if (in_sector == 0 && end - pos >= kSectorSize) {
      const uint64_t wanted = (end - pos) / kSectorSize;
      // The run starts with what is left of the current cluster, then takes in following clusters
      // as long as their numbers are consecutive, and stops at the whole sectors still wanted.
      uint64_t run = std::min<uint64_t>(wanted, sectors_per_cluster_ - in_cluster / kSectorSize);
      for (std::size_t k = ci + 1; run < wanted && k < chain.size() && chain[k] == chain[k - 1] + 1; ++k) {
        run += std::min<uint64_t>(sectors_per_cluster_, wanted - run);
      }
      auto code = writing ? device_.write(at, uint32_t(run), buffer) : device_.read(at, uint32_t(run), buffer);
      if (code) return Outcome::fail(*code);
      pos += run * kSectorSize;
      continue;
    }
    const uint32_t n = uint32_t(std::min<uint64_t>(kSectorSize - in_sector, end - pos));
    // Part of a sector: also read when writing, so that the bytes around the piece survive.
    if (auto code = device_.read(at, 1, sector)) return Outcome::fail(*code);
    if (writing) {
      std::memcpy(sector + in_sector, buffer, n);
      if (auto code = device_.write(at, 1, sector)) return Outcome::fail(*code);
    } else {
      std::memcpy(buffer, sector + in_sector, n);
    }
    pos += n;
  }
  return {};
}

Outcome Fat12::zero(const std::vector<uint16_t>& chain, uint32_t from, uint32_t to) {
  // One buffer of at most 32 KB serves all rounds, so a large gap does not need memory of its own
  // size.
  std::vector<uint8_t> zeros(std::min<uint32_t>(to - from, 32 * 1024), 0);
  for (uint32_t pos = from; pos < to;) {
    const uint32_t n = std::min<uint32_t>(to - pos, uint32_t(zeros.size()));
    if (Outcome o = transfer(chain, pos, n, zeros.data(), true); o.failed()) return o;
    pos += n;
  }
  return {};
}

// ----------------------------------------------------------- directories ---

Outcome Fat12::load(FatDir dir, Directory& out) {
  out = Directory{};
  out.id = dir;
  if (dir == kFatRoot) {
    for (uint32_t s = root_start_; s < data_start_; ++s) out.sectors.push_back(s);
  } else {
    if (Outcome o = chain(dir, out.clusters); o.failed()) return o;
    for (uint16_t c : out.clusters) {
      for (uint32_t s = 0; s < sectors_per_cluster_; ++s) out.sectors.push_back(sector_of(c) + s);
    }
  }
  out.bytes.resize(out.sectors.size() * kSectorSize);
  for (std::size_t i = 0; i < out.sectors.size();) {
    std::size_t run = 1;
    while (i + run < out.sectors.size() && out.sectors[i + run] == out.sectors[i] + run) ++run;
    if (auto code = device_.read(out.sectors[i], uint32_t(run), out.bytes.data() + i * kSectorSize)) {
      return Outcome::fail(*code);
    }
    i += run;
  }
  // The root may end inside its last sector; the cut keeps size() at the real number of entries.
  if (dir == kFatRoot) out.bytes.resize(std::size_t(root_entries_) * kEntrySize);
  return {};
}

// Writes just the sector that holds entry `index`; changes to entries in other sectors need a call
// of their own.
Outcome Fat12::store(Directory& dir, uint32_t index) {
  const uint32_t s = index / kEntriesPerSector;
  std::vector<uint8_t> sector(kSectorSize, 0);  // the root's last sector may hold fewer entries
  const std::size_t from = std::size_t(s) * kSectorSize;
  std::copy(dir.bytes.begin() + from, dir.bytes.begin() + std::min(from + kSectorSize, dir.bytes.size()),
            sector.begin());
  // With 20 root entries and 512-byte sectors, `bytes` has 640 bytes: the second sector takes 128
  // from memory and the other 384 from the medium.
  if (from + kSectorSize > dir.bytes.size()) {  // keep what lies past the root's entries
    uint8_t old[kSectorSize];
    if (auto code = device_.read(dir.sectors[s], 1, old)) return Outcome::fail(*code);
    std::copy(old + (dir.bytes.size() - from), old + kSectorSize, sector.begin() + (dir.bytes.size() - from));
  }
  return device_result(device_.write(dir.sectors[s], 1, sector.data()));
}

// A free entry of a directory; a full subdirectory grows by a zeroed
// cluster, a full root cannot (5, as DOS answers).
Outcome Fat12::free_slot(Directory& dir, uint32_t& index) {
  for (index = 0; index < dir.size(); ++index) {
    if (is_free(dir.raw(index))) return {};
  }
  if (dir.id == kFatRoot || free_clusters() == 0) return {kErrAccessDenied};
  // After the loop `index` equals the old size, which is the first entry of the cluster added
  // here, so it is already the right answer.
  grow(dir.clusters, 1);
  const uint16_t added = dir.clusters.back();
  std::vector<uint8_t> zeros(cluster_bytes(), 0);
  // Zeroed on the medium before the table links it in; otherwise old data in that cluster could be
  // read as directory entries.
  if (auto code = device_.write(sector_of(added), sectors_per_cluster_, zeros.data())) return Outcome::fail(*code);
  if (Outcome o = flush_table(); o.failed()) return o;
  for (uint32_t s = 0; s < sectors_per_cluster_; ++s) dir.sectors.push_back(sector_of(added) + s);
  dir.bytes.resize(dir.bytes.size() + cluster_bytes(), 0);
  return {};
}

Outcome Fat12::list(FatDir dir, std::vector<FatEntry>& out) {
  out.clear();
  Directory d;
  if (Outcome o = load(dir, d); o.failed()) return o;
  for (uint32_t i = 0; i < d.size(); ++i) {
    const uint8_t* raw = d.raw(i);
    if (raw[0] == 0) break;  // nothing is used past the end mark
    if (raw[0] == kDeleted || is_long_name(raw)) continue;
    auto name = shown_name(raw);
    if (!name) continue;
    FatEntry e = decode(raw, std::move(*name));
    e.dir = dir;
    e.index = i;
    e.slot = d.slot(i);
    out.push_back(std::move(e));
  }
  return {};
}

Outcome Fat12::lookup(const std::vector<std::string>& parts, FatDir& dir, std::optional<FatEntry>& entry) {
  dir = kFatRoot;
  entry.reset();
  std::vector<FatEntry> entries;
  // Each part is looked up in the directory the previous one led to. Labels and the dot entries
  // are passed over, so a path cannot step through "..". The match is exact, so parts must come in
  // the form list() gives names.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (Outcome o = list(dir, entries); o.failed()) return o;
    auto it = std::find_if(entries.begin(), entries.end(), [&](const FatEntry& e) {
      return e.name == parts[i] && !(e.attributes & kAttrVolume) && e.name != "." && e.name != "..";
    });
    if (i + 1 == parts.size()) {
      if (it != entries.end()) entry = *it;
      return {};
    }
    if (it == entries.end() || !(it->attributes & kAttrDirectory)) return {kErrPathNotFound};
    // Without this check a damaged directory entry with cluster 0 would lead back to the root, as
    // kFatRoot is 0.
    if (!in_range(it->cluster)) return damaged();
    dir = it->cluster;
  }
  return {};
}

Outcome Fat12::entry_at(const FatSlot& slot, FatEntry& out) {
  uint8_t sector[kSectorSize];
  if (auto code = device_.read(slot.sector, 1, sector)) return Outcome::fail(*code);
  const uint8_t* raw = sector + slot.offset;
  auto name = is_free(raw) || is_long_name(raw) ? std::nullopt : shown_name(raw);
  if (!name) return {kErrInvalidHandle};
  // A slot does not tell the directory or the index, so both stay at their defaults. release() and
  // rename() need an entry from list(), lookup() or create() instead.
  out = decode(raw, std::move(*name));
  out.slot = slot;
  return {};
}

// --------------------------------------------------------------- changes ---

Outcome Fat12::read(const FatSlot& file, uint32_t position, uint8_t* out, uint32_t count, uint32_t& done) {
  done = 0;
  // The entry is read afresh on each call, so size and first cluster are those on the medium now.
  // Reading at or past the end succeeds with `done` 0.
  FatEntry e;
  if (Outcome o = entry_at(file, e); o.failed()) return o;
  if (e.attributes & (kAttrDirectory | kAttrVolume)) return {kErrAccessDenied};
  std::vector<uint16_t> clusters;
  if (Outcome o = file_chain(e, clusters); o.failed()) return o;
  if (position >= e.size) return {};
  const uint32_t n = std::min(count, e.size - position);
  if (Outcome o = transfer(clusters, position, n, out, false); o.failed()) return o;
  done = n;
  return {};
}

Outcome Fat12::write(const FatSlot& file, uint32_t position, const uint8_t* in, uint32_t count, uint32_t& done,
                     FatStamp stamp) {
  done = 0;
  FatEntry e;
  if (Outcome o = entry_at(file, e); o.failed()) return o;
  if (e.attributes & (kAttrDirectory | kAttrVolume)) return {kErrAccessDenied};
  std::vector<uint16_t> clusters;
  if (Outcome o = file_chain(e, clusters); o.failed()) return o;

  const uint64_t cb = cluster_bytes();
  // Added in 64 bits, since position and count together can exceed 32.
  uint64_t end = uint64_t(position) + count;
  const std::size_t had = clusters.size();
  if ((end + cb - 1) / cb > had) {  // more clusters wanted: as many as there are
    // The furthest byte that the file's own and the free clusters can hold. With 1024-byte
    // clusters, one owned and one free, 3000 bytes at position 1000 would end at 4000; `reach` is
    // 2048, so one cluster is added and 1048 bytes are written.
    const uint64_t reach = std::min<uint64_t>(end, (clusters.size() + uint64_t(free_clusters())) * cb);
    // Extending with count 0 is all or nothing, while a real write may be shortened as long as at
    // least one byte fits.
    if (reach < end && (count == 0 || reach <= position)) return {};  // nothing fits
    end = reach;
    grow(clusters, uint32_t((end + cb - 1) / cb - clusters.size()));
  }
  const uint32_t written = uint32_t(end - position);
  // The gap is cleared from the old end of the file, not from the first new cluster: the rest of
  // the old last cluster may still hold earlier data.
  Outcome moved = position > e.size ? zero(clusters, e.size, position) : Outcome{};
  if (!moved.failed()) moved = transfer(clusters, position, written, const_cast<uint8_t*>(in), true);
  if (moved.failed()) {  // the clusters taken go back; the table on the medium never had them
    if (clusters.size() > had) {
      free_chain({clusters.begin() + std::ptrdiff_t(had), clusters.end()});
      // grow() had linked the old last cluster to the first new one, so it has to become the end
      // again.
      if (had) set(clusters[had - 1], kEndOfChain);
    }
    dirty_.assign(dirty_.size(), false);
    return moved;
  }

  // A write inside the file leaves its size alone: 50 bytes at 100 in a 400-byte file keep it at
  // 400. With count 0 the size becomes exactly `position`.
  const uint32_t size = count == 0 ? position : std::max<uint32_t>(e.size, uint32_t(end));
  std::vector<uint16_t> cut;
  if (count == 0) {  // the chain ends with the file
    // Rounded up: with 1024-byte clusters 1025 bytes keep 2. Size 0 keeps none, and the entry then
    // gets first cluster 0.
    const std::size_t keep = (size + cb - 1) / cb;
    cut.assign(clusters.begin() + std::ptrdiff_t(keep), clusters.end());
    clusters.resize(keep);
    free_chain(cut);
    if (!clusters.empty()) set(clusters.back(), kEndOfChain);
  }
  auto update = [&](uint8_t* raw) {
    raw[11] |= kAttrArchive;
    put_stamp(raw, stamp);
    put16(raw + 26, clusters.empty() ? 0 : clusters.front());
    put32(raw + 28, size);
  };
  // The entry never points at a free cluster: it goes after clusters taken,
  // before clusters given back.
  if (cut.empty()) {
    if (Outcome o = flush_table(); o.failed()) return o;
    if (Outcome o = rewrite_entry(device_, file, update); o.failed()) return o;
  } else {
    if (Outcome o = rewrite_entry(device_, file, update); o.failed()) return o;
    if (Outcome o = flush_table(); o.failed()) return o;
  }
  // Reported only once table and entry are both written; a failure before this leaves `done` at 0.
  done = written;
  return {};
}

// Does not look for an entry of the same name, so the caller has to do that first. The new file
// owns no cluster until its first write, and so the table needs no flush here.
Outcome Fat12::create(FatDir dir, std::string_view name, uint8_t attributes, FatStamp stamp, FatEntry& out) {
  Directory d;
  if (Outcome o = load(dir, d); o.failed()) return o;
  uint32_t index = 0;
  if (Outcome o = free_slot(d, index); o.failed()) return o;
  new_entry(d.raw(index), name, attributes, 0, stamp);
  if (Outcome o = store(d, index); o.failed()) return o;
  out = decode(d.raw(index), std::string(name));
  out.dir = dir;
  out.index = index;
  out.slot = d.slot(index);
  return {};
}

// Frees the chain named by `file`, not one read again from the medium, so the entry must be
// current. The emptied entry is written before the clusters are given back.
Outcome Fat12::truncate(const FatEntry& file, uint8_t attributes, FatStamp stamp) {
  std::vector<uint16_t> clusters;
  if (Outcome o = file_chain(file, clusters); o.failed()) return o;
  Outcome o = rewrite_entry(device_, file.slot, [&](uint8_t* raw) {
    raw[11] = attributes;
    put_stamp(raw, stamp);
    put16(raw + 26, 0);
    put32(raw + 28, 0);
  });
  if (o.failed()) return o;
  free_chain(clusters);
  return flush_table();
}

// Marks the long-name entries in front of an entry deleted: those whose
// checksum is that of the short name `sum`.
Outcome Fat12::drop_long_name(Directory& d, uint32_t index, uint8_t sum) {
  // Walks backwards, because long-name entries lie directly before their short entry, and stops at
  // the first that does not belong. For index 0 the loop ends at once.
  for (uint32_t i = index; i-- > 0;) {
    uint8_t* raw = d.raw(i);
    if (!is_long_name(raw) || raw[0] == kDeleted || raw[13] != sum) break;
    raw[0] = kDeleted;
    if (Outcome o = store(d, i); o.failed()) return o;
  }
  return {};
}

// Marks an entry deleted, with its long name.
Outcome Fat12::release(const FatEntry& entry) {
  Directory d;
  if (Outcome o = load(entry.dir, d); o.failed()) return o;
  // Index and slot must name the same place; a mismatch stops the call before anything is marked.
  if (entry.index >= d.size() || !(d.slot(entry.index) == entry.slot)) return damaged();
  const uint8_t sum = short_name_checksum(d.raw(entry.index));
  d.raw(entry.index)[0] = kDeleted;
  // The short entry goes first. If the call ends here, the long-name entries left behind are
  // skipped by list().
  if (Outcome o = store(d, entry.index); o.failed()) return o;
  return drop_long_name(d, entry.index, sum);
}

Outcome Fat12::remove(const FatEntry& entry) {
  if (entry.attributes & (kAttrDirectory | kAttrVolume)) return {kErrAccessDenied};
  std::vector<uint16_t> clusters;
  // The chain is read before the entry goes, so a damaged one stops the removal with nothing
  // changed. The clusters are freed last, when no entry leads to them.
  if (Outcome o = file_chain(entry, clusters); o.failed()) return o;
  if (Outcome o = release(entry); o.failed()) return o;
  free_chain(clusters);
  return flush_table();
}

Outcome Fat12::rename(const FatEntry& entry, FatDir to_dir, std::string_view to_name) {
  // A directory's ".." entry holds its parent's cluster, which a move would have to rewrite.
  if (to_dir != entry.dir && (entry.attributes & kAttrDirectory)) return {kErrAccessDenied};
  Directory source;
  if (Outcome o = load(entry.dir, source); o.failed()) return o;
  if (entry.index >= source.size() || !(source.slot(entry.index) == entry.slot)) return damaged();
  if (to_dir == entry.dir) {  // in place, so that a full directory can rename too
    const uint8_t sum = short_name_checksum(source.raw(entry.index));
    put_name(source.raw(entry.index), to_name);
    if (Outcome o = store(source, entry.index); o.failed()) return o;
    // The old long name is matched by the checksum taken before the new name went in.
    return drop_long_name(source, entry.index, sum);
  }
  Directory target;
  if (Outcome o = load(to_dir, target); o.failed()) return o;
  uint32_t index = 0;
  if (Outcome o = free_slot(target, index); o.failed()) return o;
  // All 32 bytes are copied, so cluster, size, attributes and stamps move along and the table
  // stays as it is. The new entry is stored before the old one is released: a failure between
  // leaves two entries for one chain, not none.
  std::memcpy(target.raw(index), source.raw(entry.index), kEntrySize);
  put_name(target.raw(index), to_name);
  if (Outcome o = store(target, index); o.failed()) return o;
  return release(entry);
}

Outcome Fat12::replace(const FatEntry& from, const FatEntry& to) {
  // For one and the same entry the steps below would free the file's own clusters.
  if (from.slot == to.slot) return {};
  if ((from.attributes | to.attributes) & (kAttrDirectory | kAttrVolume)) return {kErrAccessDenied};
  std::vector<uint16_t> old_clusters;
  if (Outcome o = file_chain(to, old_clusters); o.failed()) return o;
  uint8_t raw[kEntrySize];
  {
    Directory source;
    if (Outcome o = load(from.dir, source); o.failed()) return o;
    std::memcpy(raw, source.raw(from.index), kEntrySize);
  }
  // Bytes 11 to 31, everything after the name: `to` keeps its short name, so a long name in front
  // of it still matches its checksum. Its old clusters are freed only after both entries are
  // settled.
  Outcome o = rewrite_entry(device_, to.slot, [&](uint8_t* target) { std::memcpy(target + 11, raw + 11, 21); });
  if (o.failed()) return o;
  if (Outcome r = release(from); r.failed()) return r;
  free_chain(old_clusters);
  return flush_table();
}

Outcome Fat12::make_directory(FatDir dir, std::string_view name, FatStamp stamp) {
  std::vector<uint16_t> own;
  grow(own, 1);
  if (own.empty()) return {kErrAccessDenied};
  std::vector<uint8_t> first(cluster_bytes(), 0);
  new_entry(first.data(), ".", kAttrDirectory, own.front(), stamp);
  // For a directory in the root `dir` is 0, the value ".." carries there. The zeros behind these
  // two entries serve as the end mark.
  new_entry(first.data() + kEntrySize, "..", kAttrDirectory, dir, stamp);
  if (auto code = device_.write(sector_of(own.front()), sectors_per_cluster_, first.data())) {
    return Outcome::fail(*code);
  }
  Directory parent;
  if (Outcome o = load(dir, parent); o.failed()) {
    free_chain(own);
    return o;
  }
  uint32_t index = 0;
  if (Outcome o = free_slot(parent, index); o.failed()) {
    free_chain(own);
    return o;
  }
  // The cluster is marked taken on the medium before the parent's entry points to it.
  if (Outcome o = flush_table(); o.failed()) return o;
  new_entry(parent.raw(index), name, kAttrDirectory, own.front(), stamp);
  return store(parent, index);
}

Outcome Fat12::remove_directory(const FatEntry& entry) {
  if (!(entry.attributes & kAttrDirectory)) return {kErrPathNotFound};
  Directory d;
  if (Outcome o = load(entry.cluster, d); o.failed()) return o;
  for (uint32_t i = 0; i < d.size(); ++i) {
    const uint8_t* raw = d.raw(i);
    if (raw[0] == 0) break;
    // Only the first two places may hold dot entries; anything else in use, long-name entries
    // included, makes the directory count as not empty.
    if (raw[0] == kDeleted || (raw[0] == '.' && (raw[11] & kAttrDirectory) && i < 2)) continue;
    return {kErrAccessDenied};
  }
  if (Outcome o = release(entry); o.failed()) return o;
  // load() has already walked the chain, so its list is used again here, after the entry is gone.
  free_chain(d.clusters);
  return flush_table();
}

Outcome Fat12::set_attributes(const FatSlot& slot, uint8_t attributes) {
  constexpr uint8_t kChangeable = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;
  return rewrite_entry(device_, slot, [&](uint8_t* raw) {
    // The directory and volume bits are taken from the medium whatever the caller passes, so a
    // file cannot be turned into a directory or a label.
    raw[11] = uint8_t((raw[11] & ~kChangeable) | (attributes & kChangeable));
  });
}

Outcome Fat12::set_stamp(const FatSlot& slot, FatStamp stamp) {
  return rewrite_entry(device_, slot, [&](uint8_t* raw) { put_stamp(raw, stamp); });
}

}  // namespace velm::platform
