// A restore of 10,000 small stored files from one volume on the same disk,
// headless through the restore form (F10, "Restore", the closing message)
// into a tree deleted beforehand, against `tar -xf` of the same tree into
// an empty directory. Goal: within 2x of tar. The archive run that makes
// the volume is done once and not timed; each iteration starts from the
// data files and volume it left, with the tree gone.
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
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/exit_path.hpp"
#include "archive/archive_run.hpp"
#include "archive/process_record.hpp"
#include "archive/selection.hpp"
#include "frame/paths.hpp"
#include "frame/program.hpp"
#include "kit/headless.hpp"
#include "kit/keys.hpp"
#include "kit/kit.hpp"
#include "platform/dos.hpp"
#include "platform/program_end.hpp"
#include "restore/restore_form.hpp"
#include "store/data_files.hpp"
#include "store/index_strings.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velm;
using Clock = std::chrono::steady_clock;

// Times a scripted restore and a tar extraction of the same generated tree, and prints how they
// compare. One Tree, built on first use, holds the source files, a reference copy, the tar and the
// directories that stand for drives; a Session opens a program on those drives and feeds it keys.
// The archive run has to come before the first deletion of the source tree, because it reads those
// files and leaves on disk what later Sessions restore from. Both benchmarks measure with a
// Stopwatch and leave their means in timings(), where print_ratio finds them after the run.
constexpr int kFiles = 10'000;
constexpr int kDirectories = 50;
constexpr int kEnterKey = 13;

// C:\DATA\Dnn\Fnnnnn.TXT of 100 bytes to 4 KB, a copy of it kept for
// checking, and its tar made once.
class Tree {
 public:
  Tree() {
    std::string pattern = (fs::temp_directory_path() / "velm-bench-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    // The fixed seed gives the same sizes and bytes on every run, so results can be compared
    // between runs. Sizes range from 100 to 4,099 bytes.
    std::mt19937 rng(20261214);
    for (int i = 0; i < kFiles; ++i) {
      char directory[8], name[16];
      // 10,000 / 50 puts 200 files in each directory: files 0 to 199 go to D00, and file 9,999 to
      // D49.
      std::snprintf(directory, sizeof directory, "D%02d", i / (kFiles / kDirectories));
      std::snprintf(name, sizeof name, "F%05d.TXT", i);
      fs::create_directories(data_tree() / directory);
      std::string bytes(100 + rng() % 4000, ' ');
      for (char& c : bytes) c = char('a' + rng() % 26);
      std::ofstream(data_tree() / directory / name, std::ios::binary) << bytes;
      paths_.push_back(fs::path(directory) / name);
      bytes_ += bytes.size();
    }
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "shelf");
    fs::create_directories(root_ / "out");
    // The reference copy must be taken before any benchmark runs, since RestoreRun deletes the
    // original and restored() compares against this one.
    run("cp -a '" + data_tree().string() + "' '" + (root_ / "kept").string() + "'");
    run("tar -cf '" + tar().string() + "' -C '" + (root_ / "c").string() + "' DATA");
  }
  ~Tree() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  const fs::path& root() const { return root_; }
  fs::path data_tree() const { return root_ / "c" / "DATA"; }
  fs::path tar() const { return root_ / "TREE.TAR"; }
  const std::vector<fs::path>& paths() const { return paths_; }
  std::size_t bytes() const { return bytes_; }

  platform::DriveTable drives() const {
    platform::DriveTable table;
    table.set('C', {platform::DriveKind::fixed, root_ / "c"});
    table.set('V', {platform::DriveKind::fixed, root_ / "data"});
    table.set('A', {platform::DriveKind::removable, {}, root_ / "shelf"});  // no size: one volume
    // Drives count from zero at A, so 2 is C.
    table.initial_drive = 2;
    return table;
  }

