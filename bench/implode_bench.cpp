// Implode and explode side by side with the reference implementation of the
// format, on a mixed corpus gathered from this machine at run time: sizes per
// input and in total, then speeds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "implode/implode.hpp"
#include "implode/reference.hpp"

namespace {

namespace ours = velm::implode;
using velm::implode::testing::kReferenceWorkSize;
using Bytes = std::vector<unsigned char>;
// Each registered benchmark runs this many times over; Collector then keeps the fastest run, so
// more repetitions steady the summary and lengthen the run.
constexpr int kRepetitions = 7;

struct Sample {
  std::string name;
  Bytes data;
};

// Reads at most cap bytes. A path that cannot be opened leaves gcount at 0 and so gives an empty
// result, which the callers take as "not there".
Bytes read_file(const std::filesystem::path& path, std::size_t cap) {
  std::ifstream file(path, std::ios::binary);
  Bytes data(cap);
  file.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(cap));
  data.resize(static_cast<std::size_t>(file.gcount()));
  return data;
}

// The first readable file of the candidates, or nothing.
void add_file(std::vector<Sample>& corpus, const std::string& name,
              std::initializer_list<const char*> candidates, std::size_t cap) {
  for (const char* path : candidates) {
    Bytes data = read_file(path, cap);
    // An empty file counts as missing too, and the next candidate is tried. When none will do, the
    // corpus goes without this input, so totals compare only between runs on the same machine.
    if (!data.empty()) {
      corpus.push_back(
          {name + " (" + std::filesystem::path(path).filename().string() + ")", std::move(data)});
      return;
    }
  }
}

Bytes concatenated_licenses() {
  Bytes all;
  // The order of a directory walk is unspecified, and repeats across files depend on it, so
  // compressed sizes may differ a little between machines holding the same licenses.
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/common-licenses")) {
    if (!entry.is_regular_file()) continue;
    Bytes data = read_file(entry.path(), 1 << 20);
    all.insert(all.end(), data.begin(), data.end());
  }
  return all;
}

Bytes varied_runs(std::size_t n) {
  // A fixed seed, so that repeated runs of the program measure the same bytes.
  std::mt19937 rng(7);
  Bytes out;
  while (out.size() < n) out.insert(out.end(), 1 + rng() % 3000, static_cast<unsigned char>(rng()));
  // The last run may overshoot n by up to 2,999 bytes; this cuts it back.
  out.resize(n);
  return out;
}

// Words drawn unevenly from a small made-up vocabulary: short repeats at
// every position, the hardest case for the search.
Bytes random_words(std::size_t n) {
  std::mt19937 rng(11);
  std::vector<std::string> words(1000);
  for (auto& w : words)
    for (unsigned k = 2 + rng() % 8; k > 0; --k) w += static_cast<char>('a' + rng() % 26);
  Bytes out;
  while (out.size() < n) {
    // The product of two even draws leans towards the low indices: 500 and 400 pick word 200. The
    // largest, 999 * 999 / 1000, is 998, so the index stays inside the 1,000 words.
    const std::string& w = words[(rng() % 1000) * (rng() % 1000) / 1000];
    out.insert(out.end(), w.begin(), w.end());
    out.push_back(rng() % 10 == 0 ? '\n' : ' ');
  }
  out.resize(n);
  return out;
}

std::vector<Sample> load_corpus() {
  std::vector<Sample> corpus;
  if (Bytes text = concatenated_licenses(); !text.empty())
    corpus.push_back({"text (common licenses)", std::move(text)});
  add_file(corpus, "source", {"/usr/include/c++/12/bits/stl_algo.h", "/usr/include/stdio.h"}, 1 << 20);
  add_file(corpus, "source", {"/usr/include/c++/12/bits/basic_string.h"}, 1 << 20);
  add_file(corpus, "executable", {"/usr/bin/cmake", "/usr/bin/bash"}, 2 << 20);
  add_file(corpus, "executable", {"/usr/bin/ls"}, 1 << 20);
  add_file(corpus, "compressed",
           {"/usr/share/doc/git-man/changelog.gz", "/usr/share/doc/valgrind/valgrind_manual.ps.gz",
            "/usr/share/doc/libharfbuzz0b/changelog.gz"},
           1 << 20);
  // These last three inputs need no file, so the corpus is never empty, whatever the machine has
  // installed.
  corpus.push_back({"words at random", random_words(1 << 20)});
  corpus.push_back({"run of one byte", Bytes(1 << 20, 0)});
  corpus.push_back({"runs of varied bytes", varied_runs(1 << 20)});
  return corpus;
}

