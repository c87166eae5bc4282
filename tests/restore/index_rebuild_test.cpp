// The indexes rebuilt from the volumes of a real archive run, damaged in
// the ways volume sets are lost: each time the rebuilt file index lists
// exactly the entries whose bytes are intact, as the run recorded them,
// every one of them comes back byte for byte, and nothing on the volumes
// changes.

#include "restore/index_rebuild.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>

#include "restore/restore_fixture.hpp"
#include "restore/state.hpp"
#include "restore/zorvr.hpp"
#include "store/file_index.hpp"
#include "store/group_index.hpp"
#include "store/options.hpp"
#include "support/stopped_run.hpp"

namespace velm::restore {
namespace {

// Holds what a test compares against later: the bytes a file was made from, and the index record
// the archive run left for it.
struct Archived {
  std::string name;
  std::string bytes;
  store::FILEINDX record;
};

// The same seed gives the same bytes on each run, so sizes and offsets do not wander. Random bytes
// hardly compress, which is what makes BIG.BIN run over several volumes.
std::string noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, 0);
  for (char& c : bytes) c = char(random());
  return bytes;
}

// Whole lines are added until there are enough bytes and the surplus is cut off, so the last line
// may stop midway; a size of 0 gives an empty string.
std::string text(std::size_t size) {
  std::string bytes;
  for (int line = 0; bytes.size() < size; ++line)
    bytes += "line " + std::to_string(line) + " of an old report\r\n";
  return bytes.substr(0, size);
}

