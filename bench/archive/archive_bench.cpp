// One archive run of 10,000 files of 1 to 20 KB onto a single volume on the
// same disk (A: fed by a shelf with the host's own free space, verify off,
// originals kept, no log): stored entries against `tar -cf` of the same
// tree, imploded entries against the library alone imploding the same files
// into memory. Goals: within 2x of tar, within 1.3x of the library. Every
// iteration starts from fresh data files and an empty shelf; building the
// list and clearing up between iterations are not timed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "app/exit_path.hpp"
#include "archive/archive_run.hpp"
#include "archive/process_record.hpp"
#include "archive/selection.hpp"
#include "archive/state.hpp"
#include "frame/paths.hpp"
#include "frame/program.hpp"
#include "implode/implode.hpp"
#include "kit/headless.hpp"
#include "kit/kit.hpp"
#include "platform/dos.hpp"
#include "platform/program_end.hpp"
#include "store/data_files.hpp"
#include "store/file_index.hpp"
#include "store/index_strings.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velm;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 10'000;
constexpr int kDirectories = 50;
constexpr int kEnterKey = 13;

// Text-like lines from a skewed vocabulary, now and then a run of numbers:
// it implodes to somewhat under half, as ordinary documents do.
class Writer {
 public:
  Writer() : rng_(20261213) {
    for (int i = 0; i < 1000; ++i) {
      std::string word(2 + rng_() % 8, ' ');
      for (char& c : word) c = char('a' + rng_() % 26);
      words_.push_back(word);
    }
  }
  std::string file(std::size_t size) {
    std::string text;
    text.reserve(size + 128);
    while (text.size() < size) {
      if (rng_() % 8 == 0) {
        for (int i = 0; i < 6; ++i) text += std::to_string(rng_() % 100000) + (i < 5 ? "," : "\r\n");
        continue;
      }
      for (int n = 4 + int(rng_() % 10); n > 0; --n) {
        const auto skewed = uint64_t(rng_() % words_.size()) * (rng_() % words_.size()) / words_.size();
        text += words_[std::size_t(skewed)];
        text += n > 1 ? ' ' : '.';
      }
      text += "\r\n";
    }
    text.resize(size);
    return text;
  }
  std::size_t size() { return 1024 + rng_() % (20 * 1024 - 1024 + 1); }

 private:
  std::mt19937 rng_;
  std::vector<std::string> words_;
};

// The tree, made once: C:\DATA\Dnn\Fnnnnn.TXT, listed directory by
// directory as a walk of the disk finds them.
class Tree {
 public:
  Tree() {
    std::string pattern = (fs::temp_directory_path() / "velm-bench-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    Writer writer;
    for (int i = 0; i < kFiles; ++i) {
      char directory[8], name[16];
      std::snprintf(directory, sizeof directory, "D%02d", i / (kFiles / kDirectories));
      std::snprintf(name, sizeof name, "F%05d.TXT", i);
      fs::create_directories(root_ / "c" / "DATA" / directory);
      const std::string bytes = writer.file(writer.size());
      std::ofstream(root_ / "c" / "DATA" / directory / name, std::ios::binary) << bytes;
      paths_.push_back(std::string("C:\\DATA\\") + directory + "\\" + name);
      host_paths_.push_back(root_ / "c" / "DATA" / directory / name);
      bytes_ += bytes.size();
    }
    fs::create_directories(root_ / "out");
  }
  ~Tree() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  const fs::path& root() const { return root_; }
  fs::path data() const { return root_ / "data"; }
  fs::path shelf() const { return root_ / "shelf"; }
  const std::vector<std::string>& paths() const { return paths_; }
  const std::vector<fs::path>& host_paths() const { return host_paths_; }
  std::size_t bytes() const { return bytes_; }

  // A data directory and a shelf as a first start leaves them.
  void clear_run() const {
    fs::remove_all(data());
    fs::remove_all(shelf());
    fs::create_directories(data());
    fs::create_directories(shelf());
  }

  platform::DriveTable drives() const {
    platform::DriveTable table;
    table.set('C', {platform::DriveKind::fixed, root_ / "c"});
    table.set('V', {platform::DriveKind::fixed, data()});
    table.set('A', {platform::DriveKind::removable, {}, shelf()});  // no size=: one volume
    table.initial_drive = 2;
    return table;
  }

 private:
  fs::path root_;
  std::vector<std::string> paths_;
  std::vector<fs::path> host_paths_;
  std::size_t bytes_ = 0;
};

const Tree& tree() {
  static const Tree made;
  return made;
}

// The list in directory order, or taking one file from each directory in
// turn, as a list sorted by size or date crosses directories: more of them
// than the platform keeps listings of.
enum class Order { by_directory, interleaved };

std::vector<std::size_t> list_order(Order order) {
  std::vector<std::size_t> files;
  for (std::size_t i = 0; i < kFiles; ++i)
    files.push_back(order == Order::by_directory ? i : (i % kDirectories) * (kFiles / kDirectories) + i / kDirectories);
  return files;
}

// A program with fresh data files and the whole tree on its list (DISK.FIL:
// the PR array holds far fewer).
struct Session {
  platform::Dos dos;
  kit::HeadlessBackend keys;
  kit::Kit kit{keys};
  Program program{dos, kit};

