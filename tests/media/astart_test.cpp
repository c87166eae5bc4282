// Arc header and trailer records, and ASTART writing files as entries that
// span volumes, read back through the pump byte for byte.

#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "frame/utilities.hpp"
#include "media/arc_records.hpp"
#include "media/archive_file.hpp"
#include "media/media_fixture.hpp"
#include "media/pf.hpp"
#include "store/file_index.hpp"
#include "store/host_status.hpp"
#include "support/bytes.hpp"
#include "transfer/pump.hpp"

namespace velm::media {
namespace {

using testing::hex;

// Pins the byte layout of entry headers and trailers, then has ASTART write entries onto small
// volumes and follows them across the shelf. An entry is a header, csize bytes of data and a
// 16-byte trailer; data may run on to further volumes, while header and trailer stay whole. ASTART
// leaves its result in program.indexes.file_record and the room left in program.media.ARCSPACE,
// from which the edge cases size their files. The output file is closed before the last volume is
// read back. This sample record serves the encoding tests and the damage tests.
ArcHeader sample_header() {
  ArcHeader h;
  store::set_fixed_text(h.filename, "MEMO.TXT");
  h.groupid = 7;
  h.fdate = 0x5B8D;
  h.ftime = 0x53C0;
  h.fsize = 0x12345;
  h.fattr = 0x20;
  h.arcdate = 0x5B8E;
  h.arctime = 0x6000;
  h.expdt = 0;
  h.ctype = '2';
  h.directory = "C:\\DATA\\";
  return h;
}

TEST(ArcRecords, HeaderGoldenBytes) {
  const auto bytes = encode(sample_header());
  ASSERT_EQ(bytes.size(), 78u);
  const std::string expected = std::string("4c00") + "4153544152547177" + "4d454d4f2e5458540000000000" +
                               "00" + "07000000" + "8d5b" + "c053" + "45230100" + "2000" + "8e5b" + "0060" +
                               "0000" + "32" + "20" + "5858585858585858585858585858585858585858" +
                               "433a5c444154415c00" + "00" + "00" + "00";
  EXPECT_EQ(hex(bytes), expected);
  EXPECT_EQ(decode_arc_header(bytes), sample_header());
}

// 04755, 2023-11-14 22:13:21.123456789 UTC, owner 1000 and group 100.
const platform::HostStatus kStatus{04755, 1'700'000'001'123'456'789, true, 1000, 100};

TEST(ArcRecords, HeaderWithHostStatusGoldenBytes) {
  ArcHeader h = sample_header();
  h.host = kStatus;
  h.directory_record = true;
  const auto bytes = encode(h);
  ASSERT_EQ(bytes.size(), 78u);  // the reserved bytes hold it: no longer than before
  EXPECT_EQ(hex(std::span(bytes).subspan(46, 20)),
            std::string("48") + "03" + "ed09" + "15972079fe9c9717" + "e8030000" + "64000000");
  EXPECT_EQ(decode_arc_header(bytes), h);
  // A status without its owner keeps zeros there.
  h.host = platform::HostStatus{0644, -1, false, 0, 0};
  h.directory_record = false;
  const auto without_owner = encode(h);
  EXPECT_EQ(hex(std::span(without_owner).subspan(46, 20)),
            std::string("48") + "00" + "a401" + "ffffffffffffffff" + "00000000" + "00000000");
  EXPECT_EQ(decode_arc_header(without_owner), h);
}

// Reserved bytes that are not a status this program wrote: the record
// reads as one of before, without a status.
TEST(ArcRecords, UnknownReservedBytesCarryNoStatus) {
  ArcHeader h = sample_header();
  h.host = kStatus;
  const auto good = encode(h);
  for (const auto& [at, value] : std::vector<std::pair<std::size_t, uint8_t>>{
           {46, 'X'}, {46, 'h'}, {47, 0x04}, {49, 0x10}, {47, 0x00}}) {
    auto bytes = good;
    bytes[at] = value;
    const auto read = decode_arc_header(bytes);
    ASSERT_TRUE(read) << at;
    EXPECT_FALSE(read->host) << at;
    EXPECT_FALSE(read->directory_record) << at;
    EXPECT_EQ(read->directory, "C:\\DATA\\") << at;
  }
}

TEST(ArcRecords, DirectoryRecordGoldenBytes) {
  const platform::HostStatus directory{0700, 1'600'000'000'000'000'001, false, 0, 0};
  const auto bytes = encode_directory_record(directory);
  EXPECT_EQ(hex(bytes), std::string("1c00") + "4144495245437177" + "48" + "00" + "c001" + "0100a0d885573416" +
                            "00000000" + "00000000");
  EXPECT_EQ(decode_directory_record(bytes), directory);
  auto with = [&](auto change) {
    std::vector<uint8_t> b(bytes.begin(), bytes.end());
    change(b);
    return decode_directory_record(b);
  };
  EXPECT_FALSE(with([](auto& b) { b.pop_back(); }));
  EXPECT_FALSE(with([](auto& b) { b[0] = 27; }));
  EXPECT_FALSE(with([](auto& b) { b[2] = 'X'; }));    // no signature: a trailer or a header there
  EXPECT_FALSE(with([](auto& b) { b[11] = 0x02; }));  // the header's flag has no place here
  EXPECT_FALSE(with([](auto& b) { b[10] = 'X'; }));   // no status in it
  EXPECT_FALSE(decode_directory_record(encode(ArcTrailer{1, 2})));
}

// The one place the fields of a file index record come from an arc header.
TEST(ArcRecords, FileIndexRecordTakesTheHeader) {
  ArcHeader h = sample_header();
  h.description = "notes";
  h.extra1 = "Memo.txt";
  h.host = kStatus;
  store::FILEINDX r;
  r.disknbr = 3;
  take_header(r, h);
  EXPECT_EQ(r.disknbr, 3);
  EXPECT_EQ(store::fixed_text(r.filename), "MEMO.TXT");
  EXPECT_EQ(
      std::tuple(r.groupid, r.fdate, r.ftime, r.fsize, r.fattr, r.arcdate, r.arctime, r.expdt, r.ctype),
      std::tuple(h.groupid, h.fdate, h.ftime, h.fsize, h.fattr, h.arcdate, h.arctime, h.expdt, h.ctype));
  EXPECT_EQ(std::tuple(r.directory, r.description, r.extra1, r.extra2),
            std::tuple(h.directory, h.description, h.extra1, h.extra2));
  platform::HostStatus without_owner = kStatus;
  without_owner.owner_kept = false;
  without_owner.uid = without_owner.gid = 0;
  EXPECT_EQ(store::decode_index_status(r.reserve), without_owner);
  EXPECT_TRUE(store::index_status_owner_kept(r.reserve));
  take_header(r, sample_header());
  EXPECT_EQ(r.reserve, store::FILEINDX{}.reserve);
}

TEST(ArcRecords, TrailerGoldenBytes) {
  const auto bytes = encode(ArcTrailer{0x1234, 0x0C040404});
  EXPECT_EQ(hex(bytes),
            "0e00"
            "456e4466"
            "0000"
            "34120000"
            "0404040c");
  EXPECT_EQ(decode_arc_trailer(bytes), (ArcTrailer{0x1234, 0x0C040404}));
}

TEST(ArcRecords, DamagedHeadersAreRefused) {
  const auto good = encode(sample_header());
  auto with = [&](auto change) {
    std::vector<uint8_t> bytes = good;
    change(bytes);
    return decode_arc_header(bytes);
  };
  EXPECT_TRUE(with([](auto&) {}));
  EXPECT_FALSE(with([](auto& b) { b.pop_back(); }));    // shorter than its length
  EXPECT_FALSE(with([](auto& b) { b.push_back(0); }));  // longer
  EXPECT_FALSE(with([](auto& b) {
    b[0] = 60;
    b.resize(62);
  }));                                               // below the fixed part
  EXPECT_FALSE(with([](auto& b) { b[2] = 'X'; }));   // no signature
  EXPECT_FALSE(with([](auto& b) { b[10] = 'm'; }));  // not an 8.3 name
  EXPECT_FALSE(with([](auto& b) { b[14] = '*'; }));
  EXPECT_FALSE(with([](auto& b) { std::fill(b.begin() + 10, b.begin() + 23, 'A'); }));  // unterminated
  EXPECT_FALSE(with([](auto& b) { b[10] = 0; }));                                       // empty name
  EXPECT_FALSE(with([](auto& b) { b.back() = 'x'; }));  // last string unterminated
  EXPECT_FALSE(with([](auto& b) { b[69] = 0; }));       // strings end before the record
  std::vector<uint8_t> huge(2 + 600, 0);
  huge[0] = 600 & 0xFF;
  huge[1] = 600 >> 8;
  EXPECT_FALSE(decode_arc_header(huge));
  auto trailer = encode(ArcTrailer{1, 2});
  trailer[2] = 'x';
  EXPECT_FALSE(decode_arc_trailer(trailer));
  EXPECT_FALSE(decode_arc_trailer(std::span(trailer).first(15)));
}

// A fixed seed repeats the same bytes in every run. Random data hardly packs, so the volume
// numbers expected of the spanning entries hold for each ctype.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bytes(size, 0);
  for (auto& c : bytes) c = char(rng());
  return bytes;
}

// A small diskette for each volume: about 116 K of archive space.
constexpr uint64_t kVolumeCapacity = 120000;
// What goes before the data of a file in C:\DATA\ with no description: the
// directory's record and the 78-byte header.
constexpr int32_t kBeforeData = int32_t(kDirectoryRecordSize) + 78;

struct Astart : MediaFixture {
  Astart() {
    dos.drives().set('A', {platform::DriveKind::removable, {}, temp.path() / "shelf", kVolumeCapacity, 2048});
    fs::create_directories(c_dir() / "DATA");
    fs::create_directories(c_dir() / "OUT");
  }
  // Answers the next mount prompts; steps left over do no harm.
  void answer_mounts(int count = 40) {
    for (int i = 0; i < count; ++i) keys.when("  Waiting  ", {kEnter});
  }

