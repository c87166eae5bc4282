// The fuzz checks of the volume records, run here on mutations of good
// records so that every build exercises them.

#include <gtest/gtest.h>

#include <random>

#include "../../fuzz/media/record_fuzz_body.hpp"
#include "store/index_strings.hpp"

namespace velm::media {
namespace {

// Holds a fuzz check against damaged copies of a valid record. The tests encode a record and pass
// it here with a check, which must accept the intact bytes before 3000 rounds begin. Each round
// starts again from the good bytes and makes one to four changes, so damage never builds up
// between rounds. The fixed seed repeats the same inputs on every run, so a printed round number
// is enough to find a failure again.
template <class Check>
void mutate_and_check(std::vector<uint8_t> good, Check check, unsigned seed) {
  std::mt19937 rng(seed);
  ASSERT_TRUE(check(good));
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes = good;
    const int changes = 1 + int(rng() % 4);
    for (int i = 0; i < changes; ++i) {
      switch (rng() % 4) {
        case 0:
          if (!bytes.empty()) bytes[rng() % bytes.size()] = uint8_t(rng());
          break;
        case 1:
          // The remainder is below the old size, so ten bytes become zero to nine. A later change
          // may then meet an empty vector, where the modulo would divide by zero.
          if (!bytes.empty()) bytes.resize(rng() % bytes.size());
          break;
        case 2: bytes.push_back(uint8_t(rng())); break;
        default:
          // Aims at the first two bytes, which an even pick over a long record seldom hits.
          if (bytes.size() > 2) bytes[rng() % 2] = uint8_t(rng());
      }
    }
    ASSERT_TRUE(check(bytes)) << round;
  }
}

TEST(RecordFuzz, MutatedLabelsAreRefusedOrReadWhole) {
  const auto bytes = encode(fresh_label(4, 3, 0x5B8D));
  mutate_and_check({bytes.begin(), bytes.end()}, fuzzing::check_label, 1);
}

TEST(RecordFuzz, MutatedArcHeadersAreRefusedOrReadWhole) {
  ArcHeader h;
  store::set_fixed_text(h.filename, "REPORT.DOC");
  h.directory = "C:\\WORK\\";
  h.description = "quarterly";
  mutate_and_check(encode(h), fuzzing::check_arc_header, 2);
  h.directory = "C:\\WORK\\LONG~X7Q\\";
  h.extra1 = "Quarterly Report 2026.pdf";
  h.extra2 = "/Long Directory \xC3\x9C";
  mutate_and_check(encode(h), fuzzing::check_arc_header, 4);
  // The header still carries the long names set above, so this round mixes them with the host
  // status.
  h.host = platform::HostStatus{04755, 1'700'000'001'123'456'789, true, 1000, 100};
  h.directory_record = true;
  mutate_and_check(encode(h), fuzzing::check_arc_header, 5);
  const auto directory = encode_directory_record({0700, 1'600'000'000'000'000'001, false, 0, 0});
  mutate_and_check({directory.begin(), directory.end()}, fuzzing::check_directory_record, 6);
  const auto trailer = encode(ArcTrailer{10, 20});
  mutate_and_check({trailer.begin(), trailer.end()}, fuzzing::check_arc_trailer, 3);
}

}  // namespace
}  // namespace velm::media
