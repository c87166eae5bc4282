// The data pump on a 100 MB file, archived to a volume on the same disk and
// expanded back: stored entries against `cp`, imploded entries against the
// implode and explode of the library alone on the same bytes. The pump
// should add little to either.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "frame/program.hpp"
#include "implode/implode.hpp"
#include "kit/headless.hpp"
#include "kit/kit.hpp"
#include "media/arc_records.hpp"
#include "media/archive_file.hpp"
#include "media/mount.hpp"
#include "media/pf.hpp"
#include "platform/dos.hpp"
#include "store/data_files.hpp"
#include "store/index_strings.hpp"
#include "transfer/pump.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velm;

// 104,857,600 bytes, which still fits the int32_t size that ASTART takes. Every benchmark here
// reports its speed against this figure, also when the data is imploded.
constexpr std::size_t kFileSize = 100u << 20;

// Binaries and text of this machine, over and over, up to 100 MB.
const std::string& corpus() {
  // Built once, on first use, and shared by the file on disk and the benchmarks of the library
  // alone, so all of them work on the same bytes.
  static const std::string bytes = [] {
    std::string all;
    std::vector<fs::path> sources;
    for (const char* dir : {"/usr/share/common-licenses", "/usr/lib/x86_64-linux-gnu", "/usr/bin"}) {
      std::error_code ec;
      // The error code keeps a missing directory from throwing; it just contributes nothing. Files
      // of 4,096 bytes or less are passed over.
      for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.is_regular_file(ec) && entry.file_size(ec) > 4096) sources.push_back(entry.path());
    }
    // A directory is listed in no fixed order. Sorting gives the same corpus on every run as long
    // as the files stay the same.
    std::sort(sources.begin(), sources.end());
    // Goes round the list until the corpus is full, taking up to 1 MiB from each file. The second
    // condition stops the loop from spinning when there are no sources.
    while (all.size() < kFileSize && !sources.empty()) {
      for (const auto& path : sources) {
        std::ifstream in(path, std::ios::binary);
        // Never asks for more than is still missing, so the corpus ends at exactly kFileSize.
        std::string part(std::min<std::size_t>(1 << 20, kFileSize - all.size()), 0);
        in.read(part.data(), std::streamsize(part.size()));
        all.append(part.data(), std::size_t(in.gcount()));
        if (all.size() >= kFileSize) break;
      }
    }
    // Changes nothing after a normal fill; with no sources at all it makes the whole corpus of
    // 'x'.
    all.resize(kFileSize, 'x');
    return all;
  }();
  return bytes;
}

// A temporary directory holding the input file, the archive directory and the data files. It must
// outlive any Session working in it, so the benchmarks declare it first and it is destroyed last.
class Workplace {
 public:
  Workplace() {
    std::string pattern = (fs::temp_directory_path() / "velm-bench-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs a modifiable string.
    root_ = mkdtemp(pattern.data());
    fs::create_directories(root_ / "c" / "DATA");
    fs::create_directories(root_ / "c" / "ARC");
    fs::create_directories(root_ / "data");
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before anything reads it.
    std::ofstream(root_ / "c" / "DATA" / "BIG.DAT", std::ios::binary) << corpus();
  }
  ~Workplace() { fs::remove_all(root_); }
  const fs::path& root() const { return root_; }

  platform::DriveTable drives() const {
    platform::DriveTable table;
    table.set('C', {platform::DriveKind::fixed, root_ / "c"});
    table.set('V', {platform::DriveKind::fixed, root_ / "data"});
    table.initial_drive = 2;
    return table;
  }

 private:
  fs::path root_;
};

// One program archiving to C:\ARC\ as a single fixed-disk archive.
struct Session {
  // The order of these members matters: kit holds on to keys, and program to dos and kit, so each
  // must be constructed before its user.
  platform::Dos dos;
  kit::HeadlessBackend keys;
  kit::Kit kit{keys};
  Program program{dos, kit};

  Session(const Workplace& place, char ctype) : dos(place.drives()) {
    if (store::open_data_files(program, "V:\\VELM.EXE") != 0) std::abort();
    program.options.arcdrive = 'C';
    store::set_fixed_text(program.options.arcpath, "\\ARC\\");
    program.options.arcdtype = media::kSingleFixedDisk;
    program.options.ctype = ctype;
    program.options.logging = 'N';
  }

  // Archives the one big file and closes the archive, so the cost of closing is part of the
  // measurement. Afterwards the index record in program.indexes describes the new entry, which
  // expand relies on.
  void archive() {
    if (media::ASTART(program, "C:\\DATA\\", "BIG.DAT", int32_t(kFileSize), 0x20, 0, 0, 1, "", "", "", 0) != 0)
      std::abort();
    if (media::pf_close(program, program.media.output_file) != 0) std::abort();
  }

