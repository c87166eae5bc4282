#include "media/volume_scan.hpp"

#include <algorithm>
#include <cstring>
#include <set>
#include <span>
#include <utility>

#include "implode/implode.hpp"
#include "kit/kit.hpp"
#include "store/index_strings.hpp"
#include "transfer/pump.hpp"

namespace velm::media {

namespace {

constexpr std::size_t kPiece = std::size_t(1) << 20;  // one read of a volume
// The most looked at whole: a directory record and the longest header.
constexpr std::size_t kLook = kDirectoryRecordSize + kArcHeaderMaxBody + 2;
constexpr int kHighestVolume = 9999;  // VOL_nnnn.VOL holds four digits
constexpr uint8_t kHeaderSignature[] = {'A', 'S', 'T', 'A', 'R', 'T', 'q', 'w'};
constexpr uint8_t kTrailerStart[] = {14, 0, 'E', 'n', 'D', 'f'};

const uint8_t* find(std::span<const uint8_t> in, std::span<const uint8_t> what) {
  return static_cast<const uint8_t*>(memmem(in.data(), in.size(), what.data(), what.size()));
}

// A header at the start of `bytes`, which holds it whole unless the
// volume ends first.
std::optional<ArcHeader> header_at(std::span<const uint8_t> bytes) {
  if (bytes.size() < 10 || std::memcmp(bytes.data() + 2, kHeaderSignature, 8) != 0) return std::nullopt;
  const std::size_t length = bytes[0] | bytes[1] << 8;
  if (length + 2 > bytes.size()) return std::nullopt;
  auto header = decode_arc_header(bytes.first(length + 2));
  if (!header || header->fsize < 0 || !std::strchr("N123", header->ctype) || header->ctype == 0)
    return std::nullopt;
  return header;
}

// Where the data of the entry being read ends: its trailer, or the next
// header (a trailer lost to damage).
enum class Boundary { none, trailer, header };

class Scanner {
 public:
  explicit Scanner(VolumeFeed& feed) : feed_(feed), buffer_(kPiece + kLook) {}

  ScanResult run() {
    if (enter(feed_.first_volume())) walk();
    return std::move(result_);
  }

 private:
  // --- the window over the current volume's data ----------------------------

  uint64_t offset() const { return base_ + at_; }
  std::size_t held() const { return end_ - at_; }

  // At least `want` bytes at the position unless the volume ends first.
  std::span<const uint8_t> look(std::size_t want) {
    if (held() < want && !ended_) refill(want);
    return {buffer_.data() + at_, held()};
  }
  void refill(std::size_t want) {
    if (at_ + want > buffer_.size()) {
      std::memmove(buffer_.data(), buffer_.data() + at_, held());
      base_ += at_;
      end_ -= at_;
      at_ = 0;
    }
    while (!ended_ && held() < want) read_piece();
  }
  void read_piece() {
    const uint32_t got = data_->read(buffer_.data() + end_, uint32_t(buffer_.size() - end_));
    if (got == 0) ended_ = true;
    end_ += got;
    feed_.progress(volume_number(), base_ + end_, volume().size, result_.entries.size());
  }
  void consume(std::size_t count) { at_ += count; }
  void seek(uint64_t to) {
    at_ = end_ = 0;
    ended_ = !data_->seek(to);
    base_ = to;
  }

  ScannedVolume& volume() { return result_.volumes.back(); }
  int volume_number() { return volume().volume; }

  // --- the volumes ------------------------------------------------------------

  bool enter(int number) {
    while (number > 0 && number <= kHighestVolume) {
      tried_.insert(number);
      std::optional<LABELFIL> label;
      VolumeData* data = nullptr;
      const Mounted mounted = feed_.mount(number, label, data);
      if (mounted == Mounted::stopped) {
        result_.stopped = true;
        return false;
      }
      if (mounted == Mounted::volume && data != nullptr) {
        result_.volumes.push_back({uint16_t(number), label, data->size()});
        data_ = data;
        seek(0);
        return true;
      }
      feed_.note(kit::format_text("Volume %d is missing: its entries are left out", number));
      number = untried_after(number);
    }
    return false;
  }
  int untried_after(int number) const {
    for (int next = number + 1; next <= std::min(feed_.last_volume_to_try(), kHighestVolume); ++next)
      if (!tried_.contains(next)) return next;
    return 0;
  }
  // The volume to read after the current one: the one its label names,
  // else the next the feed may hold.
  bool move_on() {
    const ScannedVolume& from = volume();
    const int named = from.label ? from.label->next : 0;
    const int next = named > 0 && !tried_.contains(named) ? named : untried_after(from.volume);
    return enter(next);
  }
  // At the end of a volume inside an entry: true when the next volume
  // continues it, as both labels say.
  bool continue_entry() {
    const ScannedVolume from = volume();
    if (!from.label || from.label->next == 0) return false;
    if (!move_on()) return false;
    const ScannedVolume& to = volume();
    return to.label && to.label->prev == from.volume && from.label->next == to.volume;
  }

  // --- walking the entries ------------------------------------------------------

