// The fuzz checks of the run's work files, run here on seeded mutations of
// good DISK.FIL records and delete lists so that every build exercises them.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../../fuzz/archive/archive_fuzz_body.hpp"

namespace velm::archive {
namespace {

using Bytes = std::vector<uint8_t>;

// Overwrites, cuts, grows and splices: enough to reach both the refusals
// and records that read back whole.
template <class Check>
void mutate_and_check(const Bytes& good, Check check, unsigned seed, const Bytes& alphabet) {
  std::mt19937 rng(seed);
  ASSERT_TRUE(check(good));
  auto any = [&] { return alphabet.empty() ? uint8_t(rng()) : alphabet[rng() % alphabet.size()]; };
  for (int round = 0; round < 4000; ++round) {
    Bytes bytes = good;
    for (int i = 1 + int(rng() % 6); i > 0; --i) {
      switch (rng() % 4) {
        case 0:
          if (!bytes.empty()) bytes[rng() % bytes.size()] = any();
          break;
        case 1:
          if (!bytes.empty()) bytes.resize(rng() % bytes.size());
          break;
        case 2:
          bytes.insert(bytes.begin() + std::ptrdiff_t(rng() % (bytes.size() + 1)), any());
          break;
        default:
          if (!bytes.empty()) bytes.erase(bytes.begin() + std::ptrdiff_t(rng() % bytes.size()));
      }
    }
    ASSERT_TRUE(check(bytes)) << "round " << round;
  }
}

Bytes as_bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(ArchiveFuzz, MutatedDiskFilRecordsAreRefusedOrReadWhole) {
  PROCESS r;
  ASSERT_TRUE(make_process(r, "C:\\DOCS\\MEMO.TXT", 0x01020304, 0x5B8D, 0x53C0, 0x21, "memo"));
  const auto good = encode(r);
  // Names filling their field up to the terminator, and text without any
  // zero, so that a mutation can take the last terminator away.
  ASSERT_TRUE(make_process(r, "C:\\" + std::string(96, 'N'), 1, 2, 3, 4, std::string(56, 'd')));
  const auto full = encode(r);
  mutate_and_check({good.begin(), good.end()}, fuzzing::check_process, 1, {});
  mutate_and_check({full.begin(), full.end()}, fuzzing::check_process, 2, {0, 'x', 'y'});
}

TEST(ArchiveFuzz, MutatedDeleteListsGiveOnlyWholeLines) {
  const std::string longest = "C:\\" + std::string(95, 'S');
  const std::string list = "C:\\A.TXT\n" + longest + "\nC:\\DIR\\B.TXT\r\n\n" + longest + "L\nC:\\C.TXT\r\r\nC:\\END";
  // Mostly line ends and name letters, so that lines split, join and grow.
  mutate_and_check(as_bytes(list), fuzzing::check_delete_list, 3, as_bytes("\n\n\r\\AS"));
  mutate_and_check(as_bytes(list), fuzzing::check_delete_list, 4, {});
}

}  // namespace
}  // namespace velm::archive
