// The list-row fuzz check, run briefly in the suite over seeded mutations
// of real work-file records, cut anywhere.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../../fuzz/restore/list_row_fuzz_body.hpp"
#include "store/file_index.hpp"
#include "store/index_strings.hpp"

namespace velm::restore {
namespace {

// Builds valid file index records, damages copies of them in a repeatable random order and expects
// check_list_row to accept each result. seed puts one byte of value 1 before the encoded record,
// and the mutations can hit that byte too. Each seed is checked unharmed first, so a bad seed
// shows before its mutations start.
std::vector<uint8_t> seed(const char* directory, const char* description, const char* extra1 = "",
                          const char* extra2 = "") {
  store::FILEINDX r;
  store::set_fixed_text(r.filename, "MEMO.TXT");
  r.fdate = 0x5B8D;
  r.fsize = 1000;
  r.csize = 2000;
  r.directory = directory;
  r.description = description;
  r.extra1 = extra1;
  r.extra2 = extra2;
  std::vector<uint8_t> bytes{1};
  const auto encoded = store::encode(r);
  bytes.insert(bytes.end(), encoded.begin(), encoded.end());
  return bytes;
}

TEST(ListRowFuzz, SeededMutationsGiveWholeRows) {
  const std::vector<std::vector<uint8_t>> seeds = {seed("C:\\DATA\\", "a description"),
                                                   seed("C:\\", std::string(300, 'd').c_str()),
                                                   seed("C:\\A\\COR~7PND\\", "",
                                                        "\xC3\x9C"
                                                        "ber notes.txt",
                                                        "/coreutils")};
  // The fixed 13 brings a failing round back on the next run. The seeds share this generator, so
  // adding or moving one changes the mutations of those after it.
  std::mt19937 random(13);
  for (const auto& start : seeds) {
    ASSERT_TRUE(fuzzing::check_list_row(start));
    for (int round = 0; round < 3000; ++round) {
      std::vector<uint8_t> bytes = start;
      for (int c = 1 + int(random() % 6); c > 0; --c) {
        const uint8_t picks[] = {0, 0xFF, '%', 's', 'n', uint8_t(random())};
        bytes[random() % bytes.size()] = picks[random() % std::size(picks)];
      }
      // Keeps from 1 byte up to the whole length, so the input is never empty.
      bytes.resize(1 + random() % bytes.size());
      ASSERT_TRUE(fuzzing::check_list_row(bytes)) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace velm::restore