  int archive(const std::string& name, const std::string& bytes, const std::string& description = "") {
    testing::write_file(c_dir() / "DATA" / name, bytes);
    return ASTART(program, "C:\\DATA\\", name, int32_t(bytes.size()), 0x20, 0x5B8D, 0x53C0, 3, description,
                  "", "", 0);
  }

  std::string archive_of(int volume) const { return testing::read_file(medium(volume) / "ARCHIVE.DAT"); }

  // Follows an entry through the volumes as they lie on the shelf; checks
  // that header and trailer are whole and answers the entry's data.
  std::string entry_data(const store::FILEINDX& r, ArcHeader& header, ArcTrailer& trailer) {
    int volume = r.disknbr;
    std::string file = archive_of(volume);
    std::size_t at = std::size_t(r.offset);
    const std::size_t length = uint8_t(file[at]) | uint8_t(file[at + 1]) << 8;
    EXPECT_LE(at + length + 2, file.size()) << "header split";
    header = decode_arc_header({reinterpret_cast<const uint8_t*>(file.data()) + at, length + 2})
                 .value_or(ArcHeader{});
    at += length + 2;
    std::string data;
    std::size_t remaining = std::size_t(r.csize);
    while (remaining > 0) {
      const std::size_t take = std::min(remaining, file.size() - at);
      data += file.substr(at, take);
      remaining -= take;
      at += take;
      if (remaining > 0) {
        file = archive_of(++volume);
        at = 0;
      }
    }
    if (at + kArcTrailerSize > file.size()) {
      EXPECT_EQ(at, file.size()) << "trailer split";
      file = archive_of(++volume);
      at = 0;
    }
    trailer = decode_arc_trailer({reinterpret_cast<const uint8_t*>(file.data()) + at, kArcTrailerSize})
                  .value_or(ArcTrailer{-1, 0});
    EXPECT_EQ(volume, r.ldisknbr);
    return data;
  }
};

// The value is taken over the original bytes, not the stored ones, and finish has to come between
// the last feed and reading it.
uint32_t check_value_of(const std::string& bytes) {
  transfer::CheckValue check;
  check.feed({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  check.finish();
  return check.value;
}

struct Spanning : Astart, ::testing::WithParamInterface<char> {};

TEST_P(Spanning, EntriesSpanTwoAndThreeVolumesAndComeBack) {
  answer_mounts();
  program.options.ctype = GetParam();
  const std::string two = random_bytes(150000, 1);    // about 1.3 volumes
  const std::string three = random_bytes(260000, 2);  // crosses two more
  ASSERT_EQ(archive("TWO.DAT", two, "two volumes"), 0);
  ASSERT_EQ(archive("THREE.DAT", three), 0);
  ASSERT_EQ(pf_close(program, program.media.output_file), 0);

  const auto records = index_records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].disknbr, 1);
  EXPECT_EQ(records[0].offset, int32_t(kDirectoryRecordSize));
  EXPECT_EQ(records[0].ldisknbr, 2);
  EXPECT_EQ(records[1].disknbr, 2);
  EXPECT_EQ(records[1].ldisknbr, 4);
  for (const auto& [r, original] : {std::pair{records[0], two}, std::pair{records[1], three}}) {
    EXPECT_EQ(r.ctype, GetParam());
    EXPECT_EQ(r.fsize, int32_t(original.size()));
    EXPECT_EQ(r.checksum, check_value_of(original));
    ArcHeader header;
    ArcTrailer trailer;
    const std::string data = entry_data(r, header, trailer);
    EXPECT_EQ(store::fixed_text(header.filename), store::fixed_text(r.filename));
    EXPECT_EQ(header.ctype, GetParam());
    EXPECT_EQ(trailer.csize, r.csize);
    EXPECT_EQ(trailer.checksum, r.checksum);
    if (GetParam() == 'N') {
      EXPECT_EQ(data, original);
    }
  }
  // Every volume an entry ran off was filled to its last byte.
  for (int volume : {1, 2, 3}) {
    dos.drives().request_volume('A', volume, false);
    EXPECT_EQ(drive_free_bytes(dos, 'A'), 0u) << volume;
  }
  EXPECT_EQ(label_on_shelf(1).next, 2);
  EXPECT_EQ(label_on_shelf(3).prev, 2);
  EXPECT_EQ(label_on_shelf(4).next, 0);
  EXPECT_EQ(program.options.lastdisk, 4);

  EXPECT_EQ(restore_entry(records[0]), two);
  EXPECT_EQ(restore_entry(records[1]), three);
}

INSTANTIATE_TEST_SUITE_P(EveryType, Spanning, ::testing::Values('N', '1', '2', '3'));

TEST_F(Astart, EmptyFileIsAHeaderAndATrailer) {
  answer_mounts();
  program.options.ctype = '1';
  program.pump.check.value = 99;  // left from an earlier file
  ASSERT_EQ(archive("EMPTY.DAT", ""), 0);
  ASSERT_EQ(pf_close(program, program.media.output_file), 0);
  const auto records = index_records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].csize, 0);
  EXPECT_EQ(records[0].checksum, 0u);
  EXPECT_EQ(archive_of(1).size(), std::size_t(kBeforeData) + 16u);
}