const std::vector<Sample>& corpus() {
  // Built on the first call, which main makes for its heading line, so reading the files falls
  // into no timing.
  static const std::vector<Sample> samples = load_corpus();
  return samples;
}

// Uncompressed size of one pass over the corpus; both speed benchmarks count their throughput in
// it.
std::size_t corpus_bytes() {
  std::size_t total = 0;
  for (const Sample& s : corpus()) total += s.data.size();
  return total;
}

// Plain memory in and out, the same for both implementations.
struct Pipe {
  const unsigned char* in = nullptr;
  std::size_t in_size = 0, at = 0;
  Bytes* out = nullptr;
  // How much of *out is output of this run. The vector may be longer, with bytes of earlier runs
  // behind this point.
  std::size_t out_size = 0;

  // Hands out the next piece of the input, shorter at its end, and then 0, which tells the coder
  // that nothing is left.
  unsigned take(char* buffer, unsigned size) {
    std::size_t n = std::min<std::size_t>(size, in_size - at);
    // An empty input may come with a null pointer, which memcpy must not be given even for no
    // bytes.
    if (n > 0) std::memcpy(buffer, in + at, n);
    at += n;
    return static_cast<unsigned>(n);
  }
  void give(const char* buffer, unsigned size) {
    // Doubling keeps reallocations few, and the max covers a piece larger than that. With 65,000
    // bytes held in 65,536, a piece of 4,096 grows the vector to 131,072.
    if (out_size + size > out->size()) out->resize(std::max(out->size() * 2, out_size + size));
    std::memcpy(out->data() + out_size, buffer, size);
    out_size += size;
  }
};

// The two libraries want different callback signatures: 16-bit sizes and a count back from the
// writer here, unsigned int and no answer from the writer below. All four only forward to Pipe, so
// neither side gets cheaper input or output.
unsigned ours_read(char* b, std::uint16_t* n, void* p) { return static_cast<Pipe*>(p)->take(b, *n); }
unsigned ours_write(char* b, std::uint16_t* n, void* p) {
  static_cast<Pipe*>(p)->give(b, *n);
  return *n;
}
unsigned int reference_read(char* b, unsigned int* n, void* p) { return static_cast<Pipe*>(p)->take(b, *n); }
void reference_write(char* b, unsigned int* n, void* p) { static_cast<Pipe*>(p)->give(b, *n); }

enum class Side { ours, reference };

// Buffers that outlive a call: once out has grown to the largest result, later calls no longer pay
// for allocation. Each call overwrites out from the start, so a result must be used or copied
// before the next one.
struct Coder {
  // Shared by both sides, hence the larger of the two sizes.
  std::vector<char> work = std::vector<char>(std::max(kReferenceWorkSize, ours::kPumpWorkSize));
  Bytes out = Bytes(1 << 16);

  // Returns the output size (0 after a failure).
  std::size_t implode(Side side, const Bytes& in, unsigned dictionary) {
    Pipe pipe{in.data(), in.size(), 0, &out};
    if (side == Side::ours) {
      ours::implode({ours_read, ours_write, &pipe}, work, ours::kBinary, dictionary);
    } else {
      unsigned int type = 0, size = dictionary;
      ::implode(reference_read, reference_write, work.data(), &pipe, &type, &size);
    }
    return pipe.out_size;
  }

  // Leaves the expanded bytes at the front of out for the caller to compare. A failure gives 0
  // even when some bytes had been written.
  std::size_t explode(Side side, const Bytes& in) {
    Pipe pipe{in.data(), in.size(), 0, &out};
    int result = side == Side::ours
                     ? ours::explode({ours_read, ours_write, &pipe}, {work.data(), ours::kPumpWorkSize})
                     : static_cast<int>(::explode(reference_read, reference_write, work.data(), &pipe));
    return result == 0 ? pipe.out_size : 0;
  }

