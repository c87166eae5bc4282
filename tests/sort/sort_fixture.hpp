#pragma once
// Record files for the sort on temporary drives: C: roomy, D: small enough
// to fill up. Records are built from a key and a sequence number, so that
// the order of equal keys can be seen afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos.hpp"
#include "sort/sort.hpp"

namespace velm::sort::testing {

namespace fs = std::filesystem;
using Record = std::vector<uint8_t>;  // the data bytes, without the length word

class SortFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velm-sort-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base = pattern;
    fs::create_directories(base / "c");
    fs::create_directories(base / "d");
    platform::DriveTable table;
    table.set('C', {platform::DriveKind::fixed, base / "c", std::nullopt, 64'000'000, 512});
    table.set('D', {platform::DriveKind::fixed, base / "d", std::nullopt, d_capacity(), 512});
    table.initial_drive = 2;
    dos = std::make_unique<platform::Dos>(std::move(table));
    state.watch_work_file = [this](const std::string& name) { work_files.push_back(name); };
  }
  void TearDown() override {
    dos.reset();
    std::error_code ignored;
    fs::remove_all(base, ignored);
  }
  virtual uint64_t d_capacity() const { return 400'000; }

  static std::vector<uint8_t> file_bytes(const std::vector<Record>& records) {
    std::vector<uint8_t> out;
    for (const Record& r : records) {
      out.push_back(uint8_t(r.size()));
      out.push_back(uint8_t(r.size() >> 8));
      out.insert(out.end(), r.begin(), r.end());
    }
    return out;
  }
  void write_host(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::vector<uint8_t> read_host(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // What a correct sort gives: the records in key order, equal keys in
  // input order.
  static std::vector<uint8_t> reference(std::vector<Record> records, const SortKey* keys) {
    auto with_length = [](const Record& r) {
      Record full(r.size() + 2);
      full[0] = uint8_t(r.size());
      full[1] = uint8_t(r.size() >> 8);
      std::copy(r.begin(), r.end(), full.begin() + 2);
      return full;
    };
    std::stable_sort(records.begin(), records.end(), [&](const Record& a, const Record& b) {
      return compare_keys(keys, with_length(a).data(), with_length(b).data()) < 0;
    });
    return file_bytes(records);
  }
  std::vector<std::string> leftovers(const char* drive) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(base / drive)) {
      if (e.path().filename().string().rfind("SORTWK", 0) == 0) names.push_back(e.path().filename().string());
    }
    return names;
  }
  // Records of `size` data bytes: a 4-byte key drawn from `distinct`
  // values, then the sequence number, then filler.
  static std::vector<Record> numbered(std::size_t count, std::size_t size, uint32_t distinct, uint32_t seed = 1) {
    std::vector<Record> out;
    uint32_t x = seed;
    for (std::size_t i = 0; i < count; ++i) {
      x = x * 1103515245u + 12345u;
      Record r(size, uint8_t('a' + i % 26));
      const uint32_t key = (x >> 8) % distinct;
      for (int b = 0; b < 4 && b < int(size); ++b) r[std::size_t(b)] = uint8_t(key >> (24 - 8 * b));
      for (int b = 0; b < 4 && 4 + b < int(size); ++b) r[std::size_t(4 + b)] = uint8_t(i >> (24 - 8 * b));
      out.push_back(std::move(r));
    }
    return out;
  }

  fs::path base;
  std::unique_ptr<platform::Dos> dos;
  SortState state;
  std::vector<std::string> work_files;
};

// The 4-byte big-endian key of `numbered` records, as a byte block.
inline constexpr SortKey kByKey[] = {{0, 4, kBytes, 0}, kEndOfKeys};

}  // namespace velm::sort::testing