// Space left on volume 1 once it is open, for entries of a known size.
int32_t space_on_first_volume(Astart& f) {
  // Opens volume 1 ahead of the first entry, so the room is known exactly and ASTART goes on in
  // the file already open.
  EXPECT_EQ(ZORVOARC(f.program, kOpenOutput), 0);
  return f.program.media.ARCSPACE;
}

TEST_F(Astart, RecordsThatDoNotFitMoveWhole) {
  answer_mounts();
  program.options.ctype = 'N';
  const int32_t space = space_on_first_volume(*this);
  // The first entry leaves exactly 100 bytes; a 120-byte header and the
  // directory record before it go on together.
  ASSERT_EQ(archive("FILL.DAT", std::string(std::size_t(space - kBeforeData - 16 - 100), 'f')), 0);
  EXPECT_EQ(program.media.ARCSPACE, 100);
  ASSERT_EQ(archive("NEXT.DAT", "abc", std::string(42, 'd')), 0);
  const auto next = program.indexes.file_record;
  EXPECT_EQ(next.disknbr, 2);
  EXPECT_EQ(next.offset, int32_t(kDirectoryRecordSize));
  EXPECT_EQ(encode(ArcHeader{.directory = "C:\\DATA\\", .description = std::string(42, 'd')}).size(), 120u);
  EXPECT_EQ(fs::file_size(medium(1) / "ARCHIVE.DAT"), std::size_t(space - 100));
}

