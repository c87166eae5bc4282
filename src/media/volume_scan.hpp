#pragma once
// The scan of an archive set from its volumes alone, for the day the
// indexes that map them are lost or damaged: the label of each volume, and
// every entry of its ARCHIVE.DAT read record by record, an entry's data
// followed across volumes as the labels chain them. Labels and records are
// outside input: an entry counts only when its header, its data (expanded
// and compared with its check value) and its trailer hold together, and a
// damaged region is passed over to the next header that does. Nothing is
// ever written to a volume.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media/arc_records.hpp"
#include "media/label.hpp"

namespace velm::media {

// One entry found whole on the volumes.
struct ScannedEntry {
  ArcHeader header;
  uint16_t volume = 0;       // holds the header
  int32_t offset = 0;        // where the header begins in that volume's ARCHIVE.DAT
  uint16_t last_volume = 0;  // holds the trailer
  ArcTrailer trailer;
};

struct ScannedVolume {
  uint16_t volume = 0;
  std::optional<LABELFIL> label;  // none on a one-disk archive
  uint64_t size = 0;              // bytes of its ARCHIVE.DAT
};

struct ScanResult {
  std::vector<ScannedVolume> volumes;  // in the order read
  std::vector<ScannedEntry> entries;   // in the order found
  bool stopped = false;                // the user ended the scan at a mount
};

// One volume's ARCHIVE.DAT, read from its start.
class VolumeData {
 public:
  virtual ~VolumeData() = default;
  // Up to `count` bytes at the current position: how many were read, 0 at
  // the end (a read error ends the data there).
  virtual uint32_t read(uint8_t* into, uint32_t count) = 0;
  virtual bool seek(uint64_t offset) = 0;
  virtual uint64_t size() = 0;
};

enum class Mounted { volume, missing, stopped };

// Whoever brings the volumes: a drive, with or without a question, or a
// test's memory.
class VolumeFeed {
 public:
  virtual ~VolumeFeed() = default;
  // Brings volume n: with Mounted::volume, its label (none where volumes
  // carry none) and its data, which stay valid until the next call.
  virtual Mounted mount(int volume, std::optional<LABELFIL>& label, VolumeData*& data) = 0;
  virtual int first_volume() { return 1; }
  // The highest volume worth asking for when no label names a further one
  // (a shelf's last medium); 0 when only the labels tell.
  virtual int last_volume_to_try() = 0;
  // A line to tell: a region skipped, a volume missing, an entry lost.
  virtual void note(const std::string& line) = 0;
  // After each piece of a volume read and each entry found.
  virtual void progress(int /*volume*/, uint64_t /*done*/, uint64_t /*size*/, std::size_t /*entries*/) {}
};

[[nodiscard]] ScanResult scan_volume_set(VolumeFeed& feed);

// Whether an entry is one of the four parts of an index save (it gets no
// file index record).
[[nodiscard]] bool is_index_save_entry(const ArcHeader& header);

}  // namespace velm::media
