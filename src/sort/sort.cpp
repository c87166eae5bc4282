// The sort proper: buffer-loads sorted in memory, written out as runs and
// merged. Runs are merged in levels: seven work files and the run in
// memory make one file of the next level, and eight files of one level
// make one of the level above, so each record is copied a logarithmic
// number of times rather than once for every seven runs. A merge takes the
// runs in the order they were written and prefers the earliest on equal
// keys, which keeps equal records in input order.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sort/sort.hpp"
#include "sort/work_files.hpp"

namespace velm::sort {
namespace {

constexpr int kLastWorkNumber = 99;  // the name has room for two digits

struct WorkFile {
  int number = 0;
  int level = 0;
};

class Sorter {
 public:
  Sorter(platform::Dos& dos, SortState& state, std::string_view prefix) : dos_(dos), state_(state), prefix_(prefix) {}
  ~Sorter() { remove_work_files(); }

  int run(std::string_view input, std::string_view output);

 private:
  int read_run(std::size_t& count);
  int load_next_run(std::size_t& count);
  int put_away_run(std::size_t count);
  int finish(std::size_t count, std::string_view output);
  int merge_runs(std::size_t first, std::size_t files, std::size_t memory_count, std::string_view output);
  int merge_into_work_file(std::size_t first, std::size_t files, std::size_t memory_count, int level);
  int write_memory_run(std::size_t count, std::string_view path, int close_code);
  int new_work_number();
  std::string work_name(int number) const;
  void remove_work_files();
  std::size_t files_at_tail_of_level(int level) const;

