#include "restore/index_rebuild.hpp"

#include <algorithm>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "frame/log.hpp"
#include "frame/program.hpp"
#include "frame/progress.hpp"
#include "frame/screen.hpp"
#include "frame/temporaries.hpp"
#include "frame/unattended.hpp"
#include "frame/utilities.hpp"
#include "kit/kit.hpp"
#include "media/volume_feed.hpp"
#include "store/data_files.hpp"
#include "store/file_index.hpp"
#include "store/group_index.hpp"
#include "store/index_io.hpp"
#include "store/index_strings.hpp"
#include "store/volume_index.hpp"

namespace velm::restore {

namespace {

using platform::Handle;

constexpr int kDeclined = -2;
constexpr int kNothingRebuilt = 8;
// A group name holds 14 characters: "Group 99999999" is the longest.
constexpr int32_t kLastNamedGroup = 99999999;

using Bytes = std::vector<uint8_t>;

void append(Bytes& out, std::span<const uint8_t> record) {
  out.insert(out.end(), record.begin(), record.end());
}

bool for_file_index(const media::ScannedEntry& entry) { return !media::is_index_save_entry(entry.header); }

Bytes file_index_bytes(const media::ScanResult& scan) {
  Bytes out;
  for (const media::ScannedEntry& entry : scan.entries) {
    if (!for_file_index(entry)) continue;
    store::FILEINDX record;
    media::take_header(record, entry.header);
    record.disknbr = entry.volume;
    record.ldisknbr = entry.last_volume;
    record.offset = entry.offset;
    record.csize = entry.trailer.csize;
    record.checksum = entry.trailer.checksum;
    append(out, store::encode(record));
  }
  return out;
}

// One record per volume read, in volume order, chained as its label says.
Bytes volume_index_bytes(const media::ScanResult& scan) {
  std::vector<store::VOLINDX> records;
  for (const media::ScannedVolume& volume : scan.volumes) {
    const bool seen = std::any_of(records.begin(), records.end(),
                                  [&](const store::VOLINDX& r) { return r.volser == volume.volume; });
    if (seen) continue;
    store::VOLINDX record;
    record.volser = volume.volume;
    if (volume.label) {
      record.prev = volume.label->prev;
      record.next = volume.label->next;
    }
    record.status = 1;
    records.push_back(record);
  }
  std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.volser < b.volser; });
  Bytes out;
  for (const store::VOLINDX& record : records) append(out, store::encode(record));
  return out;
}

std::string data_path(const Program& program, const std::string& ending) {
  return program.files.directory + program.frame.id + ending;
}

// The whole file, or none (false) when it cannot be read.
bool read_whole(platform::Dos& dos, const std::string& path, Bytes& bytes) {
  Handle handle = 0;
  if (dos.open(path, platform::Access::read, handle) != 0) return false;
  uint32_t size = 0;
  uint32_t got = 0;
  bool whole = dos.file_size(handle, size) == 0;
  if (whole) {
    bytes.resize(size);
    whole = size == 0 || (dos.read(handle, bytes.data(), size, got) == 0 && got == size);
  }
  (void)dos.close(handle);  // read only: nothing to lose
  return whole;
}

// The groups the old group index holds, as far as it reads whole, with a
// placeholder for every other group the entries name; none when the
// entries name no group (the group index is then left as it is).
std::optional<Bytes> group_index_bytes(Program& program, const media::ScanResult& scan) {
  std::set<int32_t> named;
  for (const media::ScannedEntry& entry : scan.entries)
    if (for_file_index(entry) && entry.header.groupid >= 1 && entry.header.groupid <= kLastNamedGroup)
      named.insert(entry.header.groupid);
  if (named.empty()) return std::nullopt;
  std::vector<store::GroupRecord> groups;
  Handle handle = 0;
  if (program.dos.open(data_path(program, "GRPIX.DAT"), platform::Access::read, handle) == 0) {
    (void)store::walk_index(program.dos, handle, store::kGroupIndexShape,
                            [&](const uint8_t* stored) { groups.push_back(store::decode_group(stored)); });
    (void)program.dos.close(handle);  // read only: nothing to lose
  }
  for (const store::GroupRecord& group : groups) named.erase(group.groupid);
  for (int32_t id : named) {
    store::GroupRecord group;
    group.groupid = id;
    store::set_fixed_text(group.name, kit::format_text("Group %d", int(id)));
    groups.push_back(group);
  }
  // Ids ascend through the file, as adding groups leaves them.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const auto& a, const auto& b) { return a.groupid < b.groupid; });
  Bytes out;
  for (const store::GroupRecord& group : groups) append(out, store::encode(group));
  return out;
}