// Data that ends exactly at the end of the volume, or with fewer than 16
// bytes left: the trailer opens the next volume.
struct TrailerPlacement : Astart, ::testing::WithParamInterface<int32_t> {};

TEST_P(TrailerPlacement, TrailerMovesWhole) {
  answer_mounts();
  program.options.ctype = 'N';
  const int32_t space = space_on_first_volume(*this);
  const std::string bytes(std::size_t(space - kBeforeData - GetParam()), 'e');
  ASSERT_EQ(archive("EDGE.DAT", bytes), 0);
  const auto r = program.indexes.file_record;
  EXPECT_EQ(r.disknbr, 1);
  EXPECT_EQ(r.ldisknbr, 2);
  EXPECT_EQ(r.csize, int32_t(bytes.size()));
  EXPECT_EQ(fs::file_size(medium(1) / "ARCHIVE.DAT"), std::size_t(space - GetParam()));
  ASSERT_EQ(pf_close(program, program.media.output_file), 0);
  EXPECT_EQ(archive_of(2).substr(0, 6), std::string("\x0e\x00"
                                                    "EnDf",
                                                    6));
  EXPECT_EQ(restore_entry(r), bytes);
}

INSTANTIATE_TEST_SUITE_P(LeftOver, TrailerPlacement, ::testing::Values(0, 10, 15));