// Three volumes and more of A:'s 900,000 bytes: a compressed entry spans
// volumes 1 to 3, a stored one follows, and the index save ends the set.
struct RebuildSet : ::testing::Test, ArchiveSet {
  // The order of the put calls matters: damages and tests pick entries by position, files[0] being
  // NOTE1, files[1] BIG, files[2] NOTE2 and the last one NOTE3. Only NOTE3 belongs to the group.
  void SetUp() override {
    keys.always("  Waiting  ", {kEnter});
    store::GroupRecord group;
    store::set_fixed_text(group.name, "LETTERS");
    int32_t id = 0;
    ASSERT_EQ(store::IOMG(program, 'A', id, group), 0);
    put("NOTE1.TXT", text(20'000));
    put("BIG.BIN", noise(2'000'000, 1));
    put("NOTE2.TXT", text(7'000));
    program.options.ctype = 'N';
    put("RAW.BIN", noise(400'000, 2));
    put("EMPTY.TXT", "");
    program.options.ctype = '1';
    put("NOTE3.TXT", text(3'000), group.groupid);
    save_indexes();
    // Measured after the index save and before any damage, so start_of() and the damage ranges
    // still count in the layout of the whole set when a volume has since been cut or removed.
    for (int volume = 1; volume <= last_volume; ++volume) sizes.push_back(fs::file_size(archive_of(volume)));
    const store::FILEINDX& big = files[1].record;
    ASSERT_EQ(big.ldisknbr - big.disknbr, 2) << "the fixture spans three volumes";
  }

  void put(const std::string& name, const std::string& bytes, int32_t group = 0) {
    testing::write_file(c_dir() / "DATA" / name, bytes);
    ASSERT_EQ(media::ASTART(program, "C:\\DATA\\", name, int32_t(bytes.size()), 0x20, 0x5B8D, 0x53C0, group,
                            "", "", "", 0),
              0);
    // The record is copied right after ASTART, because the next put reads its own record from the
    // same program.indexes.file_record.
    files.push_back({name, bytes, program.indexes.file_record});
  }

  fs::path archive_of(int volume) const { return medium(volume) / "ARCHIVE.DAT"; }

  // Where a volume's data begins in the volumes' data read one after the
  // other: an entry's bytes follow each other there, whatever volumes they
  // cross.
  uint64_t start_of(int volume) const {
    // With sizes 900 and 800 for the first two volumes, volume 1 starts at 0, volume 2 at 900 and
    // volume 3 at 1700.
    uint64_t start = 0;
    for (int v = 1; v < volume; ++v) start += sizes[std::size_t(v - 1)];
    return start;
  }
  // intact() takes this sum as the number of bytes from the record's offset to the entry's end. If
  // the layout of an entry changes, it has to change too, or the tests expect the wrong entries to
  // survive.
  static uint64_t length_of(const store::FILEINDX& r) {
    return 70 + r.directory.size() + r.description.size() + r.extra1.size() + r.extra2.size() +
           uint64_t(r.csize) + media::kArcTrailerSize;
  }
  // Only notes the range, given from the start of the volume's own data, with the end not
  // included. Changing the volume itself is up to the caller, and both must cover the same bytes.
  void damage(int volume, uint64_t from, uint64_t to) {
    damaged.push_back({start_of(volume) + from, start_of(volume) + to});
  }
  // An entry is lost as soon as one of its bytes lies in a damaged range. Both ranges leave out
  // their end: an entry at 100 to 200 survives damage at 200 to 300, since 200 < 200 is false.
  bool intact(const store::FILEINDX& r) const {
    const uint64_t begin = start_of(r.disknbr) + uint64_t(r.offset), end = begin + length_of(r);
    for (const auto& [from, to] : damaged)
      if (begin < to && from < end) return false;
    return true;
  }

  // Keyed by path, so comparing two of these maps shows files added or removed on the volumes as
  // well as changed bytes.
  std::map<std::string, std::string> shelf() const {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(temp.path() / "shelf"))
      if (entry.is_regular_file()) found[entry.path().string()] = testing::read_file(entry.path());
    return found;
  }

  std::vector<std::pair<uint64_t, uint64_t>> damaged;
  std::vector<uint64_t> sizes;
  std::vector<Archived> files;
};

// One row of the table. Whatever apply destroys on a volume it must also report through damage(),
// because the index the test expects is worked out from those ranges alone.
struct Damage {
  const char* what;
  std::function<void(RebuildSet&)> apply;
  const char* told;  // on standard error (and in the log)
  bool loses_entries;
};

const Damage kDamages[] = {
    {"LastVolumeMissing",
     [](RebuildSet& set) {
       fs::remove_all(set.medium(set.last_volume));
       set.damage(set.last_volume, 0, set.sizes.back());
     },
     "is missing: its entries are left out", true},
    {"SavedIndexesRemoved",
     [](RebuildSet& set) {
       // Neither the data directory nor the last label offers the old indexes any more, yet no
       // entry is touched, so all of them have to be listed again.
       for (const char* name : {"VLXFILIX.DAT", "VLXVOLIX.DAT", "VLXGRPIX.DAT"})
         fs::remove(set.data_dir() / name);
       media::LABELFIL label = set.last_label();
       label.indxsave = 'N';
       set.write_last_label(label);
     },
     "archived files found on", false},
    {"MiddleOverwrittenWithRandomBytes",
     [](RebuildSet& set) {
       // From inside NOTE1's data into BIG's first volume.
       const store::FILEINDX& note = set.files[0].record;
       // Starting 100 bytes in leaves NOTE1's header readable, so the message can name the entry:
       // with the header at 30, bytes 130 to 50,130 are replaced. That takes BIG's header as well,
       // and the next entry to be found is on volume 3. The replacement has the same length, so
       // nothing behind it moves.
       const uint64_t from = uint64_t(note.offset) + 100, to = from + 50'000;
       std::string bytes = testing::read_file(set.archive_of(1));
       bytes.replace(from, to - from, noise(to - from, 3));
       testing::write_file(set.archive_of(1), bytes);
       set.damage(1, from, to);
     },
     // Its header follows the record of its directory.
     "Entry NOTE1.TXT at volume 1 offset 30 is damaged and left out; the scan goes on at volume 3 offset",
     true},
    {"HeaderOverwrittenWithRandomBytes",
     [](RebuildSet& set) {
       const store::FILEINDX& note = set.files[2].record;
       // Here the header itself is overwritten, so the message tells of a region and not of a
       // named entry.
       const uint64_t from = uint64_t(note.offset), to = from + 500;
       std::string bytes = testing::read_file(set.archive_of(note.disknbr));
       bytes.replace(from, to - from, noise(to - from, 4));
       testing::write_file(set.archive_of(note.disknbr), bytes);
       set.damage(note.disknbr, from, to);
     },
     "damaged region from offset", true},
    {"HeaderCutAtTheEnd",
     [](RebuildSet& set) {
       const store::FILEINDX& last = set.files.back().record;
       ASSERT_EQ(last.disknbr, set.last_volume);
       // The volume now ends 30 bytes into NOTE3's entry. The range noted runs from the entry's
       // start to the volume's size before the cut, which takes in the saved indexes behind it.
       const uint64_t cut = uint64_t(last.offset) + 30;
       fs::resize_file(set.archive_of(set.last_volume), cut);
       set.damage(set.last_volume, cut - 30, set.sizes.back());
     },
     "ends in a header cut short at offset", true},
    {"EntrySpanningThreeVolumesWhole", [](RebuildSet&) {}, "archived files found on", false},
    {"MiddleVolumeMissing",
     [](RebuildSet& set) {
       // Volume 2 holds only the middle of BIG, so BIG alone is lost; the entries that follow it
       // on volume 3 must still be found.
       fs::remove_all(set.medium(2));
       set.damage(2, 0, set.sizes[1]);
     },
     "Volume 2 is missing: its entries are left out", true},
};

struct DamagedSets : RebuildSet, ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedSets, RebuildListsExactlyTheIntactEntriesAndRestoresThem) {
  GetParam().apply(*this);
  // A failed ASSERT inside apply only leaves that lambda, so the test has to stop here by itself.
  if (HasFatalFailure()) return;
  std::string told;
  program.frame.error_console = [&](std::string_view line) { told += line; };
  // Taken after the damage, so the comparison at the end shows only what the rebuild and the
  // restores did to the volumes.
  const auto volumes = shelf();

  ASSERT_EQ(rebuild_without_menu(program, 'A'), 0) << told;
  EXPECT_NE(told.find(GetParam().told), std::string::npos) << told;

  // The expected file index is the encoded records of the intact entries, one after the other in
  // the order they were archived. Comparing whole files also catches an extra, missing or
  // reordered record.
  std::string expected;
  std::vector<const Archived*> kept;
  for (const Archived& file : files) {
    if (!intact(file.record)) continue;
    const auto bytes = store::encode(file.record);
    expected.append(bytes.begin(), bytes.end());
    kept.push_back(&file);
  }
  // Checks the table row itself: a damage that missed its entries, or hit some it should not have,
  // would otherwise pass unnoticed.
  EXPECT_EQ(kept.size() < files.size(), GetParam().loses_entries);
  EXPECT_EQ(testing::read_file(data_dir() / "VLXFILIX.DAT"), expected) << told;

  ASSERT_EQ(store::open_data_files(program, "V:\\VELM.EXE"), 0);
  program.restore.action = kRestoreRun;
  program.run.overlay_mode = 'Y';
  store::FILEINDX& record = program.indexes.file_record;
  std::size_t restored = 0;
  // The loop counts restored but never steps number: moving on to the next record is left to IOMF,
  // whose first nonzero result ends the loop. The count after it shows whether it ended too early.
  for (int32_t number = 0; store::IOMF(program, 'G', number, record) == 0; ++restored) {
    // record refers to the program's shared file record, so it is copied before ZORVR runs and put
    // back afterwards; the next IOMF call then starts from the record it read.
    const store::FILEINDX entry = record;
    ASSERT_EQ(ZORVR(program, "C:\\BACK\\"), kDone) << store::fixed_text(entry.filename) << screen();
    record = entry;
  }
  EXPECT_EQ(restored, kept.size());
  for (const Archived* file : kept) EXPECT_EQ(testing::read_file(c_dir() / "BACK" / file->name), file->bytes);
  ASSERT_EQ(close_data_files(program), 0);
  // With EXPECT_EQ a failure would print both maps, which hold megabytes of volume data.
  EXPECT_TRUE(shelf() == volumes) << "nothing on the volumes changed";
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedSets, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(RebuildSet, VolumeIndexFollowsTheLabelsAndGroupsGetPlaceholderNames) {
  for (const char* name : {"VLXFILIX.DAT", "VLXVOLIX.DAT", "VLXGRPIX.DAT"}) fs::remove(data_dir() / name);
  std::string told;
  program.frame.error_console = [&](std::string_view line) { told += line; };
  ASSERT_EQ(rebuild_without_menu(program, 'A'), 0) << told;

  const std::string volumes = testing::read_file(data_dir() / "VLXVOLIX.DAT");
  // Must be fatal: the loop decodes one record per volume straight from this buffer and would read
  // past its end if it were shorter.
  ASSERT_EQ(volumes.size(), store::kVolumeIndexSize * std::size_t(last_volume));
  for (int v = 1; v <= last_volume; ++v) {
    const auto record = store::decode_volume_index(reinterpret_cast<const uint8_t*>(volumes.data()) +
                                                   store::kVolumeIndexSize * std::size_t(v - 1));
    // The records form a chain in volume order with 0 at both ends: of four volumes, the second
    // has prev 1 and next 3, and the fourth has next 0.
    EXPECT_EQ(record.volser, v);
    EXPECT_EQ(record.prev, v - 1);
    EXPECT_EQ(record.next, v == last_volume ? 0 : v + 1);
    EXPECT_EQ(record.status, 1);
  }
  const std::string groups = testing::read_file(data_dir() / "VLXGRPIX.DAT");
  const auto group = store::decode_group(reinterpret_cast<const uint8_t*>(groups.data()));
  EXPECT_EQ(group.groupid, 1);
  EXPECT_EQ(store::fixed_text(group.name), "Group 1");
  // One record and its two-byte length word fill the file, so the group NOTE3 belongs to is the
  // only one listed.
  EXPECT_EQ(groups.size(), group.length() + 2);
}

TEST_F(RebuildSet, OldIndexesAreKeptAsOldCopiesAndTheOptionsLeftAlone) {
  const auto before = data_directory();
  std::string told;
  program.frame.error_console = [&](std::string_view line) { told += line; };
  ASSERT_EQ(rebuild_without_menu(program, 'A'), 0) << told;
  auto now = data_directory();
  // A copy that was not made reads as an empty string through operator[] and fails the comparison,
  // while at() throws if the fixture lacked the index.
  for (const char* ending : {"FILIX", "VOLIX", "GRPIX"})
    EXPECT_EQ(now[std::string("VLX") + ending + ".OLD"], before.at(std::string("VLX") + ending + ".DAT"))
        << ending;
  EXPECT_EQ(now["VLXMORIX.DAT"], before.at("VLXMORIX.DAT"));
  EXPECT_EQ(store::fixed_text(
                store::decode_group(reinterpret_cast<const uint8_t*>(now["VLXGRPIX.DAT"].data())).name),
            "LETTERS")
      << "a group the old index names keeps its name";
  for (const auto& [name, bytes] : now) EXPECT_FALSE(name.ends_with(".$$$")) << name;
}

// The data directory lost with the indexes: the options record start-up
// makes afresh knows no volume, and the next run would number its volumes
// from 1 again, under the numbers the rebuilt records lead to. A lost last
// volume still took its number (its neighbour's label names it).
TEST_F(RebuildSet, AnOptionsRecordMadeAfreshLearnsHowFarTheSetGoes) {
  // Both passes use the same set. The first leaves its result in program.options, so the three
  // fields are cleared again before the second, which must reach the same volume count with the
  // last volume gone.
  for (bool last_volume_lost : {false, true}) {
    SCOPED_TRACE(last_volume_lost ? "last volume lost" : "every volume there");
    if (last_volume_lost) fs::remove_all(medium(last_volume));
    program.options.volumes = 0;
    program.options.lastdisk = 0;
    program.options.lastleft = 0;
    std::string told;
    program.frame.error_console = [&](std::string_view line) { told += line; };
    ASSERT_EQ(rebuild_without_menu(program, 'A'), 0) << told;
    const std::string stored = data_directory().at("VLXMORIX.DAT");
    ASSERT_EQ(stored.size(), store::kOptionsSize);
    const auto options = store::decode_options(reinterpret_cast<const uint8_t*>(stored.data()));
    EXPECT_EQ(options.volumes, last_volume);
    EXPECT_EQ(options.lastdisk, 0) << "the next run begins a volume of its own";
    EXPECT_EQ(program.options, options);
  }
}

TEST_F(RebuildSet, DriveFedByHandAsksForEachVolumeAndQuitEndsTheScanWithWhatWasRead) {
  // Without its shelf the drive no longer gets the next volume by itself, so the scan has to ask.
  // Only NOTE1 ends on volume 1; BIG goes on to volume 3, hence one file found.
  dos.drives().find(0)->shelf.reset();
  dos.drives().load_medium('A', medium(1));
  keys.when("Rebuild the indexes by reading every volume?", {'Y'});
  // Volume 1 is in the drive; volume 2 is not to be had.
  keys.when("Insert archive disk 2 into drive A.", {kEsc});
  keys.when("[  Waiting for disk #2  ]", {'Q'});
  keys.when("1 archived files found on 1 volumes.", {kEnter});
  ASSERT_EQ(offer_rebuild(program), 0) << screen();
  EXPECT_EQ(keys.keys_left(), 0u) << screen();
  const auto first = store::encode(files[0].record);
  EXPECT_EQ(testing::read_file(data_dir() / "VLXFILIX.DAT"), std::string(first.begin(), first.end()));
}

TEST_F(RebuildSet, NoAtTheQuestionLeavesEverything) {
  const auto before = data_directory();
  keys.when("Rebuild the indexes by reading every volume?", {'N'});
  EXPECT_EQ(offer_rebuild(program), -2);
  EXPECT_EQ(data_directory(), before);
}

TEST_F(RebuildSet, NoVolumeAtAllFindsNothingAndLeavesTheIndexes) {
  fs::remove_all(temp.path() / "shelf");
  fs::create_directories(temp.path() / "shelf");
  const auto before = data_directory();
  std::string told;
  program.frame.error_console = [&](std::string_view line) { told += line; };
  EXPECT_EQ(rebuild_without_menu(program, 'A'), 8);
  EXPECT_NE(told.find("nothing usable found"), std::string::npos) << told;
  // The whole directory is compared, so old copies or temporary files left by a rebuild that found
  // nothing would show as well.
  EXPECT_EQ(data_directory(), before);
}

// A small set (a file in a group among them) whose rebuild is stopped at
// every operation on the data directory's drive.
struct SmallSet final : ::testing::Test, ArchiveSet {
  // The work is done in the constructor because the test below makes these objects itself, and
  // SetUp is only called by the framework for tests it runs. TestBody is defined for the same
  // reason: it is pure virtual in ::testing::Test.
  SmallSet() {
    archive_some_files();
    testing::write_file(c_dir() / "DATA" / "LETTER.TXT", "dear sir");
    EXPECT_EQ(media::ASTART(program, "C:\\DATA\\", "LETTER.TXT", 8, 0x20, 0x5B8D, 0x53C0, 1, "", "", "", 0),
              0);
    save_indexes();
    // Indexes that hold something else than the rebuild writes.
    for (const char* name : kIndexes) testing::write_file(data_dir() / (std::string(name) + ".DAT"), name);
    program.frame.error_console = [](std::string_view) {};
  }
  void TestBody() override {}
  static constexpr const char* kIndexes[] = {"VLXFILIX", "VLXVOLIX", "VLXGRPIX"};
  bool temporaries_left() const {
    for (const auto& entry : fs::directory_iterator(data_dir()))
      if (entry.path().extension() == ".$$$") return true;
    return false;
  }
};

TEST(StoppedRebuild, EveryIndexIsItsOldFileOrTheWholeNewOne) {
  int operations = 0;
  {
    SmallSet set;
    // A first, undisturbed rebuild counts the operations on drive V, number 21 when A is 0. The
    // count is the range of stopping points for the loop below.
    set.dos.set_operation_observer([&](int drive, platform::Op) { operations += drive == 'V' - 'A'; });
    ASSERT_EQ(rebuild_without_menu(set.program, 'A'), 0);
    set.dos.set_operation_observer({});
  }
  ASSERT_GT(operations, 10);
  // Each stopping point gets a fresh set, so operation k falls at the same place in the rebuild as
  // it did in the counted run.
  for (int k = 0; k < operations; ++k) {
    SmallSet set;
    const auto old = set.data_directory();
    ASSERT_TRUE(
        testing::run_stopped_at(set.dos, 'V' - 'A', k, [&] { (void)rebuild_without_menu(set.program, 'A'); }))
        << "operation " << k;
    auto stopped = set.data_directory();
    // The same rebuild again finishes the work (the volumes give the same
    // indexes) and takes away what the stopped one left.
    ASSERT_EQ(rebuild_without_menu(set.program, 'A'), 0) << "operation " << k;
    auto rebuilt = set.data_directory();
    EXPECT_FALSE(set.temporaries_left()) << "operation " << k;
    for (const char* name : SmallSet::kIndexes) {
      const std::string index = std::string(name) + ".DAT", copy = std::string(name) + ".OLD";
      // If old and new contents were equal, the check for one or the other would say nothing.
      ASSERT_NE(rebuilt[index], old.at(index)) << index;
      EXPECT_TRUE(stopped[index] == old.at(index) || stopped[index] == rebuilt[index])
          << index << " at operation " << k;
      // No index is replaced before its old copy is whole.
      if (stopped.count(copy) != 0 || stopped[index] != old.at(index)) {
        // A copy that exists must be whole, and a replaced index must have one. The condition asks
        // count() first because operator[] would add the missing name to the map.
        EXPECT_EQ(stopped[copy], old.at(index)) << copy << " at operation " << k;
      }
    }
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace velm::restore
