// The help file's fuzz check, run briefly in the suite over the built file
// and cut and damaged copies of it.
#include <gtest/gtest.h>

#include <random>

#include "../../fuzz/help/help_fuzz_body.hpp"
#include "support/program_fixture.hpp"

namespace velm::help {
namespace {

TEST(HelpFuzz, BuiltFileCutAndDamagedStaysInBounds) {
  const std::string built = velm::testing::read_file(VELM_BUILT_HELP_FILE);
  ASSERT_GT(built.size(), 800u);
  fuzzing::HelpRig rig;
  std::mt19937 random(15);
  std::vector<std::string> seeds = {built, built.substr(0, 800), built.substr(0, built.size() / 2), ""};
  for (int round = 0; round < 24; ++round) {
    std::string damaged = built;
    const int flips = 1 + int(random() % 40);
    for (int i = 0; i < flips; ++i) damaged[random() % damaged.size()] = char(random());
    seeds.push_back(damaged);
  }
  for (const std::string& seed : seeds) EXPECT_TRUE(rig.check(seed)) << seed.size();
}

}  // namespace
}  // namespace velm::help
