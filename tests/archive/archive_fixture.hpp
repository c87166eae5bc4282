#pragma once
// An archive set on temporary drives: files under C:\DATA chosen for a run,
// A: a shelf of 900,000-byte volumes, and helpers that read back what the
// run left on the volumes and in the indexes.

#include <random>
#include <string>
#include <vector>

#include "archive/archive_run.hpp"
#include "archive/selection.hpp"
#include "frame/paths.hpp"
#include "media/media_fixture.hpp"
#include "store/file_index.hpp"

namespace velm::archive {

namespace fs = std::filesystem;

// The data directory's drive, V:, as a drive number.
inline constexpr int kDataDrive = 'V' - 'A';
using media::kEnter;
using media::kEsc;

inline std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bytes(size, 0);
  for (auto& c : bytes) c = char(rng());
  return bytes;
}

// "C:\\DOCS\\A.TXT" as a path below the C: drive's host directory.
inline std::string host_part(const std::string& path) {
  std::string rest = path.substr(3);
  for (char& c : rest)
    if (c == '\\') c = '/';
  return rest;
}

struct ArchiveFixture : media::MediaFixture {
  ArchiveFixture() {
    fs::create_directories(c_dir() / "DATA");
    program.options.ctype = '1';
    program.options.delete_ = '4';
    program.options.verify = {'N', 0};
    // A critical error fails the request and is noted, as the handler's
    // pop-up answered F would.
    dos.set_critical_handler([this](const platform::CriticalError&) {
      program.frame.io_error_seen = true;
      return platform::CriticalAnswer::fail;
    });
  }

  // Answers every mount prompt and the closing message.
  void answer_prompts() {
    keys.always("  Waiting  ", {kEnter});
    keys.always("Press <Enter> to continue...", {kEnter});
  }
  // The screen's rows the first time `text` is shown.
  void capture_when_shown(const std::string& text, std::vector<std::string>& rows) {
    keys.on_present = [text, &rows](const kit::Screen& screen) {
      if (!rows.empty()) return;
      std::vector<std::string> now;
      for (int r = 0; r < kit::kRows; ++r) now.push_back(screen.row_text(r));
      for (const auto& row : now)
        if (row.find(text) != std::string::npos) {
          rows = now;
          return;
        }
    };
  }

  // Writes C:\DATA\<name> (or a path below C:\) and puts it on the list
  // with the stamps the directory search reports.
  PROCESS select(const std::string& path, const std::string& bytes, const std::string& description = "") {
    const fs::path host = c_dir() / host_part(path);
    fs::create_directories(host.parent_path());
    testing::write_file(host, bytes);
    return select_existing(path, description);
  }
  PROCESS select_existing(const std::string& path, const std::string& description = "") {
    FoundEntry found;
    EXPECT_EQ(find_first(program, path, 0x07, found), 0) << path;
    PROCESS record;
    EXPECT_TRUE(make_process(record, path, found.fsize, found.fdate, found.ftime, uint8_t(found.attribute),
                             description));
    EXPECT_TRUE(add_to_selection(program, record));
    if (program.frame.diskscan_mode) program.archive.run_total_bytes += found.fsize;
    return record;
  }

  int run() { return archive_run(program, "V:\\VELM.EXE"); }

  std::string data_file(const std::string& name) const { return testing::read_file(data_dir() / name); }
  std::string log() const { return data_file("VELMORIX.LOG"); }
  bool exists(const std::string& path) const { return fs::exists(c_dir() / host_part(path)); }
  std::string on_c(const std::string& path) const {
    return testing::read_file(c_dir() / host_part(path));
  }
};

}  // namespace velm::archive
