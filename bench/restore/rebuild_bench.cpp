// The scan of a volume set that rebuilds the indexes, over 1 GB of stored
// entries on four shelf volumes (one entry in four hundred running on to
// the next volume), against `cat` of the same ARCHIVE.DAT files to
// /dev/null. Goal: within 1.5x of cat. The volumes are made once, by
// writing the records as an archive run lays them out, and read from the
// page cache by both. A second set of compressed entries (128 MB of text
// before compression) shows what expanding each entry to check it costs:
// there the scan goes as fast as explode, and no goal is set.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "frame/program.hpp"
#include "implode/implode.hpp"
#include "kit/headless.hpp"
#include "kit/kit.hpp"
#include "media/arc_records.hpp"
#include "media/label.hpp"
#include "media/volume_feed.hpp"
#include "platform/dos.hpp"
#include "store/index_strings.hpp"
#include "transfer/pump.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velm;
using Clock = std::chrono::steady_clock;

// 1,044,480 bytes, a multiple of eight, so the filling with random 8-byte words leaves no tail
// untouched.
constexpr std::size_t kEntryBytes = (std::size_t(1) << 20) - 4096;

// The set ends at whichever limit comes first, the entry count or the room on the volumes.
struct Shape {
  int volumes;
  uint64_t volume_bytes;
  bool compressed;
  int entries;  // at most; 0 = until the volumes are full
};
constexpr Shape kStored{4, uint64_t(1) << 28, false, 0};       // 4 x 256 MiB
constexpr Shape kCompressed{2, uint64_t(1) << 24, true, 128};  // 128 entries of text

// Lines of numbers: text that compresses about three to one.
void fill_text(std::vector<uint8_t>& data, int n) {
  std::string text;
  // Starting at n * 100000 gives entries different text. For n = 1 each line takes 8 bytes, so
  // 130,560 lines fill an entry. The text may run past the wanted size, which cuts the last line
  // short, but it is never shorter, so the copy below stays within it.
  for (long line = long(n) * 100000; text.size() < data.size(); ++line) text += std::to_string(line) + "\r\n";
  std::memcpy(data.data(), text.data(), data.size());
}

// The data imploded as an archive run with compression type 1 does.
std::vector<uint8_t> imploded(const std::vector<uint8_t>& data) {
  // State shared by the two callbacks through the context pointer. The input is held by reference
  // and must outlive the implode call.
  struct Io {
    const std::vector<uint8_t>& in;
    std::size_t at = 0;
    std::vector<uint8_t> out;
  } io{data};
  implode::Callbacks callbacks{[](char* buffer, uint16_t* size, void* context) -> unsigned {
                                 Io& io = *static_cast<Io*>(context);
                                 // Hands over no more than the caller's buffer holds. Once the
                                 // input is used up, n is 0 and the callback returns 0.
                                 const std::size_t n = std::min<std::size_t>(*size, io.in.size() - io.at);
                                 std::memcpy(buffer, io.in.data() + io.at, n);
                                 io.at += n;
                                 return unsigned(n);
                               },
                               [](char* buffer, uint16_t* size, void* context) -> unsigned {
                                 auto& out = static_cast<Io*>(context)->out;
                                 out.insert(out.end(), buffer, buffer + *size);
                                 return *size;
                               },
                               &io};
  std::vector<char> work(implode::kPumpWorkSize);
  if (implode::implode(callbacks, work, implode::kBinary, 4096) != implode::kOk) std::abort();
  return io.out;
}