  void walk() {
    for (;;) {
      const auto bytes = look(kLook);
      if (bytes.empty()) {
        if (!move_on()) return;
      } else if (auto header = header_at(bytes)) {
        take_entry(*header);
      } else if (directory_record_at(bytes)) {
        consume(kDirectoryRecordSize);
      } else if (ended_ && bytes.size() < kLook && cut_header(bytes)) {
        feed_.note(kit::format_text("Volume %d ends in a header cut short at offset %llu", volume_number(),
                                    static_cast<unsigned long long>(offset())));
        consume(bytes.size());
      } else {
        skip_damage();
      }
    }
  }
  // The record of a file's directory lies before its header, which says
  // so, or before a header cut short at the end of the volume.
  bool directory_record_at(std::span<const uint8_t> bytes) const {
    if (bytes.size() < kDirectoryRecordSize || !decode_directory_record(bytes.first(kDirectoryRecordSize)))
      return false;
    const auto rest = bytes.subspan(kDirectoryRecordSize);
    const auto header = header_at(rest);
    return header ? header->directory_record : ended_ && cut_header(rest);
  }
  static bool cut_header(std::span<const uint8_t> bytes) {
    const std::size_t shown = std::min<std::size_t>(bytes.size() > 2 ? bytes.size() - 2 : 0, 8);
    if (bytes.size() < 2 || std::memcmp(bytes.data() + 2, kHeaderSignature, shown) != 0) return false;
    const std::size_t length = bytes[0] | bytes[1] << 8;
    return length + 2 > bytes.size() && length >= kArcHeaderFixed && length <= kArcHeaderMaxBody;
  }

  // Passes over bytes that are no entry, up to the next valid header or
  // the end of the volume, and tells where.
  void skip_damage() {
    const uint64_t from = offset();
    consume(1);
    for (;;) {
      const auto bytes = look(kLook);
      if (bytes.empty()) break;
      const std::size_t limit = ended_ ? bytes.size() : bytes.size() - (kLook - 1);
      const std::size_t at = next_header(bytes, limit);
      consume(at);
      if (at < limit) break;
    }
    feed_.note(kit::format_text("Volume %d: damaged region from offset %llu to %llu skipped", volume_number(),
                                static_cast<unsigned long long>(from),
                                static_cast<unsigned long long>(offset())));
  }
  // The first place before `limit` where a valid header begins; `limit`
  // when there is none.
  static std::size_t next_header(std::span<const uint8_t> bytes, std::size_t limit) {
    std::size_t from = 0;
    while (from < limit && from + 2 < bytes.size()) {
      const uint8_t* hit = find(bytes.subspan(from + 2), kHeaderSignature);
      if (hit == nullptr) return limit;
      const std::size_t at = std::size_t(hit - bytes.data()) - 2;
      if (at >= limit) return limit;
      if (header_at(bytes.subspan(at))) return at;
      from = at + 1;
    }
    return limit;
  }

  struct Entry {
    ArcHeader header;
    uint16_t volume = 0;
    uint64_t offset = 0;
    uint64_t data = 0;  // bytes of data read so far
    transfer::CheckValue check;
    uint64_t expanded = 0;
    Boundary boundary = Boundary::none;
    std::optional<ArcTrailer> trailer;
  };

  void take_entry(const ArcHeader& header) {
    Entry entry{header, uint16_t(volume_number()), offset()};
    consume(header.length() + 2u);
    // An empty file has no data whatever its compression.
    const bool whole = header.ctype == 'N' || header.fsize == 0 ? read_stored(entry) : read_compressed(entry);
    if (!whole) {
      feed_.note(
          kit::format_text("Entry %s at volume %d offset %llu is damaged and left out; the scan goes on "
                           "at volume %d offset %llu",
                           store::fixed_text(header.filename).c_str(), int(entry.volume),
                           static_cast<unsigned long long>(entry.offset), volume_number(),
                           static_cast<unsigned long long>(offset())));
      return;
    }
    if (entry.offset > uint64_t(INT32_MAX)) return;  // no index record can say where it lies
    result_.entries.push_back(
        {header, entry.volume, int32_t(entry.offset), uint16_t(volume_number()), *entry.trailer});
    feed_.progress(volume_number(), offset(), volume().size, result_.entries.size());
  }

  // A stored entry's data is exactly its file's size. Should the trailer
  // not be there, the walk goes on from the start of the data, where a
  // header may lie that the size ran past (an entry whose writing failed);
  // when the data began on an earlier volume, from where it stands.
  bool read_stored(Entry& entry) {
    const uint64_t data_start = offset();
    const int data_volume = volume_number();
    uint64_t left = uint64_t(entry.header.fsize);
    while (left > 0) {
      const auto bytes = look(kLook);
      if (bytes.empty()) {
        if (!continue_entry()) return false;
        continue;
      }
      const std::size_t count = std::size_t(std::min<uint64_t>(left, bytes.size()));
      entry.check.feed(bytes.first(count));
      consume(count);
      left -= count;
    }
    entry.check.finish();
    if (read_trailer(entry) && entry.trailer->csize == entry.header.fsize &&
        entry.trailer->checksum == entry.check.value)
      return true;
    if (volume_number() == data_volume) seek(data_start);
    return false;
  }

