#pragma once
// A whole program on temporary drives: C: a fixed drive, V: the data
// directory (argument 0 is V:\VELM.EXE), A: a removable drive fed by a shelf;
// the headless kit with scripted keys and a fixed clock (13 December 2026).

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/exit_path.hpp"
#include "frame/program.hpp"
#include "kit/headless.hpp"
#include "kit/kit.hpp"
#include "platform/dos.hpp"
#include "platform/program_end.hpp"

namespace velm::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "velm-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline platform::DriveTable temp_drive_table(const fs::path& root) {
  fs::create_directories(root / "c");
  fs::create_directories(root / "data");
  fs::create_directories(root / "shelf");
  platform::DriveTable table;
  table.set('C', {platform::DriveKind::fixed, root / "c", std::nullopt, 20'000'000, 2048});
  table.set('V', {platform::DriveKind::fixed, root / "data"});
  table.set('A', {platform::DriveKind::removable, {}, root / "shelf", 900'000, 2048});
  table.initial_drive = 2;
  return table;
}

inline platform::DateTime fixed_today() { return {2026, 12, 13, 10, 30, 0}; }

struct ProgramFixture {
  TempDir temp;
  platform::Dos dos{temp_drive_table(temp.path())};
  kit::HeadlessBackend keys;
  kit::Kit kit{keys};
  Program program{dos, kit};
  std::string console;

  ProgramFixture() {
    dos.set_clock(fixed_today);
    install_exit_path(program);
    program.frame.console = [this](std::string_view text) { console += text; };
  }

  fs::path data_dir() const { return temp.path() / "data"; }
  fs::path c_dir() const { return temp.path() / "c"; }
  std::string screen() const { return keys.screen_text(); }

  // Runs a body that ends the program; answers the exit code.
  template <class Body>
  int exit_code_of(Body body) {
    try {
      body();
    } catch (const ProgramEnd& end) {
      return end.exit_code;
    }
    ADD_FAILURE() << "the program did not end";
    return -1;
  }
};

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

}  // namespace velm::testing
