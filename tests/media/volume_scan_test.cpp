// The scan of a volume set over the volumes of real archive runs kept as
// fuzz seeds: every entry is found, read as one volume or cut across two,
// and mutated copies keep every entry reported inside the volumes.

#include "media/volume_scan.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "../../fuzz/media/volume_scan_fuzz_body.hpp"
#include "store/index_strings.hpp"

namespace velm::media {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> seed(const char* name) {
  std::ifstream in(fs::path(VELM_SCAN_SEEDS) / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> names_found(fuzzing::MemoryFeed& feed) {
  std::vector<std::string> names;
  for (const ScannedEntry& entry : scan_volume_set(feed).entries)
    names.push_back(store::fixed_text(entry.header.filename));
  return names;
}

// Three files (one empty), then the four parts of the index save.
const std::vector<std::string> kSeedEntries = {"A.TXT",        "B.TXT",        "EMPTY.TXT",   "VLXMORIX.DAT",
                                               "VLXVOLIX.DAT", "VLXGRPIX.DAT", "VLXFILIX.DAT"};

TEST(VolumeScan, EveryEntryOfARealVolumeIsFoundWholeOrCutAcrossTwo) {
  for (const char* name : {"stored-and-empty", "compressed-and-empty"}) {
    const std::vector<uint8_t> bytes = seed(name);
    ASSERT_FALSE(bytes.empty()) << name;
    fuzzing::MemoryFeed whole({bytes});
    EXPECT_EQ(names_found(whole), kSeedEntries) << name;
    // The output moves to a next volume inside an entry's data, or just
    // before a trailer or a header, which are never cut.
    const ScannedEntry first = scan_volume_set(whole).entries.at(0);
    const std::size_t data = std::size_t(first.offset) + first.header.length() + 2u;
    const std::size_t trailer = data + std::size_t(first.trailer.csize);
    for (std::size_t cut : {data + 1, trailer - 1, trailer, trailer + kArcTrailerSize}) {
      const std::span<const uint8_t> all(bytes);
      fuzzing::MemoryFeed split({all.first(cut), all.subspan(cut)});
      EXPECT_EQ(names_found(split), kSeedEntries) << name << " cut at " << cut;
    }
  }
}

TEST(VolumeScan, IndexSaveEntriesAreKnownByName) {
  ArcHeader header;
  header.groupid = 99;
  header.description = "(Index Save File)";
  store::set_fixed_text(header.filename, "ABCFILIX.DAT");
  EXPECT_TRUE(is_index_save_entry(header));
  store::set_fixed_text(header.filename, "REPORT.DAT");
  EXPECT_FALSE(is_index_save_entry(header)) << "a user's file in group 99";
}

TEST(VolumeScan, MutatedVolumesKeepEveryEntryInBounds) {
  std::mt19937 random(7);
  for (const char* name : {"stored-and-empty", "compressed-and-empty"}) {
    const std::vector<uint8_t> good = seed(name);
    for (int round = 0; round < 300; ++round) {
      std::vector<uint8_t> bytes = good;
      for (int change = 0; change < 1 + int(random() % 6); ++change)
        bytes[random() % bytes.size()] = uint8_t(random());
      if (round % 5 == 0) bytes.resize(random() % bytes.size());
      ASSERT_TRUE(fuzzing::check_volume_scan(bytes)) << name << " round " << round;
    }
  }
}

}  // namespace
}  // namespace velm::media