  // Restores the entry that archive() wrote, so archive() must have run in the same Session. It
  // opens the archive, steps over the entry's header and lets the pump expand the data into a new
  // file.
  void expand() {
    // A copy, so the values stay put whatever later calls do to the program's own record.
    const store::FILEINDX entry = program.indexes.file_record;
    if (media::ZORVOARC(program, media::kOpenInput) != 0) std::abort();
    media::PfHandle* in = program.media.input_file.get();
    if (media::pf_seek(program, in, entry.offset, 0) != 0) std::abort();
    // The entry starts with its header length, low byte first: 0x2C 0x01 means 300 bytes.
    uint8_t length[2];
    if (media::pf_read(program, length, 2, in) != 2) std::abort();
    std::vector<uint8_t> header(length[0] | length[1] << 8);
    // The header's content is not used; reading it leaves the archive positioned at the first byte
    // of data, where expand_file begins.
    if (media::pf_read(program, header.data(), uint32_t(header.size()), in) != int32_t(header.size())) std::abort();
    platform::Handle out = 0;
    if (dos.create("C:\\DATA\\BACK.DAT", 0, out) != 0) std::abort();
    // When expanding, this handle is the file being written, despite its name.
    program.pump.source_handle = out;
    if (transfer::expand_file(program, entry.ctype, entry.csize) != 0) std::abort();
    // The checksum gathered while expanding must equal the one recorded when archiving, so a wrong
    // restore aborts rather than reporting a speed.
    if (program.pump.check.value != entry.checksum) std::abort();
    if (dos.close(out) != 0 || media::pf_close(program, program.media.input_file) != 0) std::abort();
  }
};

void ArchiveWithPump(benchmark::State& state, char ctype) {
  Workplace place;
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration writes a new archive with a new Session. The removal and the opening of the
    // data files stay outside the timing.
    fs::remove(place.root() / "c" / "ARC" / "ARCHIVE.DAT");
    Session session(place, ctype);
    state.ResumeTiming();
    session.archive();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kFileSize));
}

void ExpandWithPump(benchmark::State& state, char ctype) {
  Workplace place;
  // Archived once before the loop; each iteration then expands this same entry.
  Session session(place, ctype);
  session.archive();
  for (auto _ : state) {
    // Truncating the last iteration's 100 MB would be timed as restoring;
    // a restore writes a new file.
    state.PauseTiming();
    fs::remove(place.root() / "c" / "DATA" / "BACK.DAT");
    state.ResumeTiming();
    session.expand();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kFileSize));
}

void CopyWithCp(benchmark::State& state) {
  Workplace place;
  // The quotes keep the command intact if the temporary path contains spaces. The time includes
  // starting the shell and cp.
  const std::string command = "cp '" + (place.root() / "c" / "DATA" / "BIG.DAT").string() + "' '" +
                              (place.root() / "c" / "ARC" / "COPY.DAT").string() + "'";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) std::abort();
  state.SetBytesProcessed(int64_t(state.iterations() * kFileSize));
}

// The library alone: memory to memory, through the same callbacks contract.
struct Memory {
  std::span<const char> in;
  std::size_t at = 0;
  std::vector<char> out;
};

// Hands out the next piece, at most *size bytes, and answers 0 at the end of the input.
unsigned read_memory(char* buffer, uint16_t* size, void* context) {
  auto& m = *static_cast<Memory*>(context);
  const std::size_t n = std::min<std::size_t>(*size, m.in.size() - m.at);
  std::memcpy(buffer, m.in.data() + m.at, n);
  m.at += n;
  return unsigned(n);
}

unsigned write_memory(char* buffer, uint16_t* size, void* context) {
  auto& m = *static_cast<Memory*>(context);
  m.out.insert(m.out.end(), buffer, buffer + *size);
  return *size;
}

// Uses binary literals and a 4,096-byte dictionary. The work area is allocated inside, so its cost
// counts in ImplodeAlone.
std::vector<char> implode_alone(std::span<const char> bytes) {
  std::vector<char> work(implode::kPumpWorkSize);
  Memory m{bytes};
  // Room for the full input size up front, so output that shrinks never makes the vector grow.
  m.out.reserve(bytes.size());
  implode::implode({read_memory, write_memory, &m}, work, implode::kBinary, 4096);
  // The move is needed because out is a member: returning it plainly would copy the whole stream.
  return std::move(m.out);
}

void ImplodeAlone(benchmark::State& state) {
  const std::string& bytes = corpus();
  for (auto _ : state) benchmark::DoNotOptimize(implode_alone(bytes).size());
  state.SetBytesProcessed(int64_t(state.iterations() * kFileSize));
}

void ExplodeAlone(benchmark::State& state) {
  const std::vector<char> stream = implode_alone(corpus());
  std::vector<char> work(implode::kPumpWorkSize);
  for (auto _ : state) {
    // A fresh Memory each time puts the read position back to the start of the stream and the
    // output back to empty.
    Memory m{stream};
    m.out.reserve(kFileSize);
    if (implode::explode({read_memory, write_memory, &m}, work) != implode::kOk) std::abort();
    benchmark::DoNotOptimize(m.out.size());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kFileSize));
}

// Fixed iteration counts replace the library's own search for a long enough run. The letter passed
// on is the entry's compression type: 'N' stores, '1' implodes.
BENCHMARK(CopyWithCp)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(ArchiveWithPump, stored, 'N')->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(ExpandWithPump, stored, 'N')->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ImplodeAlone)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(ArchiveWithPump, imploded, '1')->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ExplodeAlone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(ExpandWithPump, imploded, '1')->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
