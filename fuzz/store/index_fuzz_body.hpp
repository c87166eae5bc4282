// The checks one fuzz input goes through, shared by the libFuzzer targets and
// the deterministic run in the test suite. The input is the whole contents
// of an index file; the routines read it, rewrite records in place, mark
// them deleted and add one. A broken file must end the program with exit
// code 8 after a message, never overrun a buffer (left to the sanitizers),
// and never change bytes it was not asked to change. The walk that judges a
// whole file must agree with the readers, and mending a cut file must leave
// exactly its whole records.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "frame/program.hpp"
#include "kit/headless.hpp"
#include "kit/kit.hpp"
#include "platform/dos.hpp"
#include "platform/program_end.hpp"
#include "store/file_index.hpp"
#include "store/group_index.hpp"
#include "store/index_check.hpp"
#include "store/index_io.hpp"
#include "store/volume_index.hpp"

namespace velm::store::fuzzing {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A program whose data drive V: is a scratch host directory, reused from
// one input to the next.
class IndexRig {
 public:
  IndexRig() : root_(make_root()), dos_(drives(root_)), kit_(keys_), program_(dos_, kit_) {
    program_.files.directory = "V:\\";
  }
  ~IndexRig() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  IndexRig(const IndexRig&) = delete;
  IndexRig& operator=(const IndexRig&) = delete;

  Program& program() { return program_; }

  // Gives the index behind `handle` these contents and starts a fresh run.
  // The file is rewritten through its open handle: a write of 0 bytes cuts
  // it at the position, as DOS does.
  void load(int& handle, const char* name, std::span<const uint8_t> contents) {
    if (handle == kClosed) {
      platform::Handle h = 0;
      (void)dos_.create(std::string("V:\\") + name, 0, h);  // a failure shows as the routines' own
      handle = h;
    }
    const auto h = static_cast<platform::Handle>(handle);
    uint32_t done = 0;
    // An input the routines left unwritable is met by the next as it stands.
    (void)dos_.seek(h, 0, platform::Whence::set, done);
    (void)dos_.write(h, contents.data(), static_cast<uint32_t>(contents.size()), done);
    (void)dos_.write(h, contents.data(), 0, done);
    program_.indexes = {};
    while (keys_.keys_left() < 8) keys_.type({13});  // answers for message pop-ups
  }

