// The file index read from start to end with 'G', and every record updated
// in ascending order with 'U'. Both must be one pass over the file: the rate
// per record stays the same whatever the size of the index. The walk by
// length words that every opening of the data files makes must cost a small
// part of a read with 'G'.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../../fuzz/store/index_fuzz_body.hpp"
#include "store/file_index.hpp"
#include "store/index_io.hpp"
#include "store/index_strings.hpp"

namespace {

using namespace velm;
using store::FILEINDX;

// A program whose data drive V: holds a file index of `records` records.
class IndexBench {
 public:
  explicit IndexBench(int records) {
    std::vector<uint8_t> contents;
    for (int n = 1; n <= records; ++n) {
      auto bytes = store::encode(record(n));
      contents.insert(contents.end(), bytes.begin(), bytes.end());
    }
    rig_.load(rig_.program().files.file_index, "VLXFILIX.DAT", contents);
  }

  Program& program() { return rig_.program(); }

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
  store::fuzzing::IndexRig rig_;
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

void WalkAsTheOpeningDoes(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  IndexBench bench(records);
  Program& program = bench.program();
  const auto handle = static_cast<platform::Handle>(program.files.file_index);
  for (auto _ : state) {
    const store::IndexWalk walk = store::walk_index(program.dos, handle, store::kFileIndexShape);
    if (walk.end != store::IndexEnd::whole || walk.records != uint32_t(records))
      state.SkipWithError("walk failed");
  }
  state.SetItemsProcessed(state.iterations() * records);
}

BENCHMARK(ReadAllWithG)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(UpdateEveryRecordAscending)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(WalkAsTheOpeningDoes)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
