// The scan of a volume set that rebuilds the indexes, over 1 GB of stored
// entries on four shelf volumes (one entry in four hundred running on to
// the next volume), against `cat` of the same ARCHIVE.DAT files to
// /dev/null. Goal: within 1.5x of cat. The volumes are made once, by
// writing the records as an archive run lays them out, and read from the
// page cache by both.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "frame/program.hpp"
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

constexpr int kVolumes = 4;
constexpr uint64_t kVolumeBytes = uint64_t(1) << 28;  // 256 MiB
constexpr std::size_t kEntryBytes = (std::size_t(1) << 20) - 4096;

class VolumeSet {
 public:
  VolumeSet() {
    std::string pattern = (fs::temp_directory_path() / "velm-rebuild-bench-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    std::mt19937_64 random(20270104);
    std::vector<uint8_t> data(kEntryBytes);
    open_volume(1);
    for (int n = 0; volume_ <= kVolumes; ++n) {
      for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
        const uint64_t word = random();
        std::memcpy(data.data() + i, &word, 8);
      }
      if (!add_entry(n, data)) break;
    }
    out_.close();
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
  VolumeSet(const VolumeSet&) = delete;
  VolumeSet& operator=(const VolumeSet&) = delete;

  fs::path shelf() const { return root_ / "shelf"; }
  std::size_t entries() const { return entries_; }
  uint64_t bytes() const { return bytes_; }
  std::string archive_files() const {
    std::string list;
    for (int v = 1; v <= last_; ++v) list += " '" + (medium(v) / "ARCHIVE.DAT").string() + "'";
    return list;
  }

 private:
  fs::path medium(int volume) const {
    char name[8];
    std::snprintf(name, sizeof name, "%04d", volume);
    return shelf() / name;
  }
  void open_volume(int volume) {
    out_.close();
    volume_ = volume;
    if (volume > kVolumes) return;
    last_ = volume;
    fs::create_directories(medium(volume));
    out_.open(medium(volume) / "ARCHIVE.DAT", std::ios::binary);
    left_ = kVolumeBytes;
  }
  // A record goes whole to the next volume when it does not fit.
  bool put_record(const std::vector<uint8_t>& record) {
    if (record.size() > left_) open_volume(volume_ + 1);
    return volume_ <= kVolumes && put_data(record.data(), record.size());
  }
  bool put_data(const uint8_t* bytes, std::size_t size) {
    while (size > 0) {
      if (left_ == 0) open_volume(volume_ + 1);
      if (volume_ > kVolumes) return false;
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
    char name[13];
    std::snprintf(name, sizeof name, "F%07d.BIN", n);
    store::set_fixed_text(header.filename, name);
    header.fsize = int32_t(data.size());
    header.ctype = 'N';
    header.directory = "C:\\DATA\\";
    transfer::CheckValue check;
    check.feed(data);
    check.finish();
    const auto trailer = media::encode(media::ArcTrailer{int32_t(data.size()), check.value});
    if (!put_record(media::encode(header)) || !put_data(data.data(), data.size()) ||
        !put_record({trailer.begin(), trailer.end()}))
      return false;
    ++entries_;
    return true;
  }

  fs::path root_;
  std::ofstream out_;
  int volume_ = 0, last_ = 0;
  uint64_t left_ = 0, bytes_ = 0;
  std::size_t entries_ = 0;
};

const VolumeSet& volume_set() {
  static const VolumeSet made;
  return made;
}

struct Spent {
  double wall = 0;
  double cpu = 0;
};

double cpu_seconds() {
  timespec own{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &own);
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return double(own.tv_sec) + double(own.tv_nsec) / 1e9 + seconds(children.ru_utime) +
         seconds(children.ru_stime);
}

std::map<std::string, Spent>& timings() {
  static std::map<std::string, Spent> spent;
  return spent;
}

// Times `body` for each iteration; notes the means under `name`.
template <class Body>
void timed(benchmark::State& state, const std::string& name, Body body) {
  Spent total;
  for (auto _ : state) {
    const auto wall = Clock::now();
    const double cpu = cpu_seconds();
    if (!body()) {
      state.SkipWithError("the run failed");
      return;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - wall).count();
    state.SetIterationTime(seconds);
    total.wall += seconds;
    total.cpu += cpu_seconds() - cpu;
  }
  const double n = double(state.iterations());
  timings()[name] = {total.wall / n, total.cpu / n};
  state.SetBytesProcessed(int64_t(state.iterations() * volume_set().bytes()));
}

void Cat(benchmark::State& state) {
  const std::string command = "cat" + volume_set().archive_files() + " > /dev/null";
  timed(state, "cat", [&] { return std::system(command.c_str()) == 0; });
}

void Scan(benchmark::State& state) {
  const VolumeSet& set = volume_set();
  timed(state, "scan", [&] {
    platform::DriveTable table;
    table.set('A', {platform::DriveKind::removable, {}, set.shelf()});
    platform::Dos dos(std::move(table));
    kit::HeadlessBackend screen;
    kit::Kit kit{screen};
    Program program{dos, kit};
    program.options.arcdrive = 'A';
    store::set_fixed_text(program.options.arcpath, "\\");
    media::DriveFeed feed(program);
    return media::scan_volume_set(feed).entries.size() == set.entries();
  });
}

// cat first, so that both read the volumes from the page cache.
BENCHMARK(Cat)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Scan)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  (void)volume_set();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& t = timings();
  if (t.count("scan") && t.count("cat")) {
    const double wall = t.at("scan").wall / t.at("cat").wall;
    std::printf(
        "scan of a 1 GB volume set against cat of its ARCHIVE.DAT files: %5.2fx wall (goal 1.5x: %s), "
        "%5.2fx processor time\n",
        wall, wall <= 1.5 ? "met" : "missed", t.at("scan").cpu / t.at("cat").cpu);
  }
  return 0;
}