  // The trailer right at the position, or at the start of the next volume
  // when this one ends here.
  bool read_trailer(Entry& entry) {
    auto bytes = look(kArcTrailerSize);
    if (bytes.empty() && continue_entry()) bytes = look(kArcTrailerSize);
    if (bytes.size() < kArcTrailerSize) return false;
    entry.trailer = decode_arc_trailer(bytes.first(kArcTrailerSize));
    if (!entry.trailer) return false;
    consume(kArcTrailerSize);
    return true;
  }

  // A compressed entry's size is known only from its trailer: the data is
  // expanded as it is read, up to the first trailer that counts it.
  bool read_compressed(Entry& entry) {
    current_ = &entry;
    implode::Callbacks io{&Scanner::give_data, &Scanner::take_expanded, this};
    if (work_.empty()) work_.resize(implode::kPumpWorkSize);
    const int result = implode::explode(io, work_);
    char scratch[4096];
    uint16_t size = sizeof scratch;
    while (entry.boundary == Boundary::none && !lost_ && give(scratch, size) > 0) size = sizeof scratch;
    current_ = nullptr;
    const bool lost = std::exchange(lost_, false);
    if (lost || entry.boundary != Boundary::trailer) return false;
    consume(kArcTrailerSize);
    entry.check.finish();
    return result == implode::kOk && entry.expanded == uint64_t(entry.header.fsize) &&
           uint64_t(entry.trailer->csize) == entry.data && entry.trailer->checksum == entry.check.value;
  }

  static unsigned give_data(char* buffer, uint16_t* size, void* context) {
    return static_cast<Scanner*>(context)->give(buffer, *size);
  }
  static unsigned take_expanded(char* buffer, uint16_t* size, void* context) {
    Entry& entry = *static_cast<Scanner*>(context)->current_;
    entry.check.feed({reinterpret_cast<const uint8_t*>(buffer), *size});
    entry.expanded += *size;
    return *size;
  }

  unsigned give(char* buffer, uint16_t size) {
    Entry& entry = *current_;
    if (entry.boundary != Boundary::none || lost_) return 0;
    for (;;) {
      const auto bytes = look(kLook + size);
      if (bytes.empty()) {
        if (!continue_entry()) {
          lost_ = true;
          return 0;
        }
        continue;
      }
      const std::size_t limit =
          std::min<std::size_t>(size, ended_ ? bytes.size() : bytes.size() - (kLook - 1));
      const std::size_t count = boundary_in(entry, bytes, limit);
      if (entry.data + count > uint64_t(INT32_MAX)) {
        lost_ = true;
        return 0;
      }
      std::memcpy(buffer, bytes.data(), count);
      consume(count);
      entry.data += count;
      return unsigned(count);
    }
  }

  // The bytes before the first trailer that counts the data, or the first
  // valid header, within `limit`; the limit when neither comes.
  std::size_t boundary_in(Entry& entry, std::span<const uint8_t> bytes, std::size_t limit) {
    std::size_t trailer_at = limit;
    for (std::size_t from = 0; from < limit;) {
      const uint8_t* hit =
          find(bytes.subspan(from, std::min(bytes.size() - from, limit - from + 5)), kTrailerStart);
      if (hit == nullptr) break;
      const std::size_t at = std::size_t(hit - bytes.data());
      if (at + kArcTrailerSize <= bytes.size()) {
        auto trailer = decode_arc_trailer(bytes.subspan(at, kArcTrailerSize));
        if (trailer && trailer->csize >= 0 && uint64_t(trailer->csize) == entry.data + at) {
          entry.trailer = trailer;
          trailer_at = at;
          break;
        }
      }
      from = at + 1;
    }
    const std::size_t header_from = next_header(bytes, trailer_at);
    if (header_from < trailer_at) {
      entry.boundary = Boundary::header;
      entry.trailer.reset();
      return header_from;
    }
    if (trailer_at < limit) entry.boundary = Boundary::trailer;
    return trailer_at;
  }

  VolumeFeed& feed_;
  ScanResult result_;
  std::set<int> tried_;
  std::vector<uint8_t> buffer_;
  std::size_t at_ = 0, end_ = 0;  // buffer_[at_, end_) is read and not yet used
  uint64_t base_ = 0;             // the volume offset of buffer_[0]
  bool ended_ = true;
  VolumeData* data_ = nullptr;
  std::vector<char> work_;
  Entry* current_ = nullptr;  // the compressed entry being expanded
  bool lost_ = false;         // its data ran out of the volume set
};

}  // namespace

ScanResult scan_volume_set(VolumeFeed& feed) { return Scanner(feed).run(); }

bool is_index_save_entry(const ArcHeader& header) {
  if (header.groupid != 99 || header.description != "(Index Save File)") return false;
  const std::string name = store::fixed_text(header.filename);
  if (name.size() != 12) return false;
  const std::string ending = name.substr(3);
  return ending == "MORIX.DAT" || ending == "VOLIX.DAT" || ending == "GRPIX.DAT" || ending == "FILIX.DAT";
}

}  // namespace velm::media