// A file made whole beside its target before anything is replaced.
struct Staged {
  std::string target;
  std::string temporary;
};

// Writes `bytes` into a new temporary file of the data directory, synced:
// 0 or the DOS error (nothing left behind).
uint16_t stage(Program& program, const Bytes& bytes, const std::string& target, std::vector<Staged>& staged) {
  platform::Dos& dos = program.dos;
  std::string path;
  Handle handle = 0;
  if (uint16_t error = create_temporary(program, program.files.directory, path, handle)) return error;
  uint32_t written = 0;
  uint16_t error = bytes.empty() ? 0 : dos.write(handle, bytes.data(), uint32_t(bytes.size()), written);
  if (error == 0 && written != bytes.size()) error = platform::kErrDiskFull;
  if (error == 0) error = dos.commit(handle);
  if (dos.close(handle) != 0 && error == 0) error = dos.last_error();
  if (error != 0) {
    (void)remove_temporary(program, path);
    return error;
  }
  staged.push_back({target, path});
  return 0;
}

int rebuild_index_files(Program& program, const std::vector<std::pair<std::string, Bytes>>& indexes) {
  // What a rebuild that was stopped on the way left behind goes first.
  remove_left_temporaries(program, program.files.directory);
  std::vector<Staged> staged;
  for (const auto& [ending, bytes] : indexes) {
    const std::string target = data_path(program, ending);
    Bytes old;
    uint16_t error = stage(program, bytes, target, staged);
    // The old file is kept as it stands, whatever it holds; an empty one
    // (made afresh by the start) would only take the place of a copy kept
    // before.
    if (error == 0 && read_whole(program.dos, target, old) && !old.empty())
      error = stage(program, old, target.substr(0, target.size() - 3) + "OLD", staged);
    if (error != 0) {
      for (const Staged& file : staged) (void)remove_temporary(program, file.temporary);
      error_box(program, "Error %d writing the rebuilt index %s", int(error), target.c_str());
      return kNothingRebuilt;
    }
  }
  // The old copies first: no index is replaced before its copy is kept.
  std::stable_partition(staged.begin(), staged.end(),
                        [](const Staged& s) { return s.target.ends_with("OLD"); });
  for (const Staged& file : staged) {
    if (program.dos.replace(file.temporary, file.target) != 0) {
      const uint16_t error = program.dos.last_error();
      for (const Staged& left : staged) (void)remove_temporary(program, left.temporary);
      error_box(program, "Error %d writing the rebuilt index %s", int(error), file.target.c_str());
      return kNothingRebuilt;
    }
  }
  return 0;
}

std::size_t entries_for_index(const media::ScanResult& scan) {
  return std::size_t(std::count_if(scan.entries.begin(), scan.entries.end(), for_file_index));
}

// --- the menu's way -------------------------------------------------------------

// A box with the volume read and the entries found, and the volume gauge.
class ScanScreen {
 public:
  explicit ScanScreen(Program& program) : program_(program) {
    kit::Kit& kit = program.kit;
    box_ = kit.w_open_box(8, 15, 13, 64, " Rebuilding Archive Indexes ", kit::kStylePopup);
    kit.w_print_center(1, kit.colours().normal, "Reading every archive volume...");
  }
  ~ScanScreen() {
    if (box_ != 0) program_.kit.w_close_box();
  }
  ScanScreen(const ScanScreen&) = delete;
  ScanScreen& operator=(const ScanScreen&) = delete;

  void show(int volume, uint64_t done, uint64_t size, std::size_t entries) {
    kit::Kit& kit = program_.kit;
    const int previous = kit.selected();
    kit.w_select(box_);
    kit.w_print_at(3, 3, kit.colours().highlight, "Volume %-5d  Entries found: %-10s", volume,
                   format_number(int64_t(entries)).c_str());
    kit.w_select(previous);
    const auto permille = uint16_t(size == 0 ? 1000 : std::min<uint64_t>(1000, done * 1000 / size));
    (void)show_volume_gauge(program_, program_.options.arcdrive, 0, 1000, permille);
  }

 private:
  Program& program_;
  int box_ = 0;
};

void log_note(Program& program, const std::string& line) {
  log_write(program, kLogEntry, "REBUILD:%s\n", line.c_str());
}

// The highest volume number the set is known to have used: every volume
// read, and the next one each label names (a lost last volume still took
// its number).
uint16_t last_volume_of_set(const media::ScanResult& scan) {
  uint16_t last = 0;
  for (const media::ScannedVolume& volume : scan.volumes) {
    last = std::max(last, volume.volume);
    if (volume.label) last = std::max(last, volume.label->next);
  }
  return last;
}

