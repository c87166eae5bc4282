/*
 * Pins the stored byte layout of the file, volume and group index records, working in memory with
 * no drives or program set up. Expected bytes are spelled out as literals, so a field that changes
 * place or width fails here even when encode and decode still agree with each other. A record
 * begins with a little-endian length word that does not count itself: a body of 84 bytes takes 86.
 * The file-index tests start from one shared record and change only what they are about.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/file_index.hpp"
#include "store/group_index.hpp"
#include "store/host_status.hpp"
#include "store/index_strings.hpp"
#include "store/volume_index.hpp"

namespace velm::store {
namespace {

// Spaces may stand only between pairs of digits: "5400 01" gives 54, 00, 01. A lone last digit is
// dropped, and a pair that does not start with a hex digit makes std::stoi throw.
std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// Fields left unset show their defaults in the golden bytes: a blank recflag, a zero expdt,
// sixteen 'X' in the reserve and three empty strings.
FILEINDX memo_record() {
  FILEINDX r;
  r.disknbr = 1;
  r.ldisknbr = 2;
  r.offset = 0x12345678;
  set_fixed_text(r.filename, "MEMO.TXT");
  r.fdate = 0x1A2B;
  r.ftime = 0x3C4D;
  r.fsize = 1000;
  r.checksum = 0xDEADBEEF;
  r.fattr = 0x20;
  r.csize = 600;
  r.arcdate = 0x1A2C;
  r.arctime = 0x6000;
  r.ctype = '2';
  r.groupid = 7;
  r.directory = "C:\\DATA\\";
  return r;
}

TEST(IndexRecords, FileIndexRecordGoldenBytes) {
  const auto golden =
      hex("5400 0100 0200 78563412"
          "4D454D4F2E545854 0000000000"  // filename, 13 bytes
          "20 2B1A 4D3C E8030000 EFBEADDE 2000 58020000"
          "2C1A 0060 0000 32 20 07000000 00000000"
          "58585858585858585858585858585858"
          "433A5C444154415C00 00 00 00");  // C:\DATA\, three empty strings
  auto record = memo_record();
  EXPECT_EQ(record.length(), 84u);
  ASSERT_EQ(golden.size(), 86u);
  EXPECT_EQ(encode(record), golden);
  EXPECT_EQ(decode_file_index(golden.data()), record);
}

// The reserve holds mode and time; its last byte, where the directory
// order's key begins, stays 'X'.
TEST(IndexRecords, FileIndexRecordWithHostStatusGoldenBytes) {
  auto record = memo_record();
  record.reserve =
      encode_index_status(platform::HostStatus{04755, 1'700'000'001'123'456'789, true, 1000, 100});
  const auto golden =
      hex("5400 0100 0200 78563412"
          "4D454D4F2E545854 0000000000"
          "20 2B1A 4D3C E8030000 EFBEADDE 2000 58020000"
          "2C1A 0060 0000 32 20 07000000 00000000"
          "48 01 ED09 15972079FE9C9717 58585858"
          "433A5C444154415C00 00 00 00");
  EXPECT_EQ(encode(record), golden);
  const auto read = decode_file_index(golden.data());
  EXPECT_EQ(read, record);
  // The last three values given, true, 1000 and 100, do not come back from the reserve;
  // index_status_owner_kept still answers true for it.
  EXPECT_EQ(decode_index_status(read.reserve),
            (platform::HostStatus{04755, 1'700'000'001'123'456'789, false, 0, 0}));
  EXPECT_TRUE(index_status_owner_kept(read.reserve));
  // A record of before: sixteen 'X', no status.
  EXPECT_FALSE(decode_index_status(memo_record().reserve));
  EXPECT_FALSE(index_status_owner_kept(memo_record().reserve));
}

TEST(IndexRecords, FileIndexStringsFollowEachOther) {
  auto record = memo_record();
  record.description = "Tax papers";
  record.extra2 = "x";
  auto bytes = encode(record);
  EXPECT_EQ(bytes[0] | bytes[1] << 8, 84 + 10 + 1);
  // The directory takes offsets 74 to 82 with its terminator, so the description starts at 83. The
  // count of 14 is needed because the literal holds zero bytes.
  EXPECT_EQ(std::string(bytes.begin() + 83, bytes.end()), std::string("Tax papers\0\0x\0", 14));
  EXPECT_EQ(decode_file_index(bytes.data()), record);
}

TEST(IndexRecords, ShortBodiesReadAsZeroAndEmptyStrings) {
  // A length word that stops inside the fixed fields or inside a string.
  auto bytes = encode(memo_record());
  struct Case {
    uint16_t length;
    std::string directory;
    int32_t groupid;
  };
  // Offsets are the length plus 2. Length 48 ends at offset 50, just before groupid; 73 takes in
  // one byte of the directory, 78 six.
  for (auto c : {Case{0, "", 0}, Case{48, "", 0}, Case{73, "C", 7}, Case{78, "C:\\DAT", 7}}) {
    // The low byte is enough, as these lengths stay below 256. The old bytes remain behind the new
    // end, so a decoder that read past it would return them.
    bytes[0] = static_cast<uint8_t>(c.length);
    auto record = decode_file_index(bytes.data());
    EXPECT_EQ(record.directory, c.directory) << c.length;
    EXPECT_EQ(record.groupid, c.groupid) << c.length;
    EXPECT_EQ(record.description, "") << c.length;
  }
}

TEST(IndexRecords, FileIndexDumpLines) {
  auto record = memo_record();
  // 40000 - 65536 = -25536.
  record.disknbr = 40000;  // shown as the 16-bit int it is
  record.recflag = 'D';
  EXPECT_EQ(dump_lines(record),
            (std::vector<std::string>{"disknbr: -25536", "ldisknbr: 2", "offset: 305419896",
                                      "filename: MEMO.TXT", "recflag: D", "fdate 6699", "ftime 15437",
                                      "fsize 1000", "fattr 32", "csize: 600", "arcdate: 6700",
                                      "arctime: 24576", "expdt: 0", "ctype: 2", "groupid: 7"}));
}

TEST(IndexRecords, VolumeIndexRecordGoldenBytes) {
  VOLINDX record{3, 2, 0, 1, 1457664};
  const auto golden = hex("0C00 0300 0200 0000 0100 003E1600");
  // Copied into a vector to compare with the golden bytes.
  auto bytes = encode(record);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), golden);
  EXPECT_EQ(decode_volume_index(golden.data()), record);
  EXPECT_EQ(dump_lines(record),
            (std::vector<std::string>{"volser: 3", "prev: 2", "next: 0", "status: 1", "tspace: 1457664"}));
}

TEST(IndexRecords, GroupRecordGoldenBytes) {
  GroupRecord record;
  record.groupid = 1;
  set_fixed_text(record.name, "TAX 1993");
  record.description = "Returns";
  const auto golden =
      hex("2900 01000000 000000000000000000000000 00"
          "5441582031393933 00000000000000"  // name, 15 bytes
          "52657475726E7300 00");
  EXPECT_EQ(record.length(), 41u);
  EXPECT_EQ(encode(record), golden);
  EXPECT_EQ(decode_group(golden.data()), record);
}

TEST(IndexRecords, FixedTextIsCutToLeaveItsTerminator) {
  std::array<char, 15> name;
  // Of the 15 bytes, 14 hold text and the last the terminator.
  set_fixed_text(name, "A NAME FAR TOO LONG");
  EXPECT_EQ(fixed_text(name), "A NAME FAR TOO");
  // Reading must stop at the array's end, giving all 15 characters.
  name.fill('Q');  // no terminator at all
  EXPECT_EQ(fixed_text(name), std::string(15, 'Q'));
}

}  // namespace
}  // namespace velm::store
