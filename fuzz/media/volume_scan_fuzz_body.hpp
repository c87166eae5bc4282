#pragma once
// What must hold for any ARCHIVE.DAT the scan of a volume set meets: it
// ends, and every entry it reports lies inside the volumes, its header
// whole on one volume, its data and trailer inside the set, one entry
// after the other. The bytes are read as one volume, and again cut in two
// chained volumes, so that data running on to a next volume is walked too.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "media/volume_scan.hpp"

namespace velm::media::fuzzing {

class MemoryVolume : public VolumeData {
 public:
  explicit MemoryVolume(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  uint32_t read(uint8_t* into, uint32_t count) override {
    const std::size_t n = std::min<std::size_t>(count, bytes_.size() - at_);
    std::copy_n(bytes_.data() + at_, n, into);
    at_ += n;
    return uint32_t(n);
  }
  bool seek(uint64_t offset) override {
    if (offset > bytes_.size()) return false;
    at_ = std::size_t(offset);
    return true;
  }
  uint64_t size() override { return bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// Volumes 1 to n in memory, each labelled and chained to the next.
class MemoryFeed : public VolumeFeed {
 public:
  explicit MemoryFeed(std::vector<std::span<const std::uint8_t>> volumes) {
    for (auto bytes : volumes) volumes_.emplace_back(bytes);
  }
  Mounted mount(int volume, std::optional<LABELFIL>& label, VolumeData*& data) override {
    if (volume < 1 || volume > int(volumes_.size())) return Mounted::missing;
    label = fresh_label(uint16_t(volume), uint16_t(volume - 1), 0);
    label->next = volume < int(volumes_.size()) ? uint16_t(volume + 1) : 0;
    MemoryVolume& mounted = volumes_[std::size_t(volume - 1)];
    mounted.seek(0);
    data = &mounted;
    return Mounted::volume;
  }
  int last_volume_to_try() override { return int(volumes_.size()); }
  void note(const std::string&) override {}

  uint64_t start_of(int volume) {
    uint64_t start = 0;
    for (int v = 1; v < volume; ++v) start += volumes_[std::size_t(v - 1)].size();
    return start;
  }
  uint64_t size_of(int volume) { return volumes_[std::size_t(volume - 1)].size(); }
  int count() const { return int(volumes_.size()); }

 private:
  std::vector<MemoryVolume> volumes_;
};

inline bool entries_in_bounds(MemoryFeed& feed, const ScanResult& scan) {
  const uint64_t total = feed.start_of(feed.count() + 1);
  uint64_t previous_end = 0;
  for (const ScannedEntry& entry : scan.entries) {
    if (entry.volume < 1 || entry.volume > feed.count() || entry.offset < 0) return false;
    if (entry.last_volume < entry.volume || entry.last_volume > feed.count() || entry.trailer.csize < 0)
      return false;
    const uint64_t header = entry.header.length() + 2u;
    if (uint64_t(entry.offset) + header > feed.size_of(entry.volume)) return false;
    const uint64_t begin = feed.start_of(entry.volume) + uint64_t(entry.offset);
    const uint64_t end = begin + header + uint64_t(entry.trailer.csize) + kArcTrailerSize;
    if (begin < previous_end || end > total) return false;
    // The trailer lies whole on the volume that is said to hold it.
    if (end - kArcTrailerSize < feed.start_of(entry.last_volume) ||
        end > feed.start_of(entry.last_volume + 1))
      return false;
    previous_end = end;
  }
  return true;
}

inline bool check_volume_scan(std::span<const std::uint8_t> bytes) {
  MemoryFeed whole({bytes});
  if (!entries_in_bounds(whole, scan_volume_set(whole))) return false;
  const std::size_t half = bytes.size() / 2;
  MemoryFeed split({bytes.first(half), bytes.subspan(half)});
  return entries_in_bounds(split, scan_volume_set(split));
}

}  // namespace velm::media::fuzzing