  Bytes implode_copy(Side side, const Bytes& in, unsigned dictionary) {
    std::size_t n = implode(side, in, dictionary);
    // Only the first n bytes belong to this stream; out may be longer.
    return Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
  }
};

// --- sizes ---

bool print_sizes() {
  Coder coder;
  bool every_stream_read_back = true;
  for (unsigned dictionary : ours::kDictionarySizes) {
    std::printf("\nDictionary %u: compressed sizes (bytes)\n", dictionary);
    std::printf("  %-44s %10s %10s %10s %8s\n", "input", "original", "ours", "reference", "ours/ref");
    std::size_t total_in = 0, total_ours = 0, total_reference = 0;
    for (const Sample& s : corpus()) {
      // This has to be a copy: the reference's implode and the explode after it both write over
      // coder.out.
      Bytes mine = coder.implode_copy(Side::ours, s.data, dictionary);
      std::size_t theirs = coder.implode(Side::reference, s.data, dictionary);
      // The length is checked first, so the comparison runs only when out holds at least that many
      // bytes.
      bool readable = coder.explode(Side::reference, mine) == s.data.size() &&
                      std::equal(s.data.begin(), s.data.end(), coder.out.begin());
      total_in += s.data.size();
      total_ours += mine.size();
      total_reference += theirs;
      every_stream_read_back = every_stream_read_back && readable;
      // Below 100% our stream is the smaller: 900 bytes against 1,000 print as 90.00%.
      std::printf("  %-44s %10zu %10zu %10zu %7.2f%%%s%s\n", s.name.c_str(), s.data.size(), mine.size(),
                  theirs, 100.0 * static_cast<double>(mine.size()) / static_cast<double>(theirs),
                  mine.size() > theirs ? "  LARGER" : "", readable ? "" : "  NOT READ BACK");
    }
    std::printf("  %-44s %10zu %10zu %10zu %7.2f%%  (%.2f%% smaller)\n", "total", total_in, total_ours,
                total_reference,
                100.0 * static_cast<double>(total_ours) / static_cast<double>(total_reference),
                100.0 - 100.0 * static_cast<double>(total_ours) / static_cast<double>(total_reference));
  }
  std::printf("\nEvery stream read back by the reference: %s\n\n", every_stream_read_back ? "yes" : "NO");
  return every_stream_read_back;
}

// --- speeds ---

double cpu_seconds() {
  // Processor time of this thread alone, so spells in which the machine runs something else are
  // not counted. Only differences between two calls mean anything.
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Implode speed input by input, the two sides taking turns; the best of a
// few turns each.
void print_implode_speed_per_input() {
  Coder coder;
  std::printf("Implode speed per input (MB/s, best of 5 turns)\n");
  std::printf("  %-44s %10s %8s %8s %7s\n", "input", "dictionary", "ours", "ref", "ratio");
  for (unsigned dictionary : ours::kDictionarySizes)
    for (const Sample& s : corpus()) {
      // Seconds, set far above any real turn so that the first one replaces them.
      double best[2] = {1e9, 1e9};
      for (int turn = 0; turn < 5; ++turn)
        for (Side side : {Side::ours, Side::reference}) {
          double start = cpu_seconds();
          coder.implode(side, s.data, dictionary);
          double& b = best[side == Side::ours ? 0 : 1];
          b = std::min(b, cpu_seconds() - start);
        }
      double mb = static_cast<double>(s.data.size()) / 1e6;
      // Speed is size over time and the size is the same, so the ratio is the reference's time
      // over ours: 0.02 s against 0.05 s gives 2.50x, and above 1 ours is faster.
      std::printf("  %-44s %10u %8.1f %8.1f %6.2fx\n", s.name.c_str(), dictionary, mb / best[0], mb / best[1],
                  best[1] / best[0]);
    }
  std::printf("\n");
}

// One iteration is a pass over the whole corpus, so large inputs weigh more than small ones. The
// Coder is made outside the timed loop.
void BM_Implode(benchmark::State& state, Side side, unsigned dictionary) {
  Coder coder;
  for (auto _ : state)
    for (const Sample& s : corpus()) benchmark::DoNotOptimize(coder.implode(side, s.data, dictionary));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus_bytes()));
}