  // Every file back with its bytes.
  bool restored() const {
    for (const fs::path& path : paths_) {
      std::ifstream a(data_tree() / path, std::ios::binary), b(root_ / "kept" / path, std::ios::binary);
      if (!a || std::string(std::istreambuf_iterator<char>(a), {}) != std::string(std::istreambuf_iterator<char>(b), {}))
        return false;
    }
    return true;
  }

  static void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) std::abort();
  }

 private:
  fs::path root_;
  std::vector<fs::path> paths_;
  std::size_t bytes_ = 0;
};

const Tree& tree() {
  static const Tree made;
  return made;
}

// The order of the members matters: kit holds on to keys, and program to dos and kit, so those
// must be built first and destroyed last.
struct Session {
  platform::Dos dos;
  kit::HeadlessBackend keys;
  kit::Kit kit{keys};
  Program program{dos, kit};

  explicit Session(const Tree& files) : dos(files.drives()) {
    install_exit_path(program);
    program.frame.console = [](std::string_view) {};
    program.frame.program_directory = "V:";
    // The data files lie on V:, outside the tree that gets deleted, so a new Session opens what
    // the archive run left there.
    if (store::open_data_files(program, "V:\\VELM.EXE") != 0) std::abort();
    program.options.arcdrive = 'A';
    store::set_fixed_text(program.options.arcpath, "\\");
    program.options.ctype = 'N';
    program.options.delete_ = '4';
    program.options.verify = {'N', 0};
    program.options.logging = 'N';
    program.options.resetattr = 'N';
    program.run.overlay_mode = 'Y';
    keys.always("  Waiting  ", {kEnterKey});
    keys.always("Press <Enter> to continue...", {kEnterKey});
  }

  // The tree onto volume 1, once.
  void archive(const Tree& files) {
    program.frame.diskscan_mode = true;
    for (const fs::path& path : files.paths()) {
      const std::string dos_path = "C:\\DATA\\" + path.parent_path().string() + "\\" + path.filename().string();
      FoundEntry found;
      archive::PROCESS record;
      // The order of the tests counts: find_first fills the size, date and time that make_process
      // reads, and only a completed record may join the selection.
      if (find_first(program, dos_path, 0x07, found) != 0 ||
          !archive::make_process(record, dos_path, found.fsize, found.fdate, found.ftime, uint8_t(found.attribute)) ||
          !archive::add_to_selection(program, record))
        std::abort();
      // The total is kept by hand here. At most 10,000 files of 4,099 bytes make 40,990,000, well
      // within 32 bits.
      program.archive.run_total_bytes += int32_t(found.fsize);
    }
    if (catching([&] { return archive::archive_run(program, "V:\\VELM.EXE"); }) != 0) std::abort();
  }

  // Everything archived, restored where it came from: the form as it
  // comes, "Restore", the closing message.
  int restore() {
    program.frame.restore_mode = true;
    // The answers are registered before the form starts, because the form runs to its end within
    // the one call below.
    keys.when("Press F10 to begin", {kit::kKeyF10});
    keys.when("or Restore them", {'R'});
    keys.when("Restore request has been completed successfully.", {kEnterKey});
    return catching([&] { return restore::restore_form(program); });
  }

  // Turns the ways a run can stop early into numbers, so that only a normal return of 0 counts as
  // success. A program end with exit code 0 becomes 1000 and still fails; 2000 means the script
  // had no key left to give.
  template <class Body>
  static int catching(Body body) {
    try {
      return body();
    } catch (const ProgramEnd& end) {
      return 1000 + end.exit_code;
    } catch (const kit::NoMoreKeys&) {
      return 2000;
    }
  }
};

// Wall time is what the goal speaks of; processor time (this thread's and
// that of waited-for children, such as tar) moves far less with the load of
// others on a shared machine.
struct Spent {
  double wall = 0;
  double cpu = 0;
  Spent& operator+=(const Spent& more) {
    wall += more.wall;
    cpu += more.cpu;
    return *this;
  }
};

