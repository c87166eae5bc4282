// The viewer's fuzz check, run briefly in the suite over seeded mutations
// of documents from the writer and of text files.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../../fuzz/viewer/viewer_fuzz_body.hpp"
#include "viewer/document_writer.hpp"

namespace velm::viewer {
namespace {

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Checks each seed unchanged first, then 100 damaged copies of it. The generator starts from a
// fixed number, so a failing round comes out the same on the next run.
TEST(ViewerFuzz, SeededMutationsStayInBounds) {
  std::string wrapped;
  // 0x0D counts as a blank in a document, so these 150 characters form one paragraph that has to
  // wrap.
  for (int i = 0; i < 30; ++i) wrapped += "word\x0D";
  const std::vector<std::vector<uint8_t>> seeds = {
      bytes_of(testing::DocumentWriter().indent().indent().text(wrapped).tab().text("\n").byte(0x0C).bytes()),
      bytes_of(
          testing::DocumentWriter().text("a").fixed(0xC0).fixed(0xC5).variable(0xD1, 3).byte(0xA9).bytes()),
      bytes_of("line\tone\r\n" + std::string(120, 'x') +
               "\r\n\x1A"
               "after"),
  };
  fuzzing::ViewerRig rig;
  std::mt19937 random(13);
  for (const auto& seed : seeds) {
    ASSERT_TRUE(rig.check(seed));
    for (int round = 0; round < 100; ++round) {
      std::vector<uint8_t> bytes = seed;
      const int changes = 1 + int(random() % 4);
      for (int c = 0; c < changes; ++c) {
        const std::size_t at = random() % bytes.size();
        // Mostly bytes the readers treat specially, since evenly random ones would seldom hit
        // them; the last pick can be any byte.
        const uint8_t picks[] = {
            0x0A, 0x0C, 0x7F, 0xC1, 0xC2, 0xC8, 0xD0, 0xFF, 0x1A, '\t', uint8_t(random())};
        bytes[at] = picks[random() % std::size(picks)];
      }
      // About one copy in four is cut short, possibly to nothing. Each round starts again from the
      // whole seed, so the size divided by is not 0.
      if (random() % 4 == 0) bytes.resize(random() % bytes.size());
      ASSERT_TRUE(rig.check(bytes)) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace velm::viewer
