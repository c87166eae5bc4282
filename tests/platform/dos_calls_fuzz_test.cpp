// The fuzz target's check over seeded random call sequences: nothing
// outside the drive changes.
#include <gtest/gtest.h>

#include <random>

#include "../../fuzz/platform/dos_calls_fuzz_body.hpp"

namespace velm::platform::fuzzing {
namespace {

TEST(DosCallsFuzz, RandomSequencesLeaveTheOutsideAlone) {
  DosRig rig;
  std::mt19937 random(19);
  testing::Watchdog watchdog(std::chrono::seconds(5));
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> input(16 + random() % 112);
    for (auto& b : input) b = uint8_t(random());
    watchdog.pet("a call sequence");
    ASSERT_TRUE(rig.run(input)) << "sequence " << i;
  }
}

}  // namespace
}  // namespace velm::platform::fuzzing