  Session(const Tree& files, char ctype, Order order) : dos(files.drives()) {
    install_exit_path(program);
    program.frame.console = [](std::string_view) {};
    program.frame.program_directory = "V:";
    if (store::open_data_files(program, "V:\\VELM.EXE") != 0) std::abort();
    program.options.arcdrive = 'A';
    store::set_fixed_text(program.options.arcpath, "\\");
    program.options.ctype = ctype;
    program.options.delete_ = '4';
    program.options.verify = {'N', 0};
    program.options.logging = 'N';
    keys.always("  Waiting  ", {kEnterKey});
    keys.always("Press <Enter> to continue...", {kEnterKey});
    program.frame.diskscan_mode = true;
    for (std::size_t i : list_order(order)) {
      const std::string& path = files.paths()[i];
      FoundEntry found;
      archive::PROCESS record;
      if (find_first(program, path, 0x07, found) != 0 ||
          !archive::make_process(record, path, found.fsize, found.fdate, found.ftime, uint8_t(found.attribute)) ||
          !archive::add_to_selection(program, record))
        std::abort();
      program.archive.run_total_bytes += int32_t(found.fsize);
    }
  }

  int run() {
    try {
      return archive::archive_run(program, "V:\\VELM.EXE");
    } catch (const ProgramEnd& end) {
      return 1000 + end.exit_code;
    }
  }

  // Every file indexed, all on volume 1 and nowhere else.
  std::string fault(const Tree& files) {
    int records = 0;
    store::FILEINDX r;
    int32_t number = 0;
    for (int found = store::IOMF(program, 'F', number, r); found == 0; found = store::IOMF(program, 'G', number, r)) {
      ++records;
      if (r.disknbr != 1 || r.ldisknbr != 1) return "an entry left volume 1";
    }
    if (records != kFiles) return "indexed " + std::to_string(records) + " of " + std::to_string(kFiles);
    if (fs::exists(files.shelf() / "0002")) return "a second volume";
    return {};
  }
};

// Wall time is what the goals speak of; processor time (this thread's and
// that of waited-for children, such as tar) is there too, since on a shared
// machine it moves far less with the load of others.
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

// Time per iteration of each benchmark that ran, for the ratios.
std::map<std::string, Spent>& timings() {
  static std::map<std::string, Spent> spent;
  return spent;
}

void note(benchmark::State& state, const std::string& name, const Spent& total) {
  if (state.iterations() == 0) return;
  const double n = double(state.iterations());
  timings()[name] = {total.wall / n, total.cpu / n};
  state.counters["cpu_s"] = total.cpu / n;
  state.SetBytesProcessed(int64_t(state.iterations() * tree().bytes()));
}

void ratio_to(benchmark::State& state, const std::string& name, const std::string& reference,
              const std::string& counter) {
  const auto it = timings().find(reference);
  if (it == timings().end() || !timings().count(name)) return;
  state.counters[counter] = timings()[name].wall / it->second.wall;
  state.counters[counter + "_cpu"] = timings()[name].cpu / it->second.cpu;
}

void TarCreate(benchmark::State& state) {
  const Tree& files = tree();
  const fs::path archive = files.root() / "out" / "TREE.TAR";
  const std::string command = "tar -cf '" + archive.string() + "' -C '" + (files.root() / "c").string() + "' DATA";
  Spent total;
  for (auto _ : state) {
    fs::remove(archive);
    const Stopwatch watch;
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("tar failed");
      break;
    }
    const Spent spent = watch.stop();
    state.SetIterationTime(spent.wall);
    total += spent;
  }
  fs::remove(archive);
  note(state, "tar", total);
}