// Both sides expand the same streams, the ones our implode writes.
void BM_Explode(benchmark::State& state, Side side, unsigned dictionary) {
  Coder coder;
  std::vector<Bytes> streams;
  // Made before the timed loop, and copied because each implode reuses the Coder's out.
  for (const Sample& s : corpus()) streams.push_back(coder.implode_copy(Side::ours, s.data, dictionary));
  for (auto _ : state)
    for (const Bytes& stream : streams) benchmark::DoNotOptimize(coder.explode(side, stream));
  // Counts the bytes that come out, not the shorter streams that go in, so the figures are on the
  // same scale as those for implode.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus_bytes()));
}

// Keeps each benchmark's best repetition for the summary: on a shared
// machine the best is the run least disturbed by others.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> mb_per_s;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Repetitions also produce summary rows such as mean and standard deviation; those are not
      // runs and must not compete for the best.
      if (run.run_type != Run::RT_Iteration) continue;
      double speed = run.counters.at("bytes_per_second") / 1e6;
      // The key is the name as registered, without the suffixes the library adds for repetitions
      // and minimum time. A new entry starts at 0, so the first speed replaces it.
      double& best = mb_per_s[run.run_name.function_name];
      best = std::max(best, speed);
    }
    // The base class still prints the usual table.
    ConsoleReporter::ReportRuns(runs);
  }
};

void print_speeds(const Collector& collector) {
  std::printf("\nSpeeds over the whole corpus (MB/s of uncompressed data)\n");
  std::printf("  %-8s %10s %10s %10s %7s\n", "", "dictionary", "ours", "reference", "ratio");
  for (const char* op : {"implode", "explode"})
    for (unsigned dictionary : ours::kDictionarySizes) {
      auto find = [&](const char* side) {
        // Must be put together just as main builds the names it registers, or the row silently
        // drops out.
        auto it = collector.mb_per_s.find(std::string(op) + "/" + side + "/" + std::to_string(dictionary));
        return it == collector.mb_per_s.end() ? 0.0 : it->second;
      };
      double mine = find("ours"), theirs = find("reference");
      // A benchmark left out by a command-line filter has speed 0; skipping its row also avoids
      // dividing by it.
      if (mine == 0 || theirs == 0) continue;
      std::printf("  %-8s %10u %10.1f %10.1f %6.2fx\n", op, dictionary, mine, theirs, mine / theirs);
    }
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("Corpus: %zu inputs, %zu bytes\n", corpus().size(), corpus_bytes());
  print_sizes();
  print_implode_speed_per_input();
  for (unsigned dictionary : ours::kDictionarySizes) {
    for (auto [side, name] : {std::pair{Side::ours, "ours"}, std::pair{Side::reference, "reference"}}) {
      std::string suffix = std::string(name) + "/" + std::to_string(dictionary);
      benchmark::RegisterBenchmark(("implode/" + suffix).c_str(), BM_Implode, side, dictionary)
          ->Unit(benchmark::kMillisecond)
          ->Repetitions(kRepetitions)
          ->MinTime(0.2);
      benchmark::RegisterBenchmark(("explode/" + suffix).c_str(), BM_Explode, side, dictionary)
          ->Unit(benchmark::kMillisecond)
          ->Repetitions(kRepetitions)
          ->MinTime(0.2);
    }
  }
  // Repetitions of both sides take turns, so that a busy spell on the
  // machine does not fall on one side only.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  // Placed right after the program name, so that the same flag given by the user comes later and
  // wins. The string must live until Initialize has read it, as args holds only pointers.
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  // Needs the collected speeds, so it can only follow the run.
  print_speeds(collector);
  benchmark::Shutdown();
  return 0;
}