  platform::Dos& dos_;
  SortState& state_;
  std::string prefix_;
  platform::Handle input_ = 0;
  bool input_open_ = false;
  bool at_end_ = false;
  std::vector<WorkFile> pending_;  // in the order they were written
  std::vector<int> writing_;       // numbers being written right now
  int last_number_ = 0;
};

std::size_t record_size(const uint8_t* record) { return 2u + (record[0] | record[1] << 8); }

// One buffer-load: as many whole records as the buffer and the table take.
// The input is left at the first record not taken, or closed at its end.
int Sorter::read_run(std::size_t& count) {
  count = 0;
  uint32_t start = 0, got = 0;
  if (dos_.seek(input_, 0, platform::Whence::current, start) != 0) return kTellFailed;
  uint8_t* buffer = state_.buffer.get();
  if (dos_.read(input_, buffer, uint32_t(kSortBufferSize), got) != 0) return kReadFailed;
  std::size_t used = 0;
  while (got > 0 && count < kRunRecords && got - used >= 2 && record_size(buffer + used) <= got - used) {
    state_.table[count++] = buffer + used;
    used += record_size(buffer + used);
  }
  if (got == kSortBufferSize || count == kRunRecords) {
    if (count == 0) return kRecordTooLarge;  // would be read again forever
    uint32_t ignored = 0;
    return dos_.seek(input_, int64_t(start) + int64_t(used), platform::Whence::set, ignored) != 0 ? kSeekFailed : 0;
  }
  if (used != got) return kInputCut;
  at_end_ = true;
  input_open_ = false;
  return dos_.close(input_) != 0 ? kCloseInputFailed : 0;
}

int Sorter::load_next_run(std::size_t& count) {
  if (int rc = read_run(count)) return rc;
  const SortKey* keys = state_.keys;
  std::stable_sort(state_.table.get(), state_.table.get() + count,
                   [keys](const uint8_t* a, const uint8_t* b) { return compare_keys(keys, a, b) < 0; });
  return 0;
}

std::size_t Sorter::files_at_tail_of_level(int level) const {
  std::size_t n = 0;
  for (auto it = pending_.rbegin(); it != pending_.rend() && it->level == level; ++it) ++n;
  return n;
}

// A run in memory while more input follows: a work file of level 0, or,
// with seven of those waiting, merged with them into one of level 1; then
// eight files of one level become one of the next.
int Sorter::put_away_run(std::size_t count) {
  const std::size_t level0 = files_at_tail_of_level(0);
  if (level0 == kMergeWidth - 1) {
    if (int rc = merge_into_work_file(pending_.size() - level0, level0, count, 1)) return rc;
  } else {
    const int number = new_work_number();
    writing_.push_back(number);
    if (int rc = write_memory_run(count, work_name(number), kCloseWorkFailed)) return rc;
    writing_.pop_back();
    pending_.push_back({number, 0});
  }
  for (int level = 1; files_at_tail_of_level(level) == kMergeWidth; ++level) {
    if (int rc = merge_into_work_file(pending_.size() - kMergeWidth, kMergeWidth, 0, level + 1)) return rc;
  }
  return 0;
}

// The end of the input: the waiting files, at most seven at a time from
// the oldest, and last the run in memory, merged into the output.
int Sorter::finish(std::size_t count, std::string_view output) {
  while (pending_.size() >= kMergeWidth) {
    if (int rc = merge_into_work_file(0, kMergeWidth, 0, pending_.front().level + 1)) return rc;
  }
  if (pending_.empty()) return write_memory_run(count, output, kCloseOutputFailed);
  return merge_runs(0, pending_.size(), count, output);
}

int Sorter::merge_into_work_file(std::size_t first, std::size_t files, std::size_t memory_count, int level) {
  const int number = new_work_number();
  writing_.push_back(number);
  if (int rc = merge_runs(first, files, memory_count, work_name(number))) return rc;
  writing_.pop_back();
  pending_.insert(pending_.begin() + std::ptrdiff_t(first), {number, level});
  return 0;
}

int Sorter::write_memory_run(std::size_t count, std::string_view path, int close_code) {
  RecordWriter out(dos_);
  for (std::size_t i = 0; i < count; ++i) {
    if (int rc = out.put_record(i == 0 ? 0 : 1, path, state_.table[i])) return rc;
  }
  // An empty input still leaves an empty output: an older file of that
  // name would otherwise pass for the sorted result.
  if (int rc = out.create_if_unwritten(path)) return rc;
  return out.close(close_code);
}

// One merge slot: a work file or the run in memory, and its current record.
struct Slot {
  std::unique_ptr<RunReader> reader;  // null: the run in memory
  std::size_t next_index = 0;
  std::vector<uint8_t> held;
  const uint8_t* current = nullptr;   // null: exhausted
};

int refill(Slot& slot, const SortState& state, std::size_t memory_count) {
  if (!slot.reader) {
    slot.current = slot.next_index < memory_count ? state.table[slot.next_index++] : nullptr;
    return 0;
  }
  const int rc = slot.reader->next(slot.held);
  if (rc < 0) return rc;
  slot.current = rc == 1 ? slot.held.data() : nullptr;
  return 0;
}

// The earliest slot whose record no later slot beats.
Slot* smallest(std::vector<Slot>& slots, const SortKey* keys) {
  Slot* best = nullptr;
  for (Slot& slot : slots) {
    if (slot.current && (!best || compare_keys(keys, slot.current, best->current) < 0)) best = &slot;
  }
  return best;
}

int Sorter::merge_runs(std::size_t first, std::size_t files, std::size_t memory_count, std::string_view output) {
  std::vector<Slot> slots(files + (memory_count > 0 ? 1 : 0));
  for (std::size_t i = 0; i < files; ++i) {
    slots[i].reader = std::make_unique<RunReader>(dos_);
    if (int rc = slots[i].reader->open(work_name(pending_[first + i].number))) return rc;
  }
  for (Slot& slot : slots) {
    if (int rc = refill(slot, state_, memory_count)) return rc;
  }
  RecordWriter out(dos_);
  for (Slot* slot; (slot = smallest(slots, state_.keys)) != nullptr;) {
    if (int rc = out.put_record(out.created() ? 1 : 0, output, slot->current)) return rc;
    if (int rc = refill(*slot, state_, memory_count)) return rc;
  }
  if (int rc = out.create_if_unwritten(output)) return rc;
  if (int rc = out.close(kCloseMergeFailed)) return rc;
  for (std::size_t i = 0; i < files; ++i) {
    if (int rc = slots[i].reader->close()) return rc;
    if (dos_.remove(work_name(pending_[first + i].number)) != 0) return kDeleteFailed;
  }
  pending_.erase(pending_.begin() + std::ptrdiff_t(first), pending_.begin() + std::ptrdiff_t(first + files));
  return 0;
}

// The next number whose file is not in use; after 99 the numbers start
// again at 1, since at most a few files live at once.
int Sorter::new_work_number() {
  auto in_use = [this](int n) {
    return std::any_of(pending_.begin(), pending_.end(), [n](const WorkFile& f) { return f.number == n; }) ||
           std::find(writing_.begin(), writing_.end(), n) != writing_.end();
  };
  do {
    last_number_ = last_number_ % kLastWorkNumber + 1;
  } while (in_use(last_number_));
  ++state_.work_files_written;
  if (state_.watch_work_file) state_.watch_work_file(work_name(last_number_));
  state_.most_work_files_live = std::max<int>(state_.most_work_files_live, int(pending_.size() + writing_.size()) + 1);
  return last_number_;
}

std::string Sorter::work_name(int number) const {
  char name[16];
  std::snprintf(name, sizeof name, "SORTWK%02d.$$$", number);
  return prefix_ + name;
}

void Sorter::remove_work_files() {
  if (input_open_) (void)dos_.close(input_);  // a failure is being answered already
  for (const WorkFile& f : pending_) (void)dos_.remove(work_name(f.number));  // best effort on the way out
  for (int n : writing_) (void)dos_.remove(work_name(n));
}

int Sorter::run(std::string_view input, std::string_view output) {
  if (dos_.open(input, platform::Access::read_write, input_) != 0) return kOpenFailed;
  input_open_ = true;
  for (;;) {
    std::size_t count = 0;
    if (int rc = load_next_run(count)) return rc;
    if (at_end_) return finish(count, output);
    if (int rc = put_away_run(count)) return rc;
  }
}

bool obtain_buffers(SortState& state) {
  if (state.refuse_memory) return false;
  if (!state.buffer) state.buffer.reset(new (std::nothrow) uint8_t[kSortBufferSize]);
  if (!state.table) state.table.reset(new (std::nothrow) const uint8_t*[kRunRecords]);
  return state.buffer && state.table;
}

}  // namespace

int sort_file(platform::Dos& dos, SortState& state, std::string_view input, std::string_view output,
              const SortKey* keys, std::string_view work_prefix) {
  state.keys = keys;
  state.work_files_written = 0;
  state.most_work_files_live = 0;
  if (!obtain_buffers(state)) return kNoMemory;
  Sorter sorter(dos, state, work_prefix);
  return sorter.run(input, output);
}

}  // namespace velm::sort
