// The command line's fuzz check, run briefly in the suite over seeded
// mutations of real command lines.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../../fuzz/app/inparm_fuzz_body.hpp"

namespace velm {
namespace {

TEST(InparmFuzz, SeededMutationsAreTakenOrRefused) {
  const std::vector<std::string> seeds = {
      "C:\\DATA\\*.* /F:2M /DEL /D:01-15-92 /EX:12-31-26 /BA",
      "/B1/V/NL/SV:2/EV:32767/Z ANY/NQ/ID:ABC",
      "C:\\DATA\\REPORT.TXT /R /S /P /RA /B /ND /F:18446744073709551615",
  };
  app::fuzzing::InparmRig rig;
  // A fixed seed gives the same mutations on every run, so a failure can be repeated.
  std::mt19937 random(14);
  for (const auto& seed : seeds) {
    ASSERT_TRUE(rig.check({reinterpret_cast<const uint8_t*>(seed.data()), seed.size()})) << seed;
    for (int round = 0; round < 60; ++round) {
      std::string text = seed;
      const int changes = 1 + int(random() % 4);
      for (int c = 0; c < changes; ++c) {
        // Mostly characters that switches are made of, to get past the first checks; the last pick
        // can be any byte.
        const char picks[] = {'/', ':', ' ', 'M', 'K', '0', '9', '-', 'D', 'E', 'V', 'N', char(random())};
        // This must come before the shortening below: the text still has its seed's length, so the
        // remainder is never taken by zero.
        text[random() % text.size()] = picks[random() % std::size(picks)];
      }
      if (random() % 4 == 0) text.resize(random() % text.size());
      // 200 nines alone exceed the 199 characters a command line may have.
      if (random() % 8 == 0) text += std::string(200, '9');
      ASSERT_TRUE(rig.check({reinterpret_cast<const uint8_t*>(text.data()), text.size()})) << text;
    }
  }
}

}  // namespace
}  // namespace velm
