// The file viewer on a 50 MB text file of numbered lines and on a 50 KB one
// (the same lines), headless in this process: from V to the first screen,
// and from there to the last viewable line (End once the first shows).
// Reference in the same run: `less +G` in an 80x25 pseudo-terminal on the
// 497 lines the viewer can show, until it has drawn the last of them.
// Goals: first screen within 50 ms; the end within 2x of less; time and
// peak memory equal for both sizes. `peak_bytes` is what the view held at
// most; `vm_hwm_kb` the peak resident size of a process that made one view.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "frame/program.hpp"
#include "kit/headless.hpp"
#include "kit/keys.hpp"
#include "kit/kit.hpp"
#include "platform/dos.hpp"
#include "viewer/viewer.hpp"

namespace fs = std::filesystem;
using namespace velm;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint64_t kLarge = 50ull << 20;
constexpr uint64_t kSmall = 50ull << 10;
const char* const kLastShown = "00000497";  // the 497th line of the file

std::string numbered_line(int n) {
  char line[16];
  std::snprintf(line, sizeof line, "%08d\r\n", n);
  return line;
}

void write_numbered(const fs::path& file, uint64_t size) {
  std::string text;
  for (int n = 1; text.size() < size; ++n) text += numbered_line(n);
  text.resize(size);
  std::ofstream(file, std::ios::binary) << text;
}

struct Setup {
  fs::path root;
  Setup() {
    std::string pattern = (fs::temp_directory_path() / "velm-viewer-bench-XXXXXX").string();
    root = mkdtemp(pattern.data());
    fs::create_directories(root / "c");
    write_numbered(root / "c" / "LARGE.TXT", kLarge);
    write_numbered(root / "c" / "SMALL.TXT", kSmall);
    std::string head;
    for (int n = 1; n <= 497; ++n) head += numbered_line(n);
    std::ofstream(root / "HEAD.TXT", std::ios::binary) << head;
  }
  ~Setup() { fs::remove_all(root); }
};

Setup& setup() {
  static Setup s;
  return s;
}

struct Timings {
  double first = 0, end = 0;
  std::size_t peak_bytes = 0;
};

// One view from V to Esc; the times of the first screen and of the screen
// showing the last line.
Timings view_once(const fs::path& root, const char* name, uint64_t size) {
  platform::DriveTable table;
  table.set('C', {platform::DriveKind::fixed, root / "c"});
  table.initial_drive = 2;
  platform::Dos dos(table);
  kit::HeadlessBackend keys;
  kit::Kit kit{keys};
  Program program{dos, kit};
  viewer::ViewMemory memory;
  const std::string title = std::string(" ") + name;
  std::optional<Clock::time_point> first, end;
  keys.on_present = [&](const kit::Screen& screen) {
    if (!first && screen.row_text(0).find(title) != std::string::npos) first = Clock::now();
    if (!first || end) return;
    for (int row = 1; row < kit::kRows - 1; ++row)
      if (screen.row_text(row).find(kLastShown) != std::string::npos) end = Clock::now();
  };
  keys.when(title, {kit::kKeyEnd});
  keys.when(kLastShown, {kit::kKeyEsc});
  const auto start = Clock::now();
  viewer::ZORVVIEW(program, {0x20, 0, 0x5D8D, uint32_t(size), name}, memory);
  if (!first || !end) std::abort();
  return {std::chrono::duration<double>(*first - start).count(),
          std::chrono::duration<double>(*end - start).count(), memory.peak()};
}

long vm_hwm_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// The peak resident size of a fresh process that made one view.
long view_hwm_in_child(const fs::path& root, const char* name, uint64_t size) {
  int out[2];
  if (pipe(out) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    view_once(root, name, size);
    const long kb = vm_hwm_kb();
    if (write(out[1], &kb, sizeof kb) != sizeof kb) _exit(1);
    _exit(0);
  }
  close(out[1]);
  long kb = -1;
  if (read(out[0], &kb, sizeof kb) != sizeof kb) kb = -1;
  close(out[0]);
  waitpid(child, nullptr, 0);
  return kb;
}

// `less +G` in an 80x25 pseudo-terminal until the last line is drawn.
double less_to_end(const fs::path& file) {
  winsize size{25, 80, 0, 0};
  int master = -1;
  const auto start = Clock::now();
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    setenv("TERM", "xterm", 1);
    setenv("LESS", "", 1);
    execlp("less", "less", "+G", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  char buffer[4096];
  while (seen.find(kLastShown) == std::string::npos) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, std::size_t(n));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (write(master, "q", 1) != 1) kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  close(master);
  return seen.find(kLastShown) == std::string::npos ? -1 : seconds;
}

void BM_View(benchmark::State& state, const char* name, uint64_t size) {
  Setup& s = setup();
  double first = 0, end = 0, less = 0;
  std::size_t peak = 0;
  for (auto _ : state) {
    const Timings t = view_once(s.root, name, size);
    first += t.first;
    end += t.end;
    peak = t.peak_bytes;
    const double l = less_to_end(s.root / "HEAD.TXT");
    if (l < 0) state.SkipWithError("less did not show the last line");
    less += l;
  }
  const double n = double(state.iterations());
  state.counters["first_ms"] = first / n * 1000;
  state.counters["end_ms"] = end / n * 1000;
  state.counters["less_end_ms"] = less / n * 1000;
  state.counters["end_ratio"] = less > 0 ? end / less : 0;
  state.counters["peak_bytes"] = double(peak);
  state.counters["vm_hwm_kb"] = double(view_hwm_in_child(s.root, name, size));
}

}  // namespace

BENCHMARK_CAPTURE(BM_View, large_50MB, "LARGE.TXT", kLarge)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_View, small_50KB, "SMALL.TXT", kSmall)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_MAIN();
