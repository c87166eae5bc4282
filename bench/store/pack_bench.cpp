// The pack of a file index of 100,000 records, every second one marked
// deleted, headless through its question and closing message, against `cp`
// of the same index on the same disk followed by `sync` of the copy: the
// pack reads it all, writes half and makes the copy lasting before it takes
// the index's place. Goal: within 3x. Each iteration starts from the index
// written anew, not timed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/exit_path.hpp"
#include "frame/program.hpp"
#include "kit/headless.hpp"
#include "kit/keys.hpp"
#include "kit/kit.hpp"
#include "maintain/maintenance.hpp"
#include "platform/dos.hpp"
#include "store/data_files.hpp"
#include "store/file_index.hpp"
#include "store/index_strings.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velm;
using Clock = std::chrono::steady_clock;

constexpr int kRecords = 100'000;

std::string index_contents() {
  std::string bytes;
  for (int n = 1; n <= kRecords; ++n) {
    store::FILEINDX r;
    store::set_fixed_text(r.filename, "F" + std::to_string(1000000 + n).substr(1) + ".DAT");
    r.directory = "C:\\ARCHIVE\\DATA\\";
    r.description = "Monthly figures";
    r.recflag = n % 2 == 0 ? 'D' : ' ';
    r.fsize = 5000;
    const auto stored = store::encode(r);
    bytes.append(stored.begin(), stored.end());
  }
  return bytes;
}

class PackRig {
 public:
  PackRig() {
    std::string pattern = (fs::temp_directory_path() / "velm-bench-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    fs::create_directories(root_ / "data");
    platform::DriveTable table;
    table.set('V', {platform::DriveKind::fixed, root_ / "data"});
    table.initial_drive = 21;
    dos_ = std::make_unique<platform::Dos>(std::move(table));
    program_ = std::make_unique<Program>(*dos_, kit_);
    program_->frame.program_directory = "V:";
    install_exit_path(*program_);  // the pack closes the data files through it
  }
  ~PackRig() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path index_path() const { return root_ / "data" / "VLXFILIX.DAT"; }
  fs::path copy_path() const { return root_ / "copy.dat"; }

  void prepare(const std::string& contents) {
    std::ofstream(index_path(), std::ios::binary) << contents;
    if (store::open_data_files(*program_, "V:\\VELM.EXE") != 0) std::abort();
    keys_.type({kit::kKeyEnter});
    keys_.when("Index successfully packed", {kit::kKeyEnter});
  }

  void pack() {
    if (maintain::pack_file_index(*program_) != kit::kKeyEnter) std::abort();
  }

 private:
  fs::path root_;
  kit::HeadlessBackend keys_;
  kit::Kit kit_{keys_};
  std::unique_ptr<platform::Dos> dos_;
  std::unique_ptr<Program> program_;
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void PackAgainstCopyAndSync(benchmark::State& state) {
  const std::string contents = index_contents();
  PackRig rig;
  const std::string copy = "cp '" + rig.index_path().string() + "' '" + rig.copy_path().string() +
                           "' && sync '" + rig.copy_path().string() + "'";
  double pack_total = 0, copy_total = 0;
  for (auto _ : state) {
    rig.prepare(contents);
    if (std::system(copy.c_str()) != 0) std::abort();  // warm and equal for both
    fs::remove(rig.copy_path());

    auto start = Clock::now();
    rig.pack();
    const double pack = seconds_since(start);

    std::ofstream(rig.index_path(), std::ios::binary) << contents;
    start = Clock::now();
    if (std::system(copy.c_str()) != 0) std::abort();
    copy_total += seconds_since(start);
    fs::remove(rig.copy_path());

    pack_total += pack;
    state.SetIterationTime(pack);
  }
  state.counters["pack_ms"] = 1000 * pack_total / double(state.iterations());
  state.counters["cp_sync_ms"] = 1000 * copy_total / double(state.iterations());
  state.counters["ratio"] = pack_total / copy_total;
}

BENCHMARK(PackAgainstCopyAndSync)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
