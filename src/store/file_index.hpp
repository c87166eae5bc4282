#pragma once
// The file index xxxFILIX.DAT: one FILEINDX record for every file ever
// archived, reached only through IOMF (by record number) and RFR (the next
// record at the current position).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velm {
struct Program;
}

namespace velm::store {

// A stored record: length word L, then L bytes. IOMF's own buffer holds a
// body of at most kFileIndexMaxBody bytes; a longer length word means a
// damaged file.
inline constexpr uint16_t kFileIndexMaxBody = 576;
using FileIndexBuffer = std::array<uint8_t, 2 + kFileIndexMaxBody>;

// Offset of `recflag` in a stored record, length word included.
inline constexpr std::size_t kFileIndexRecflagOffset = 23;

struct FILEINDX {
  uint16_t disknbr = 0;   // volume holding the arc header record
  uint16_t ldisknbr = 0;  // volume holding the arc trailer record
  int32_t offset = 0;     // arc header position in that volume's ARCHIVE.DAT
  std::array<char, 13> filename{};
  char recflag = ' ';  // ' ' active, 'D' deleted
  uint16_t fdate = 0;
  uint16_t ftime = 0;
  int32_t fsize = 0;
  uint32_t checksum = 0;
  uint16_t fattr = 0;
  int32_t csize = 0;
  uint16_t arcdate = 0;
  uint16_t arctime = 0;
  uint16_t expdt = 0;  // 0 = never expires
  char ctype = 'N';
  char flag = ' ';
  int32_t groupid = 0;
  // DISK.FIL keeps the restore tag and the record number here; the file
  // index itself gives them no meaning.
  std::array<uint8_t, 4> work{};
  std::array<char, 16> reserve = {'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X',
                                  'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X'};
  std::string directory;  // "C:\DATA\"
  std::string description;
  std::string extra1;  // host names, where they are not the DOS ones
  std::string extra2;  // (media/host_names.hpp); else empty

  // The length word L of this record as stored.
  std::size_t length() const;
  bool operator==(const FILEINDX&) const = default;
};

// The stored form, length word first (L + 2 bytes).
std::vector<uint8_t> encode(const FILEINDX& record);
// Reads a stored record (length word first, then L bytes). Fields beyond L
// read as zero; a string that meets L ends there.
FILEINDX decode_file_index(const uint8_t* stored);

// The lines of the record dump's FILEINDX column.
std::vector<std::string> dump_lines(const FILEINDX& record);

// IOMF's memory between calls, kept for the whole run: the record read last
// and where it lies, so that reading or updating in ascending order is one
// pass over the file.
struct FileIndexCache {
  int32_t rnbr = 0;      // number of the record read last; 0 none, -1 end of file
  int32_t upos = 0;      // file position just after it
  int32_t lastrpos = 0;  // file position where it begins
  int32_t appended = 0;  // records added since the program started
  // Where IOMF left the handle, while nothing else has moved it since, so
  // that appends in a row and reads in order need no seek (-1 not known):
  // the end after an append, the end of the record read last after a read.
  int32_t append_at = -1;
  int32_t read_at = -1;
  // Another handle, or someone else moved this one.
  void forget_position() { append_at = read_at = -1; }
  FileIndexBuffer record{};
};

// Modes: 'F' first, 'G' the record after `number`, 'U' rewrite record
// `number` in place (same length), 'D' mark record `number` deleted, 'A'
// append. Answers 0, or -1 when the record wanted lies beyond the end.
[[nodiscard]] int IOMF(Program& program, char mode, int32_t& number, FILEINDX& record);

// Reads the record at the current position of FILHAND into `buffer`: 0, or
// -1 at the end of the file.
[[nodiscard]] int RFR(Program& program, FileIndexBuffer& buffer);

}  // namespace velm::store
