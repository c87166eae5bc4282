#pragma once
// Diskette images for tests, made and checked by independent tools: mtools
// builds and reads them, fsck.fat judges them.

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velm::platform::testing {

inline std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Runs a shell command; answers its exit status and standard output.
struct ToolRun {
  int status = -1;
  std::string out;
};
inline ToolRun run_tool(const std::string& command) {
  ToolRun r;
  std::string line = "MTOOLS_SKIP_CHECK=1 PATH=\"$PATH:/usr/sbin:/sbin\" " + command + " 2>/dev/null";
  std::FILE* pipe = popen(line.c_str(), "r");
  if (!pipe) return r;
  std::array<char, 4096> chunk;
  for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;) r.out.append(chunk.data(), n);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline std::vector<uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void put_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                std::streamsize(bytes.size()));
}

// Bytes that do not compress and show where they came from.
inline std::string pattern_bytes(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = char(x);
  }
  return out;
}

// A fresh temporary directory, removed at the end of the test.
class ImageDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velm-fat-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
  }

  // A blank image formatted by mformat (`kilobytes`: 360, 720, 1200, 1440, 2880).
  std::filesystem::path blank_image(const std::string& name, int kilobytes = 1440) {
    auto path = base / name;
    EXPECT_EQ(run_tool("mformat -C -i " + quoted(path) + " -f " + std::to_string(kilobytes) + " ::").status, 0);
    return path;
  }
  // mtools' own reading of a file on an image ("SUB/NAME.EXT").
  ToolRun mtools_read(const std::filesystem::path& image, const std::string& name) {
    return run_tool("mcopy -n -i " + quoted(image) + " '::" + name + "' -");
  }
  bool fsck_clean(const std::filesystem::path& image) { return run_tool("fsck.fat -n " + quoted(image)).status == 0; }

  std::filesystem::path base;
};

}  // namespace velm::platform::testing
