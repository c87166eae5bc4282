#pragma once
// A DOS stand-in over a fresh temporary host directory: C: is <tmp>/c with
// a simulated capacity, removed again when the test ends.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos.hpp"

namespace velm::platform::testing {

class TempDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velm-platform-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base = pattern;
    root = base / "c";
    std::filesystem::create_directories(root);
    DriveTable table;
    table.set('C', DriveSpec{.kind = DriveKind::fixed, .root = root, .capacity = 900'000, .cluster_size = 2048});
    table.initial_drive = 2;
    dos = std::make_unique<Dos>(std::move(table));
  }

  void TearDown() override {
    dos.reset();
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
  }

  // A host file with the given bytes, directories made as needed.
  std::filesystem::path host_file(const std::filesystem::path& relative, const std::string& bytes = "") {
    auto path = root / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Writes a whole DOS file through handles; answers the first error.
  uint16_t write_file(const std::string& dos_path, const std::string& bytes) {
    Handle h = 0;
    if (uint16_t e = dos->create(dos_path, 0, h)) return e;
    uint32_t done = 0;
    const uint16_t e = dos->write(h, bytes.data(), uint32_t(bytes.size()), done);
    const uint16_t closed = dos->close(h);
    return e != 0 ? e : closed;
  }

  std::string read_file(const std::string& dos_path) {
    Handle h = 0;
    if (dos->open(dos_path, Access::read, h)) return "<error>";
    std::string out(1 << 16, '\0');
    uint32_t done = 0;
    // A failed read shows as the bytes it did not deliver.
    (void)dos->read(h, out.data(), uint32_t(out.size()), done);
    (void)dos->close(h);  // read only
    out.resize(done);
    return out;
  }

  std::filesystem::path base, root;
  std::unique_ptr<Dos> dos;
};

}  // namespace velm::platform::testing