TEST_F(Astart, IndexSaveEntryAddsNoIndexRecord) {
  answer_mounts();
  program.media.index_save_active = true;
  ASSERT_EQ(ASTART(program, "V:\\", "VLXVOLIX.DAT", 0, 0, 0, 0, 99, "(Index Save File)", "", "", 0), 0);
  EXPECT_TRUE(index_records().empty());
  EXPECT_EQ(program.indexes.file_record.groupid, 99);
  EXPECT_EQ(program.indexes.file_record.description, "(Index Save File)");
  EXPECT_EQ(program.indexes.file_record.length(), 76u + 3 + 17);
}

TEST_F(Astart, MissingSourceIsReportedAndNothingWritten) {
  answer_mounts(1);
  keys.when("Error 2 accessing file C:\\DATA\\NONE.DAT", {kEnter});
  EXPECT_EQ(ASTART(program, "C:\\DATA\\", "NONE.DAT", 10, 0, 0, 0, 0, "", "", "", 0), 8);
  // The volume is mounted by then, but no header may be written before the source is known to
  // open.
  EXPECT_EQ(archive_of(1), "");
  EXPECT_TRUE(index_records().empty());
}

// A file that a 32-bit size cannot hold is known by the size of the file
// opened, whatever the caller was told.
TEST_F(Astart, FileOfFourGigabytesIsRefusedUnread) {
  answer_mounts(1);
  const fs::path huge = c_dir() / "DATA" / "HUGE.DAT";
  testing::write_file(huge, "");
  fs::resize_file(huge, uint64_t(1) << 32);  // sparse: nothing is written
  keys.when("File C:\\DATA\\HUGE.DAT is too large to archive", {kEnter});
  EXPECT_EQ(ASTART(program, "C:\\DATA\\", "HUGE.DAT", 10, 0, 0, 0, 0, "", "", "", 0), 8);
  EXPECT_EQ(keys.keys_left(), 0u);
  EXPECT_TRUE(index_records().empty());
}

TEST_F(Astart, AnEmptyFileAfterAFailedOneIsArchived) {
  answer_mounts();
  program.pump.transfer_error = 1;  // left by the entry before
  // ASTART has to drop the old error itself; otherwise this entry would be taken for a failed one.
  ASSERT_EQ(archive("EMPTY.DAT", ""), 0);
  EXPECT_EQ(index_records().size(), 1u);
}

// A one-disk archive has no next volume: a record that does not fit ends
// its entry, which gets no index record.
struct OneDisk : Astart, ::testing::WithParamInterface<int32_t> {};

TEST_P(OneDisk, RecordThatDoesNotFitEndsTheEntry) {
  program.options.arcdtype = kSingleFixedDisk;
  fs::create_directories(medium(1));
  dos.drives().load_medium('A', medium(1));
  program.options.ctype = 'N';
  const int32_t space = space_on_first_volume(*this);
  // Leaves GetParam() bytes: too few for the next header, or for this
  // entry's trailer.
  const int32_t leave = GetParam();
  const bool trailer = leave < 0;
  const std::string bytes(std::size_t(space - kBeforeData - (trailer ? -leave : 16 + leave)), 'e');
  keys.when("Insufficient space on archive disk", {kEnter});
  if (trailer) {
    EXPECT_EQ(archive("FULL.DAT", bytes), 8);
  } else {
    ASSERT_EQ(archive("FILL.DAT", bytes), 0);
    EXPECT_EQ(archive("NEXT.DAT", "more"), 8);
  }
  EXPECT_EQ(index_records().size(), trailer ? 0u : 1u);
  EXPECT_EQ(keys.keys_left(), 0u);
}

INSTANTIATE_TEST_SUITE_P(HeaderOrTrailer, OneDisk, ::testing::Values(40, -10));

}  // namespace
}  // namespace velm::media
