// The file index read from start to end with 'G', and every record updated
// in ascending order with 'U'. Both must be one pass over the file: the rate
// per record stays the same whatever the size of the index.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "frame/program.hpp"
#include "kit/headless.hpp"
#include "kit/kit.hpp"
#include "platform/dos.hpp"
#include "store/file_index.hpp"
#include "store/index_strings.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velm;
using store::FILEINDX;

// A program whose data drive V: holds a file index of `records` records.
class IndexBench {
 public:
  explicit IndexBench(int records)
      : root_(make_root()), dos_(drives(root_)), kit_(keys_), program_(dos_, kit_) {
    program_.files.directory = "V:\\";
    std::ofstream out(root_ / "VLXFILIX.DAT", std::ios::binary);
    for (int n = 1; n <= records; ++n) {
      auto bytes = store::encode(record(n));
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    out.close();
    platform::Handle handle = 0;
    dos_.open("V:\\VLXFILIX.DAT", platform::Access::read_write, handle);
    program_.files.file_index = handle;
  }
  ~IndexBench() {
    dos_.close(static_cast<platform::Handle>(program_.files.file_index));
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  Program& program() { return program_; }

  // Every record has the same length, as the updates need.
  static FILEINDX record(int n) {
    FILEINDX r;
    store::set_fixed_text(r.filename, "F" + std::to_string(1000000 + n).substr(1) + ".DAT");
    r.directory = "C:\\ARCHIVE\\DATA\\";
    r.description = "Monthly figures";
    r.offset = n * 1000;
    r.fsize = 5000;
    return r;
  }

 private:
  static fs::path make_root() {
    std::string pattern = (fs::temp_directory_path() / "velm-index-bench-XXXXXX").string();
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

void ReadAllWithG(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  IndexBench bench(records);
  Program& program = bench.program();
  for (auto _ : state) {
    program.indexes.iomf = {};
    FILEINDX record;
    int read = 0;
    for (int32_t n = 0; store::IOMF(program, 'G', n, record) == 0;) ++read;
    if (read != records) state.SkipWithError("records missing");
  }
  state.SetItemsProcessed(state.iterations() * records);
}

void UpdateEveryRecordAscending(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  IndexBench bench(records);
  Program& program = bench.program();
  for (auto _ : state) {
    program.indexes.iomf = {};
    for (int32_t n = 1; n <= records; ++n) {
      FILEINDX record = IndexBench::record(n);
      record.expdt = static_cast<uint16_t>(state.iterations());
      int32_t number = n;
      if (store::IOMF(program, 'U', number, record) != 0) {
        state.SkipWithError("update failed");
        break;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * records);
}

BENCHMARK(ReadAllWithG)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(UpdateEveryRecordAscending)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
