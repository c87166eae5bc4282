// Filling a blank 1.44M diskette image with twenty incompressible files of
// 70,000 bytes: through the DOS layer in 32 KB writes (verify off), against
// mcopy of the same files into a copy of the same blank image. Printed at
// the end: the ratio ours / mcopy; the goal is at most 1.0.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/dos.hpp"

namespace velm::platform {
namespace {

namespace fs = std::filesystem;

// Builds the input files and a blank image once in a temporary directory, then times each way of
// filling on a new copy of that image, made while the timer is paused. Both loops take their names
// and bytes from one function-local Material, so they work from identical input. RatioReporter
// keeps the seconds per iteration under each run's name while passing the reports on to the
// console, and main looks those names up once the runs are over.
constexpr int kFiles = 20;
// A file takes 137 sectors of 512 bytes, so twenty take 2,740 of the 2,847 data sectors on a
// standard 1.44M diskette; there is little room to raise either number.
constexpr std::size_t kFileSize = 70'000;
constexpr uint32_t kWrite = 32 * 1024;

// Xorshift on a 32-bit state, keeping the low byte of each step. A state of zero would stay zero
// for good; the seeds used here, 1 to 20, all start nonzero.
std::string noise(std::size_t size, uint32_t seed) {
  std::string out(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = char(x);
  }
  return out;
}

struct Material {
  Material() {
    char pattern[] = "/tmp/velm-diskette-bench-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    base = pattern;
    blank = base / "blank.img";
    if (std::system(("MTOOLS_SKIP_CHECK=1 mformat -C -i '" + blank.string() + "' -f 1440 ::").c_str()) != 0) {
      std::abort();
    }
    for (int i = 0; i < kFiles; ++i) {
      names.push_back("FILE" + std::to_string(i) + ".BIN");
      contents.push_back(noise(kFileSize, uint32_t(i + 1)));
      std::ofstream(base / names.back(), std::ios::binary) << contents.back();
      host_list += " '" + (base / names.back()).string() + "'";
    }
  }
  ~Material() { fs::remove_all(base); }
  // Reuses one path, so the previous copy must no longer be in use; through_dos destroys its Dos
  // at the end of each iteration.
  fs::path fresh_image() const {
    fs::path image = base / "work.img";
    fs::copy_file(blank, image, fs::copy_options::overwrite_existing);
    return image;
  }

  fs::path base, blank;
  std::vector<std::string> names, contents;
  std::string host_list;
};

Material& material() {
  static Material m;
  return m;
}

void through_dos(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    DriveTable table;
    table.set('A', DriveSpec{.kind = DriveKind::removable,
                             .root = material().fresh_image(),
                             .diskette = DisketteType::k1440K});
    Dos dos(std::move(table));
    state.ResumeTiming();
    for (int i = 0; i < kFiles; ++i) {
      Handle h = 0;
      if (dos.create("A:\\" + material().names[i], 0, h) != 0) state.SkipWithError("create failed");
      const std::string& bytes = material().contents[i];
      // 70,000 bytes go out as 32,768, 32,768 and 4,464. A short write is an error even if the
      // call answers 0.
      for (std::size_t at = 0; at < bytes.size(); at += kWrite) {
        const uint32_t n = uint32_t(std::min<std::size_t>(kWrite, bytes.size() - at));
        uint32_t done = 0;
        if (dos.write(h, bytes.data() + at, n, done) != 0 || done != n) state.SkipWithError("write failed");
      }
      if (dos.close(h) != 0) state.SkipWithError("close failed");
    }
  }
}

void with_mcopy(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path image = material().fresh_image();
    state.ResumeTiming();
    const std::string command = "MTOOLS_SKIP_CHECK=1 mcopy -i '" + image.string() + "'" + material().host_list + " ::";
    if (std::system(command.c_str()) != 0) state.SkipWithError("mcopy failed");
  }
}

// The iteration count becomes part of the run's name, which main uses as its key. If the two
// differ, the lookup gives 0 and no ratio is printed.
BENCHMARK(through_dos)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(with_mcopy)->Unit(benchmark::kMillisecond)->Iterations(20);

// Keeps each run's time per iteration, for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) seconds[run.benchmark_name()] = run.real_accumulated_time / double(run.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

}  // namespace
}  // namespace velm::platform

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  velm::platform::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.seconds["through_dos/iterations:20"];
  const double theirs = reporter.seconds["with_mcopy/iterations:20"];
  if (ours > 0 && theirs > 0) std::printf("ratio ours / mcopy: %.2f (goal: at most 1.0)\n", ours / theirs);
  benchmark::Shutdown();
  return 0;
}