  Bytes contents(const char* name) const {
    std::ifstream in(root_ / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  // Runs one step; false when it ended the program other than after a
  // message with exit code 8.
  bool step(const std::function<void()>& body, bool& ended) {
    ended = false;
    program_.indexes.messages.clear();
    try {
      body();
    } catch (const ProgramEnd& end) {
      ended = true;
      return end.exit_code == 8 && !program_.indexes.messages.empty();
    }
    return true;
  }

 private:
  static fs::path make_root() {
    std::string pattern = (fs::temp_directory_path() / "velm-index-fuzz-XXXXXX").string();
    return mkdtemp(pattern.data());
  }
  static platform::DriveTable drives(const fs::path& root) {
    platform::DriveTable table;
    table.set('V', {platform::DriveKind::fixed, root});
    table.initial_drive = 'V' - 'A';
    return table;
  }

  fs::path root_;
  platform::Dos dos_;
  kit::HeadlessBackend keys_;
  kit::Kit kit_;
  Program program_;
};

// Reading never goes beyond this many records, so that a long input stays
// quick.
inline constexpr int kMostRecords = 2000;

// `after` differs from `before` at most in byte `at`, which then holds `value`.
inline bool same_except(const Bytes& before, const Bytes& after, std::size_t at, uint8_t value) {
  if (before.size() != after.size()) return false;
  for (std::size_t i = 0; i < before.size(); ++i)
    if (before[i] != after[i] && !(i == at && after[i] == value)) return false;
  return true;
}

// Reads every record from the start with the reader `read` (RFR, RVR or
// RGR) until it answers -1; answers how many it read.
template <class Read>
std::size_t read_every_record(Program& p, int handle, Read read) {
  std::size_t count = 0;
  uint32_t at = 0;
  (void)p.dos.seek(static_cast<platform::Handle>(handle), 0, platform::Whence::set, at);
  while (count <= kMostRecords && read() == 0) ++count;
  return count;
}

// The walk finds a file whole exactly when the reader reads it to its end,
// with as many records; a cut file mended is its whole records and nothing
// more.
template <class Read>
bool check_walk(IndexRig& rig, int& handle, const char* name, const IndexShape& shape,
                std::span<const uint8_t> data, Read read) {
  Program& p = rig.program();
  p.frame.no_log_switch = true;  // no log is open here
  rig.load(handle, name, data);
  const IndexWalk walk = walk_index(p.dos, static_cast<platform::Handle>(handle), shape);
  if (walk.end == IndexEnd::unreadable || walk.whole_size > data.size()) return false;
  if (walk.records >= kMostRecords) return true;
  bool ended = false;
  std::size_t read_count = 0;
  if (!rig.step([&] { read_count = read_every_record(p, handle, read); }, ended)) return false;
  if (ended == (walk.end == IndexEnd::whole)) return false;
  if (!ended && read_count != walk.records) return false;
  if (walk.end != IndexEnd::cut) return true;

  rig.load(handle, name, data);
  int mended = 8;
  const std::string path = std::string("V:\\") + name;
  if (!rig.step([&] { mended = mend_cut_index(p, static_cast<platform::Handle>(handle), shape, path); },
                ended) ||
      ended || mended != 0)
    return false;
  return rig.contents(name) == Bytes(data.begin(), data.begin() + walk.whole_size);
}

inline bool check_file_index(IndexRig& rig, std::span<const uint8_t> data) {
  const char* name = "VLXFILIX.DAT";
  Program& p = rig.program();
  const Bytes original(data.begin(), data.end());
  bool ended = false;
  FileIndexBuffer buffer{};
  if (!check_walk(rig, p.files.file_index, name, kFileIndexShape, data, [&] { return RFR(p, buffer); }))
    return false;

  // Read everything; remember where each record lies.
  rig.load(p.files.file_index, name, data);
  std::vector<std::pair<int32_t, int32_t>> spans;  // start, end
  std::vector<FILEINDX> records;
  bool ok = rig.step([&] {
    FILEINDX record;
    for (int32_t n = 0; spans.size() < kMostRecords && IOMF(p, 'G', n, record) == 0;) {
      spans.emplace_back(p.indexes.iomf.lastrpos, p.indexes.iomf.upos);
      records.push_back(record);
    }
  }, ended);
  if (!ok || rig.contents(name) != original) return false;
  for (const auto& record : records)
    if (decode_file_index(encode(record).data()) != record) return false;

  // Rewrite every record with itself, in ascending order: a record that
  // reads back as it is stored leaves the file unchanged.
  rig.load(p.files.file_index, name, data);
  for (std::size_t k = 0; k < records.size(); ++k) {
    auto [start, end] = spans[k];
    Bytes stored(original.begin() + start, original.begin() + end);
    bool canonical = encode(records[k]) == stored;
    int32_t number = static_cast<int32_t>(k + 1);
    FILEINDX record = records[k];
    if (!rig.step([&] { (void)IOMF(p, 'U', number, record); }, ended)) return false;
    if (ended != !canonical) return false;
    if (ended) {
      rig.load(p.files.file_index, name, data);
      continue;
    }
    if (rig.contents(name) != original) return false;
  }

  // Mark the last record deleted: only its flag byte may change. Here and
  // below the file's bytes are the outcome checked, not the result.
  if (!records.empty()) {
    rig.load(p.files.file_index, name, data);
    int32_t number = static_cast<int32_t>(records.size());
    FILEINDX record = records.back();
    if (!rig.step([&] { (void)IOMF(p, 'D', number, record); }, ended)) return false;
    std::size_t flag = spans.back().first + kFileIndexRecflagOffset;
    if (!same_except(original, rig.contents(name), flag, 'D')) return false;
  }

  // Appending adds exactly the new record's bytes.
  rig.load(p.files.file_index, name, data);
  FILEINDX added;
  added.directory = "C:\\";
  int32_t ignored = 0;
  if (!rig.step([&] { (void)IOMF(p, 'A', ignored, added); }, ended) || ended) return false;
  Bytes expected = original;
  auto bytes = encode(added);
  expected.insert(expected.end(), bytes.begin(), bytes.end());
  return rig.contents(name) == expected;
}

inline bool check_volume_index(IndexRig& rig, std::span<const uint8_t> data) {
  const char* name = "VLXVOLIX.DAT";
  Program& p = rig.program();
  const Bytes original(data.begin(), data.end());
  bool ended = false;
  VOLINDX read{};
  if (!check_walk(rig, p.files.volume_index, name, kVolumeIndexShape, data, [&] { return RVR(p, read); }))
    return false;

  rig.load(p.files.volume_index, name, data);
  std::vector<VOLINDX> records;
  bool ok = rig.step([&] {
    VOLINDX record;
    for (int32_t n = 0; records.size() < kMostRecords && IOMV(p, 'G', n, record) == 0;)
      records.push_back(record);
  }, ended);
  if (!ok || rig.contents(name) != original) return false;

  // Find each volume by key and rewrite it unchanged; with the first of
  // several records of one volser found, the file stays as it was.
  rig.load(p.files.volume_index, name, data);
  for (std::size_t k = 0; k < records.size() && k < 64; ++k) {
    VOLINDX record;
    record.volser = records[k].volser;
    int32_t number = 0;
    int found = 0;
    if (!rig.step([&] { found = IOMV(p, 'K', number, record); }, ended) || ended) return false;
    if (found != 0 || record.volser != records[k].volser) return false;
    if (!rig.step([&] { (void)IOMV(p, 'U', number, record); }, ended) || ended) return false;
    if (rig.contents(name) != original) return false;
  }

  rig.load(p.files.volume_index, name, data);
  VOLINDX added{9999, 1, 0, 1, 12345};
  int32_t ignored = 0;
  if (!rig.step([&] { (void)IOMV(p, 'A', ignored, added); }, ended) || ended) return false;
  Bytes expected = original;
  auto bytes = encode(added);
  expected.insert(expected.end(), bytes.begin(), bytes.end());
  return rig.contents(name) == expected;
}

inline bool check_group_index(IndexRig& rig, std::span<const uint8_t> data) {
  const char* name = "VLXGRPIX.DAT";
  Program& p = rig.program();
  const Bytes original(data.begin(), data.end());
  bool ended = false;
  GroupIndexBuffer buffer{};
  if (!check_walk(rig, p.files.group_index, name, kGroupIndexShape, data, [&] { return RGR(p, buffer); }))
    return false;

  rig.load(p.files.group_index, name, data);
  std::vector<GroupRecord> groups;
  bool ok = rig.step([&] {
    GroupRecord record;
    for (int32_t id = 0; groups.size() < kMostRecords && IOMG(p, 'G', id, record) == 0;)
      groups.push_back(record);
  }, ended);
  if (!ok || rig.contents(name) != original) return false;
  for (const auto& group : groups) {
    if (group.recflag == 'D') return false;
    if (decode_group(encode(group).data()) != group) return false;
  }

  // Deleting the first group listed changes one flag byte at most.
  if (!groups.empty()) {
    rig.load(p.files.group_index, name, data);
    GroupRecord record = groups.front();
    int32_t id = record.groupid;
    if (!rig.step([&] { (void)IOMG(p, 'D', id, record); }, ended)) return false;
    Bytes after = rig.contents(name);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < after.size() && i < original.size(); ++i)
      if (after[i] != original[i]) {
        if (after[i] != 'D') return false;
        ++changed;
      }
    if (after.size() != original.size() || changed > 1) return false;
    if (!ended && record.recflag != 'D') return false;
  }

  // A new group gets an id above every active one.
  rig.load(p.files.group_index, name, data);
  GroupRecord added;
  added.description = "new";
  int32_t ignored = 0;
  if (!rig.step([&] { (void)IOMG(p, 'A', ignored, added); }, ended)) return false;
  if (ended) return true;  // the search for the highest id met a broken record
  for (const auto& group : groups)
    if (group.groupid >= added.groupid && group.groupid != INT32_MAX) return false;
  return true;
}

}  // namespace velm::store::fuzzing