void ArchiveRun(benchmark::State& state, char ctype, Order order, const char* name, const char* reference,
                const char* counter) {
  const Tree& files = tree();
  Spent total;
  for (auto _ : state) {
    files.clear_run();
    std::optional<Session> session;
    session.emplace(files, ctype, order);
    const Stopwatch watch;
    const int result = session->run();
    const Spent spent = watch.stop();
    state.SetIterationTime(spent.wall);
    total += spent;
    const std::string fault = result == 0 ? session->fault(files) : "the run answered " + std::to_string(result);
    if (!fault.empty()) {
      state.SkipWithError(fault.c_str());
      break;
    }
  }
  files.clear_run();
  note(state, name, total);
  ratio_to(state, name, reference, counter);
}

// The library alone: each file read whole, then imploded into memory as
// the run does it (binary literals, the 4,096-byte dictionary).
struct Memory {
  std::span<const char> in;
  std::size_t at = 0;
  std::vector<char>* out = nullptr;
};

unsigned read_memory(char* buffer, uint16_t* size, void* context) {
  auto& m = *static_cast<Memory*>(context);
  const std::size_t n = std::min<std::size_t>(*size, m.in.size() - m.at);
  std::memcpy(buffer, m.in.data() + m.at, n);
  m.at += n;
  return unsigned(n);
}

unsigned write_memory(char* buffer, uint16_t* size, void* context) {
  auto& m = *static_cast<Memory*>(context);
  m.out->insert(m.out->end(), buffer, buffer + *size);
  return *size;
}

void ImplodeAlone(benchmark::State& state) {
  const Tree& files = tree();
  std::vector<char> work(implode::kPumpWorkSize);
  std::vector<char> bytes(20 * 1024);
  std::vector<char> out;
  Spent total;
  std::size_t imploded = 0;
  for (auto _ : state) {
    imploded = 0;
    const Stopwatch watch;
    for (const fs::path& path : files.host_paths()) {
      const int fd = ::open(path.c_str(), O_RDONLY);
      const ssize_t got = fd < 0 ? -1 : ::read(fd, bytes.data(), bytes.size());
      if (fd >= 0) ::close(fd);
      if (got < 0) std::abort();
      out.clear();
      Memory m{std::span<const char>(bytes.data(), std::size_t(got)), 0, &out};
      if (implode::implode({read_memory, write_memory, &m}, work, implode::kBinary, 4096) != implode::kOk)
        std::abort();
      imploded += out.size();
    }
    const Spent spent = watch.stop();
    state.SetIterationTime(spent.wall);
    total += spent;
  }
  state.counters["imploded_share"] = double(imploded) / double(files.bytes());
  note(state, "implode", total);
}

BENCHMARK(TarCreate)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(ArchiveRun, stored, 'N', Order::by_directory, "run N", "tar", "x_tar")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(ArchiveRun, stored_interleaved, 'N', Order::interleaved, "run N interleaved", "tar", "x_tar")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(ImplodeAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(ArchiveRun, imploded, '1', Order::by_directory, "run 1", "implode", "x_implode")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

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
  print_ratio("archive_run 'N' against tar -cf", "run N", "tar", 2.0);
  print_ratio("  the same, list interleaving 50 directories", "run N interleaved", "tar", 2.0);
  print_ratio("archive_run '1' against the library alone", "run 1", "implode", 1.3);
  return 0;
}
