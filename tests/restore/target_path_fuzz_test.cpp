// The restore-path fuzz check, run briefly in the suite over seeded
// mutations of real headers, targets and index directories.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../../fuzz/restore/target_path_fuzz_body.hpp"

namespace velm::restore {
namespace {

// Builds byte strings for the restore-path check and feeds them to it, first as they stand and
// then with bytes overwritten at random. Each string holds a length byte and the target, a length
// byte and the index directory, then an encoded archive header. One byte holds each length, so a
// text may have at most 255 characters.
std::vector<uint8_t> input(const std::string& target, const std::string& index_directory,
                           const std::string& directory, const char* name) {
  media::ArcHeader header;
  store::set_fixed_text(header.filename, name);
  header.directory = directory;
  std::vector<uint8_t> bytes{uint8_t(target.size())};
  bytes.insert(bytes.end(), target.begin(), target.end());
  bytes.push_back(uint8_t(index_directory.size()));
  bytes.insert(bytes.end(), index_directory.begin(), index_directory.end());
  const auto encoded = media::encode(header);
  bytes.insert(bytes.end(), encoded.begin(), encoded.end());
  return bytes;
}

TEST(RestoreTargetFuzz, SeededMutationsStayInside) {
  const std::vector<std::vector<uint8_t>> seeds = {
      input("", "C:\\DATA\\", "C:\\DATA\\", "MEMO.TXT"),
      input("D:\\NEW", "C:\\..\\", "C:\\DATA\\SUB\\", "NUL.TXT"),
      input("C:", "C:\\A\\B\\", "\\DATA\\", "CON"),
  };
  // The fixed seed gives the same sequence of changes on every run, so a failing round number can
  // be reproduced.
  std::mt19937 random(12);
  for (const auto& seed : seeds) {
    ASSERT_TRUE(fuzzing::check_restore_target(seed));
    for (int round = 0; round < 5000; ++round) {
      std::vector<uint8_t> bytes = seed;
      const int changes = 1 + int(random() % 4);
      for (int c = 0; c < changes; ++c) {
        // Any byte may be hit, the two length bytes included, so the borders between target,
        // directory and header move as well as their contents.
        const std::size_t at = random() % bytes.size();
        const uint8_t picks[] = {'.', '\\', ':', '/', 0, 'C', 'N', 'U', 'L', uint8_t(random())};
        bytes[at] = picks[random() % std::size(picks)];
      }
      ASSERT_TRUE(fuzzing::check_restore_target(bytes)) << "seed round " << round;
    }
  }
}

}  // namespace
}  // namespace velm::restore