// Owns a temporary directory holding one numbered subdirectory per volume. The constructor writes
// the whole set; afterwards it is only read, until the destructor deletes it.
class VolumeSet {
 public:
  explicit VolumeSet(const Shape& shape) : shape_(shape) {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable string.
    std::string pattern = (fs::temp_directory_path() / "velm-rebuild-bench-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    // The fixed seed makes every run write the same stored data.
    std::mt19937_64 random(20270104);
    std::vector<uint8_t> data(kEntryBytes);
    open_volume(1);
    for (int n = 0; volume_ <= shape_.volumes && (shape_.entries == 0 || n < shape_.entries); ++n) {
      if (shape_.compressed) {
        fill_text(data, n);
      } else {
        for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
          const uint64_t word = random();
          std::memcpy(data.data() + i, &word, 8);
        }
      }
      // False means the volumes ran out partway through an entry. The piece already written stays
      // on the last volume but is not counted in entries_.
      if (!add_entry(n, data)) break;
    }
    out_.close();
    // Labels come after the data because only now is the last volume known: with four volumes,
    // next is 2, 3, 4 and 0. The loop goes by last_, since volume_ may stand one past the end.
    for (int v = 1; v <= last_; ++v) {
      media::LABELFIL label = media::fresh_label(uint16_t(v), uint16_t(v - 1), 0x5B8D);
      label.next = v < last_ ? uint16_t(v + 1) : 0;
      const auto bytes = media::encode(label);
      char name[16];
      std::snprintf(name, sizeof name, "VOL_%04d.VOL", v);
      std::ofstream(medium(v) / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
  }
  ~VolumeSet() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // A copy's destructor would delete the directory the original still uses.
  VolumeSet(const VolumeSet&) = delete;
  VolumeSet& operator=(const VolumeSet&) = delete;

  fs::path shelf() const { return root_ / "shelf"; }
  std::size_t entries() const { return entries_; }
  uint64_t bytes() const { return bytes_; }
  std::string archive_files() const {
    std::string list;
    // Each path brings its own leading space and quotes, so the list can be appended directly to a
    // command name.
    for (int v = 1; v <= last_; ++v) list += " '" + (medium(v) / "ARCHIVE.DAT").string() + "'";
    return list;
  }

 private:
  fs::path medium(int volume) const {
    char name[8];
    std::snprintf(name, sizeof name, "%04d", volume);
    return shelf() / name;
  }
  // Asking for a volume past the last leaves no file open and only moves volume_ beyond the limit,
  // which is how the writers learn that the set is full.
  void open_volume(int volume) {
    // On the first call nothing is open, so close sets the stream's fail bit; a successful open
    // clears it again.
    out_.close();
    volume_ = volume;
    if (volume > shape_.volumes) return;
    last_ = volume;
    fs::create_directories(medium(volume));
    out_.open(medium(volume) / "ARCHIVE.DAT", std::ios::binary);
    left_ = shape_.volume_bytes;
  }
  // A record goes whole to the next volume when it does not fit.
  bool put_record(const std::vector<uint8_t>& record) {
    // A record that exactly fills the remaining room stays. Otherwise the unused room is left out
    // and the file ends short of volume_bytes.
    if (record.size() > left_) open_volume(volume_ + 1);
    return volume_ <= shape_.volumes && put_data(record.data(), record.size());
  }
  // Splits data at volume ends: with 400,000 bytes left, an entry of 1,044,480 puts 400,000 here
  // and 644,480 on the next volume. Data ending exactly at the limit opens no new volume until
  // more bytes come.
  bool put_data(const uint8_t* bytes, std::size_t size) {
    while (size > 0) {
      if (left_ == 0) open_volume(volume_ + 1);
      if (volume_ > shape_.volumes) return false;
      const std::size_t part = std::size_t(std::min<uint64_t>(size, left_));
      out_.write(reinterpret_cast<const char*>(bytes), std::streamsize(part));
      left_ -= part;
      bytes_ += part;
      bytes += part;
      size -= part;
    }
    return true;
  }
  bool add_entry(int n, const std::vector<uint8_t>& data) {
    media::ArcHeader header;
    // Room for eight characters, the dot, three more and the closing zero.
    char name[13];
    std::snprintf(name, sizeof name, "F%07d.BIN", n);
    store::set_fixed_text(header.filename, name);
    header.fsize = int32_t(data.size());
    header.ctype = shape_.compressed ? '1' : 'N';
    header.directory = "C:\\DATA\\";
    // The check value is taken over the data before compression. Likewise the header carries the
    // original size, while the trailer carries the size as stored.
    transfer::CheckValue check;
    check.feed(data);
    check.finish();
    const std::vector<uint8_t> stored = shape_.compressed ? imploded(data) : data;
    const auto trailer = media::encode(media::ArcTrailer{int32_t(stored.size()), check.value});
    if (!put_record(media::encode(header)) || !put_data(stored.data(), stored.size()) ||
        !put_record({trailer.begin(), trailer.end()}))
      return false;
    ++entries_;
    return true;
  }

  Shape shape_;
  fs::path root_;
  std::ofstream out_;
  // volume_ is the one being written and can go one past the limit; last_ is the highest one
  // created.
  int volume_ = 0, last_ = 0;
  // bytes_ counts headers, data and trailers in the ARCHIVE.DAT files, but not the labels.
  uint64_t left_ = 0, bytes_ = 0;
  std::size_t entries_ = 0;
};

// Built on the first call and removed at normal program exit.
const VolumeSet& stored_set() {
  static const VolumeSet made(kStored);
  return made;
}
const VolumeSet& compressed_set() {
  static const VolumeSet made(kCompressed);
  return made;
}

struct Spent {
  double wall = 0;
  double cpu = 0;
};

// Adds this thread's time to that of children already waited for, so the same measure covers a
// scan done here and a cat run through std::system. Work on other threads of this process would
// not be counted.
double cpu_seconds() {
  timespec own{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &own);
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return double(own.tv_sec) + double(own.tv_nsec) / 1e9 + seconds(children.ru_utime) +
         seconds(children.ru_stime);
}

// Filled by timed and read by main once the benchmarks have run.
std::map<std::string, Spent>& timings() {
  static std::map<std::string, Spent> spent;
  return spent;
}

// Times `body` for each iteration; notes the means under `name`.
template <class Body>
void timed(benchmark::State& state, const std::string& name, const VolumeSet& set, Body body) {
  Spent total;
  for (auto _ : state) {
    const auto wall = Clock::now();
    const double cpu = cpu_seconds();
    // A failed run returns before its means are noted, so main finds no entry and leaves out that
    // comparison.
    if (!body()) {
      state.SkipWithError("the run failed");
      return;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - wall).count();
    // The benchmarks are registered with UseManualTime, so this is the time the library reports.
    state.SetIterationTime(seconds);
    total.wall += seconds;
    total.cpu += cpu_seconds() - cpu;
  }
  const double n = double(state.iterations());
  timings()[name] = {total.wall / n, total.cpu / n};
  state.SetBytesProcessed(int64_t(state.iterations() * set.bytes()));
}

void cat(benchmark::State& state, const std::string& name, const VolumeSet& set) {
  const std::string command = "cat" + set.archive_files() + " > /dev/null";
  timed(state, name, set, [&] { return std::system(command.c_str()) == 0; });
}

// The drive table, screen and program are built anew inside the timed body, so no state carries
// over between iterations and their setup is part of the measured time.
void scan(benchmark::State& state, const std::string& name, const VolumeSet& set) {
  timed(state, name, set, [&] {
    platform::DriveTable table;
    table.set('A', {platform::DriveKind::removable, {}, set.shelf()});
    platform::Dos dos(std::move(table));
    kit::HeadlessBackend screen;
    kit::Kit kit{screen};
    Program program{dos, kit};
    program.options.arcdrive = 'A';
    store::set_fixed_text(program.options.arcpath, "\\");
    media::DriveFeed feed(program);
    // The run counts as good only if the scan finds as many entries as were written whole.
    return media::scan_volume_set(feed).entries.size() == set.entries();
  });
}

// The names given here and in the three functions below are the keys main looks up; changing one
// silently drops its summary line.
void Cat(benchmark::State& state) { cat(state, "cat", stored_set()); }
void Scan(benchmark::State& state) { scan(state, "scan", stored_set()); }
void CatCompressed(benchmark::State& state) { cat(state, "cat compressed", compressed_set()); }
void ScanCompressed(benchmark::State& state) { scan(state, "scan compressed", compressed_set()); }

// cat first, so that both read the volumes from the page cache.
BENCHMARK(Cat)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Scan)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(CatCompressed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ScanCompressed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// Written out instead of BENCHMARK_MAIN so that both sets exist before the first measurement and
// the ratios can be printed after the last.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  (void)stored_set();
  (void)compressed_set();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& t = timings();
  // A benchmark filter can leave either name out, and at() would then throw.
  if (t.count("scan") && t.count("cat")) {
    // Wall means of 0.30 s and 0.24 s would give 1.25, which meets the goal; exactly 1.5 still
    // does.
    const double wall = t.at("scan").wall / t.at("cat").wall;
    std::printf(
        "scan of a 1 GB volume set against cat of its ARCHIVE.DAT files: %5.2fx wall (goal 1.5x: %s), "
        "%5.2fx processor time\n",
        wall, wall <= 1.5 ? "met" : "missed", t.at("scan").cpu / t.at("cat").cpu);
  }
  if (t.count("scan compressed") && t.count("cat compressed")) {
    // Mean seconds for one scan, so the rate below divides the bytes of one set by it, in units of
    // a million bytes.
    const double seconds = t.at("scan compressed").wall;
    std::printf(
        "scan of compressed entries (expanded to check them): %.0fx cat, %.0f MB/s of compressed data\n",
        seconds / t.at("cat compressed").wall, double(compressed_set().bytes()) / seconds / 1e6);
  }
  return 0;
}
