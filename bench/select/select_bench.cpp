// The automatic selection over a tree of 100,000 files in 1,000 directories,
// half of them older than 30 days: the whole tree, "Files older than" 30, no
// target, DISK.FIL written, headless, nothing archived; against
// `find TREE -type f -mtime +30` on the same warm tree in the same run, with
// equal counts. Goal: within 3x of find. The tree is built once and kept
// for every iteration; `ratio` is our time over find's, `cpu_ratio` our
// processor time over find's (steadier on a busy machine).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/exit_path.hpp"
#include "archive/auto_select.hpp"
#include "frame/program.hpp"
#include "frame/utilities.hpp"
#include "kit/headless.hpp"
#include "kit/kit.hpp"
#include "platform/dos.hpp"
#include "store/data_files.hpp"

namespace fs = std::filesystem;
using namespace velm;

namespace {

constexpr int kDirectories = 1000;
constexpr int kFilesEach = 100;

fs::path make_root() {
  std::string pattern = (fs::temp_directory_path() / "velm-select-bench-XXXXXX").string();
  return mkdtemp(pattern.data());
}

// Files alternate between 60 days old and 1 day old.
void build_tree(const fs::path& tree) {
  const time_t now = time(nullptr);
  for (int d = 0; d < kDirectories; ++d) {
    const fs::path dir = tree / ("D" + std::to_string(d / 100)) / ("S" + std::to_string(d));
    fs::create_directories(dir);
    for (int f = 0; f < kFilesEach; ++f) {
      const fs::path file = dir / ("F" + std::to_string(f) + ".TXT");
      std::ofstream(file) << "x";
      const time_t when = now - (f % 2 ? 60 : 1) * 86400L;
      const timespec times[2] = {{when, 0}, {when, 0}};
      utimensat(AT_FDCWD, file.c_str(), times, 0);
    }
  }
}

struct Setup {
  fs::path root = make_root();
  Setup() {
    fs::create_directories(root / "data");
    build_tree(root / "c" / "TREE");
  }
  ~Setup() { fs::remove_all(root); }
};

Setup& setup() {
  static Setup s;
  return s;
}

platform::DriveTable drives(const fs::path& root) {
  platform::DriveTable table;
  table.set('C', {platform::DriveKind::fixed, root / "c"});
  table.set('V', {platform::DriveKind::fixed, root / "data"});
  table.initial_drive = 2;
  return table;
}

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// Processor time of this process, or of its waited-for children.
double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long find_count(const fs::path& tree) {
  const std::string command = "find " + tree.string() + " -type f -mtime +30 | wc -l";
  std::FILE* pipe = popen(command.c_str(), "r");
  long count = -1;
  if (!pipe || std::fscanf(pipe, "%ld", &count) != 1) count = -1;
  if (pipe) pclose(pipe);
  return count;
}

void BM_AutoSelect(benchmark::State& state) {
  Setup& s = setup();
  platform::Dos dos(drives(s.root));
  kit::HeadlessBackend keys;
  kit::Kit kit{keys};
  Program program{dos, kit};
  install_exit_path(program);
  program.frame.program_directory = "V:";
  if (store::open_data_files(program, "V:\\VELM.EXE") != 0) std::abort();
  program.options.logging = 'N';
  program.frame.diskscan_mode = true;
  program.run.auto_whole_tree = "Y";
  uint16_t cutoff = 0;
  int relation = 0;
  if (parse_date_spec(program, "D:(30", cutoff, relation) != 0) std::abort();
  program.run.older_than_date = cutoff;

  double ours = 0, theirs = 0, our_cpu = 0, their_cpu = 0;
  long found = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    double cpu = cpu_seconds(RUSAGE_SELF);
    archive::auto_select(program, "C:\\TREE", "");
    our_cpu += cpu_seconds(RUSAGE_SELF) - cpu;
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    start = std::chrono::steady_clock::now();
    cpu = cpu_seconds(RUSAGE_CHILDREN);
    found = find_count(s.root / "c" / "TREE");
    their_cpu += cpu_seconds(RUSAGE_CHILDREN) - cpu;
    theirs += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (found != program.archive.count) state.SkipWithError("counts differ");
  state.counters["files"] = double(program.archive.count);
  state.counters["find_files"] = double(found);
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
  state.counters["cpu_ratio"] = their_cpu > 0 ? our_cpu / their_cpu : 0;
}

}  // namespace

BENCHMARK(BM_AutoSelect)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