class Stopwatch {
 public:
  Stopwatch() : wall_(Clock::now()), cpu_(cpu_seconds()) {}
  Spent stop() const {
    return {std::chrono::duration<double>(Clock::now() - wall_).count(), cpu_seconds() - cpu_};
  }

 private:
  // An absolute reading, of use only as a difference between two calls on the same thread.
  // Children count once they have been waited for, which std::system has done by the time it
  // returns.
  static double cpu_seconds() {
    timespec own{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &own);
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return double(own.tv_sec) + double(own.tv_nsec) / 1e9 + seconds(children.ru_utime) + seconds(children.ru_stime);
  }
  Clock::time_point wall_;
  double cpu_;
};

std::map<std::string, Spent>& timings() {
  static std::map<std::string, Spent> spent;
  return spent;
}

// Stores means, not totals: three iterations taking 6 seconds in all are kept as 2. With no
// iterations nothing is stored, which avoids a division by zero and leaves print_ratio without an
// entry.
void note(benchmark::State& state, const std::string& name, const Spent& total) {
  if (state.iterations() == 0) return;
  const double n = double(state.iterations());
  timings()[name] = {total.wall / n, total.cpu / n};
  state.counters["cpu_s"] = total.cpu / n;
  state.SetBytesProcessed(int64_t(state.iterations() * tree().bytes()));
}

void TarExtract(benchmark::State& state) {
  const Tree& files = tree();
  const fs::path out = files.root() / "out";
  const std::string command = "tar -xf '" + files.tar().string() + "' -C '" + out.string() + "'";
  Spent total;
  for (auto _ : state) {
    fs::remove_all(out);
    fs::create_directories(out);
    // The watch starts after the old output is cleared, so only the command is measured, including
    // the start of its shell.
    const Stopwatch watch;
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("tar failed");
      break;
    }
    const Spent spent = watch.stop();
    state.SetIterationTime(spent.wall);
    total += spent;
  }
  fs::remove_all(out);
  note(state, "tar", total);
}

void RestoreRun(benchmark::State& state) {
  const Tree& files = tree();
  // A static initializer runs once per process, even if the benchmark function is entered again.
  // The temporary Session is destroyed before the loop makes its own.
  static const bool archived = [&] {
    Session(files).archive(files);
    return true;
  }();
  (void)archived;
  Spent total;
  for (auto _ : state) {
    fs::remove_all(files.data_tree());
    std::optional<Session> session;
    // Opening the data files happens here, before the watch starts, and the Session is destroyed
    // after it stops; neither is measured.
    session.emplace(files);
    const Stopwatch watch;
    const int result = session->restore();
    const Spent spent = watch.stop();
    state.SetIterationTime(spent.wall);
    total += spent;
    // The comparison of all files runs after the time is taken, and only if the restore itself
    // answered 0.
    if (result != 0 || !files.restored()) {
      state.SkipWithError(result != 0 ? ("the restore answered " + std::to_string(result)).c_str()
                                      : "a file did not come back whole");
      break;
    }
  }
  note(state, "restore", total);
}

// Manual time makes the library use the values given to SetIterationTime, leaving out the
// clearing, set-up and checking inside the loops.
BENCHMARK(TarExtract)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(RestoreRun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Prints nothing unless both names were noted, as when a filter leaves one benchmark out. Wall
// time alone decides the goal: 3 seconds against 2 gives 1.50x, which meets 2.0.
void print_ratio(const char* what, const std::string& name, const std::string& reference, double goal) {
  const auto& t = timings();
  if (!t.count(name) || !t.count(reference)) return;
  const double wall = t.at(name).wall / t.at(reference).wall;
  const double cpu = t.at(name).cpu / t.at(reference).cpu;
  std::printf("%-44s %5.2fx wall (goal %.1fx: %s), %5.2fx processor time\n", what, wall, goal,
              wall <= goal ? "met" : "missed", cpu);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_ratio("restore of 10,000 stored files against tar -xf", "restore", "tar", 2.0);
  return 0;
}
