// The FAT12 fuzz target's check, run on mutations of images of every
// diskette format holding files and directories, so that every build
// exercises it.
#include <gtest/gtest.h>

#include <random>

#include "../../fuzz/platform/fat12_fuzz_body.hpp"
#include "platform/fat_image.hpp"

namespace velm::platform {
namespace {

class Fat12Fuzz : public testing::ImageDir {};

TEST_F(Fat12Fuzz, MutatedImagesAreRefusedOrUsedWithinThemselves) {
  testing::put_bytes(base / "small", {'s', 'm', 'a', 'l', 'l'});
  const std::string big = testing::pattern_bytes(20'000, 3);
  testing::put_bytes(base / "big", {big.begin(), big.end()});
  std::mt19937 rng(16);
  for (int kilobytes : {360, 720, 1200, 1440, 2880}) {
    SCOPED_TRACE(kilobytes);
    const auto image = blank_image(std::to_string(kilobytes) + ".img", kilobytes);
    const std::string img = testing::quoted(image);
    for (const std::string& command :
         {"mmd -i " + img + " ::DIR", "mcopy -i " + img + " " + testing::quoted(base / "small") + " '::A long name'",
          "mcopy -i " + img + " " + testing::quoted(base / "big") + " ::DIR/BIG.DAT", "mlabel -i " + img + " ::FUZZ"}) {
      ASSERT_EQ(testing::run_tool(command).status, 0) << command;
    }
    const std::vector<uint8_t> good = testing::file_bytes(image);
    ASSERT_TRUE(fuzzing::check_image(good));
    // The tables, the root and the first clusters are where damage tells.
    const std::size_t hot = std::min<std::size_t>(good.size(), 40 * 512);
    for (int round = 0; round < 150; ++round) {
      std::vector<uint8_t> bytes = good;
      for (int changes = 1 + int(rng() % 6); changes > 0 && !bytes.empty(); --changes) {
        switch (rng() % 5) {
          case 0: bytes.resize(rng() % bytes.size()); break;
          case 1: bytes[rng() % bytes.size()] = uint8_t(rng()); break;
          default: bytes[rng() % std::min(hot, bytes.size())] = uint8_t(rng());
        }
      }
      ASSERT_TRUE(fuzzing::check_image(bytes)) << round;
    }
  }
}

}  // namespace
}  // namespace velm::platform