// An options record that knows fewer volumes than the set (it was lost with
// the indexes, and made afresh) would have the next run number its volumes
// from 1 again, over the numbers the rebuilt records lead to: it learns how
// far the set goes, and the next run begins a volume after it.
int learn_volume_count(Program& program, const media::ScanResult& scan) {
  store::AOPTREC& options = program.options;
  const uint16_t last = last_volume_of_set(scan);
  if (options.volumes >= last) return 0;
  options.volumes = last;
  options.lastdisk = 0;
  options.lastleft = 0;
  log_write(program, kLogEntry, "REBUILD:VOLUMES %d\n", int(last));
  return store::write_options_while_closed(program);
}

}  // namespace

int write_rebuilt_indexes(Program& program, const media::ScanResult& scan) {
  std::vector<std::pair<std::string, Bytes>> indexes = {{"FILIX.DAT", file_index_bytes(scan)},
                                                        {"VOLIX.DAT", volume_index_bytes(scan)}};
  if (auto groups = group_index_bytes(program, scan)) indexes.emplace_back("GRPIX.DAT", std::move(*groups));
  int result = rebuild_index_files(program, indexes);
  if (result == 0) result = learn_volume_count(program, scan);
  // Other files stand under the names now: the readers begin them afresh,
  // and the next group added takes its id from the new group index.
  store::IndexState& state = program.indexes;
  state.iomf.rnbr = state.iomf.upos = state.iomf.lastrpos = 0;
  state.iomv = {};
  state.iomg.current = 0;
  state.iomg.next = -1;
  if (result == 0)
    log_write(program, kLogEntry, "REBUILD:INDEXES WRITTEN %lu ENTRIES %lu VOLUMES\n",
              static_cast<unsigned long>(entries_for_index(scan)),
              static_cast<unsigned long>(scan.volumes.size()));
  return result;
}

int offer_rebuild(Program& program) {
  const int answer = ask_choice(program, 2, kit::kCentre, kit::kCentre,
                                {"Rebuild the indexes by reading every volume?"}, {"Yes", "No"}, 2);
  if (answer != 1) return kDeclined;
  media::ScanResult scan;
  {
    ScanScreen screen(program);
    media::DriveFeed feed(program);
    feed.on_note = [&](const std::string& line) { log_note(program, line); };
    feed.on_progress = [&](int volume, uint64_t done, uint64_t size, std::size_t entries) {
      screen.show(volume, done, size, entries);
    };
    scan = media::scan_volume_set(feed);
  }
  const std::size_t found = entries_for_index(scan);
  if (found == 0) {
    error_box(program, "No archived files found on the archive volumes");
    return kNothingRebuilt;
  }
  const int result = write_rebuilt_indexes(program, scan);
  if (result == 0)
    program.kit.w_message(
        kit::kCentre, kit::kCentre,
        {kit::format_text("%s archived files found on %d volumes.", format_number(int64_t(found)).c_str(),
                          int(scan.volumes.size()))});
  return result;
}

int rebuild_without_menu(Program& program, char drive) {
  const char kept_drive = program.options.arcdrive;
  program.options.arcdrive = drive;
  const auto tell = [&](const std::string& line) { program.frame.error_console("velm: " + line + "\n"); };
  media::ScanResult scan;
  {
    media::DriveFeed feed(program);
    int shown = 0;
    feed.on_note = [&](const std::string& line) {
      log_note(program, line);
      tell(line);
    };
    feed.on_progress = [&](int volume, uint64_t, uint64_t size, std::size_t entries) {
      if (volume == shown) return;
      shown = volume;
      tell(kit::format_text("reading volume %d (%s bytes), %s entries found so far", volume,
                            format_number(int64_t(size)).c_str(), format_number(int64_t(entries)).c_str()));
    };
    scan = media::scan_volume_set(feed);
  }
  const std::size_t found = entries_for_index(scan);
  tell(kit::format_text("%s archived files found on %d volumes", format_number(int64_t(found)).c_str(),
                        int(scan.volumes.size())));
  int result = kNothingRebuilt;
  if (found == 0)
    tell("nothing usable found: the indexes are left as they are");
  else
    result = write_rebuilt_indexes(program, scan);
  if (result == 0) tell("indexes rebuilt in " + program.files.directory);
  program.options.arcdrive = kept_drive;
  return result;
}

}  // namespace velm::restore
