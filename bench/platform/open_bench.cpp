// Opening files three directories deep, 100,000 times: the walk from the
// drive's held root (kernel resolution and our own), against resolving the
// path string as the stand-in once did (listings looked up by path, the
// root and the directory made canonical and checked, the entry stat'ed and
// then opened by its path). The goal: the walk within 1.5 times the path.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "platform/dos.hpp"
#include "platform/dos_state.hpp"
#include "platform/listing.hpp"

namespace velm::platform {
namespace {

namespace fs = std::filesystem;

constexpr int kOpens = 100'000;
constexpr int kFiles = 64;

// A drive of files at \A\B\C, its directories dated back so that listings
// are cached from the first call on.
struct Tree {
  Tree() {
    char pattern[] = "/tmp/velm-open-bench-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    base = pattern;
    fs::path dir = base / "c" / "A" / "B" / "C";
    fs::create_directories(dir);
    for (int i = 0; i < kFiles; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%03d.TXT", i);
      std::ofstream(dir / name) << name;
      paths.push_back(std::string("C:\\A\\B\\C\\") + name);
    }
    timespec old[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
    for (fs::path d = dir; d != base; d = d.parent_path()) utimensat(AT_FDCWD, d.c_str(), old, 0);
  }
  ~Tree() { fs::remove_all(base); }
  DriveTable table() const {
    DriveTable t;
    t.set('C', DriveSpec{.kind = DriveKind::fixed, .root = base / "c"});
    return t;
  }
  fs::path base;
  std::vector<std::string> paths;
};

Tree& tree() {
  static Tree t;
  return t;
}

void open_beneath_root(benchmark::State& state, bool walk) {
  Dos dos(tree().table());
  dos.set_walk_resolution(walk);
  std::size_t i = 0;
  for (auto _ : state) {
    Handle h = 0;
    if (dos.open(tree().paths[i++ % kFiles], Access::read, h) != 0) state.SkipWithError("open failed");
    (void)dos.close(h);  // read only; the open was checked
  }
}

// The former resolution, kept here only to measure against.
class PathResolution {
 public:
  explicit PathResolution(Dos::State& s) : s_(s) {}

  int open(const DosPath& p) {
    char real[PATH_MAX];
    if (!realpath(s_.drives.medium('C')->c_str(), real)) return -1;
    fs::path root = real, dir = root;
    for (std::size_t i = 0; i + 1 < p.parts.size(); ++i) {
      const DirEntry* e = listing(dir).find(p.parts[i]);
      if (!e) return -1;
      dir /= e->host;
    }
    char real_dir[PATH_MAX];
    if (!realpath(dir.c_str(), real_dir) || std::string_view(real_dir).substr(0, root.native().size()) != root.native()) {
      return -1;
    }
    const DirEntry* e = listing(dir).find(p.parts.back());
    fs::path host = dir / (e ? e->host : p.parts.back());
    struct stat link {}, st {};
    if (lstat(host.c_str(), &link) != 0 || stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  }

 private:
  const DirListing& listing(const fs::path& dir) {
    struct stat st {};
    stat(dir.c_str(), &st);
    auto& slot = cache_[dir.native()];
    if (!slot.listing || slot.inode != st.st_ino || slot.mtime != st.st_mtim.tv_sec) {
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
      slot = {st.st_ino, st.st_mtim.tv_sec, std::make_shared<DirListing>(DirListing::build(names))};
    }
    return *slot.listing;
  }
  struct Slot {
    ino_t inode = 0;
    time_t mtime = 0;
    std::shared_ptr<DirListing> listing;
  };
  Dos::State& s_;
  std::map<std::string, Slot> cache_;
};

void open_by_path(benchmark::State& state) {
  Dos::State s(tree().table());
  PathResolution resolution(s);
  std::size_t i = 0;
  for (auto _ : state) {
    DosPath p;
    int fd = s.parse(tree().paths[i++ % kFiles], PathUse::file, p) == 0 ? resolution.open(p) : -1;
    if (fd < 0) state.SkipWithError("open failed");
    ::close(fd);
  }
}

BENCHMARK(open_by_path)->Iterations(kOpens);
BENCHMARK_CAPTURE(open_beneath_root, kernel, false)->Iterations(kOpens);
BENCHMARK_CAPTURE(open_beneath_root, walk, true)->Iterations(kOpens);

}  // namespace
}  // namespace velm::platform

BENCHMARK_MAIN();
