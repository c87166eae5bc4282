// The external sort against the system's sort(1) on the same records:
// 1,000,000 records of 64 data bytes by a 13-byte name and an 8-byte block
// descending; sort(1) gets the same data as text lines with the same keys,
// one thread and the sort buffer's 63,488 bytes, temporary files on the
// same disk. Peak memory of the sort itself is its buffer, its table and
// the merge's blocks (see the counters).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/dos.hpp"
#include "sort/sort.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velm;

constexpr int kRecords = 1'000'000;
constexpr sort::SortKey kKeys[] = {{0, 13, sort::kString, 0}, {13, 8, sort::kBytes, 1}, sort::kEndOfKeys};

struct Data {
  fs::path dir;
  Data() {
    dir = fs::temp_directory_path() / "velm-sort-bench";
    fs::create_directories(dir / "c");
    std::ofstream records(dir / "records", std::ios::binary), lines(dir / "lines");
    std::mt19937 random(7);
    for (int i = 0; i < kRecords; ++i) {
      char data[66] = {64, 0};
      for (int k = 0; k < 13; ++k) data[2 + k] = char('A' + random() % 20);
      for (int k = 0; k < 8; ++k) data[15 + k] = char(random() % 256);
      for (int k = 23; k < 66; ++k) data[k] = char('a' + k % 26);
      records.write(data, sizeof data);
      std::string line(data + 2, 13);
      char hex[3];
      line += ' ';
      for (int k = 0; k < 8; ++k) {
        std::snprintf(hex, sizeof hex, "%02x", uint8_t(data[15 + k]));
        line += hex;
      }
      line += ' ';
      line.append(data + 23, 43);
      lines << line << '\n';
    }
  }
  ~Data() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

Data& data() {
  static Data d;
  return d;
}

void BM_SortFile(benchmark::State& state) {
  Data& d = data();
  platform::DriveTable table;
  table.set('C', {platform::DriveKind::fixed, d.dir / "c"});
  table.initial_drive = 2;
  platform::Dos dos(std::move(table));
  sort::SortState sort_state;
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(d.dir / "records", d.dir / "c" / "DISK.FIL", fs::copy_options::overwrite_existing);
    state.ResumeTiming();
    if (sort::sort_file(dos, sort_state, "C:\\DISK.FIL", "C:\\DISK.FIL", kKeys, "C:\\") != 0)
      state.SkipWithError("sort failed");
  }
  state.counters["work_files"] = sort_state.work_files_written;
  state.counters["most_live"] = sort_state.most_work_files_live;
}
BENCHMARK(BM_SortFile)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SystemSort(benchmark::State& state) {
  Data& d = data();
  const std::string command = "LC_ALL=C sort --parallel=1 -S 63488b -T '" + d.dir.string() +
                              "' -t ' ' -k1,1 -k2,2r -s -o '" + (d.dir / "sorted").string() + "' '" +
                              (d.dir / "lines").string() + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("sort(1) failed");
  }
}
BENCHMARK(BM_SystemSort)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
