#include "store/file_index.hpp"

#include <cstring>
#include <utility>

#include "frame/program.hpp"
#include "store/bytes.hpp"
#include "store/index_failure.hpp"
#include "store/index_io.hpp"
#include "store/index_strings.hpp"

namespace velm::store {

namespace {

// Length word and fixed fields; the four strings follow.
constexpr std::size_t kFixedSize = 74;

// The fixed fields after the length word, shared by encoding and decoding.
template <class Io>
void walk(Io& io, auto& r) {
  // Order and widths here are the file format: the fields add up to 72 bytes, or kFixedSize with
  // the length word. kFileIndexRecflagOffset (2 + 2 + 2 + 4 + 13 = 23) and the 10 in
  // stored_filename depend on them, so moving or resizing a field means changing those too.
  io.u16(r.disknbr);
  io.u16(r.ldisknbr);
  io.i32(r.offset);
  io.bytes(r.filename);
  io.byte(r.recflag);
  io.u16(r.fdate);
  io.u16(r.ftime);
  io.i32(r.fsize);
  io.u32(r.checksum);
  io.u16(r.fattr);
  io.i32(r.csize);
  io.u16(r.arcdate);
  io.u16(r.arctime);
  io.u16(r.expdt);
  io.byte(r.ctype);
  io.byte(r.flag);
  io.i32(r.groupid);
  io.bytes(r.work);
  io.bytes(r.reserve);
}

const RecordReader kRfr{
    "RFR-Error %d reading file index len...",
    "RFR-Error %d reading file index file...",
    "RFR-Incorrect length, expected %d, received %d",
    Explain::none,
    kFileIndexShape,
};

// Stays kClosed until open_data_files has opened the index, so that call must come before IOMF or
// RFR.
int handle(const Program& program) { return program.files.file_index; }

[[noreturn]] void fail(Program& program, const std::string& text) { end_with_index_failure(program, text); }

void rewind(Program& program) {
  auto& cache = program.indexes.iomf;
  cache.read_at = -1;
  if (seek_to(program, handle(program), 0))
    index_message(program, "err seeking");
  else
    cache.read_at = 0;
  cache.rnbr = cache.upos = cache.lastrpos = 0;
}

void append(Program& program, const FILEINDX& record) {
  auto& cache = program.indexes.iomf;
  cache.read_at = -1;
  int32_t end = std::exchange(cache.append_at, -1);
  if (end < 0) {
    if (uint16_t error = seek_end(program, handle(program), end))
      fail(program, message_text("IOMF-Error %d positioning file index file...", int{error}));
  }
  auto bytes = encode(record);
  uint32_t written = 0;
  const uint16_t error = write_bytes(program, handle(program), bytes.data(), bytes.size(), written);
  if (error == 0 && written == bytes.size()) {
    cache.append_at = end + int32_t(bytes.size());
    return;
  }
  // A record cut short would have the next append land inside it.
  (void)cut_at(program, handle(program), end);
  if (error) fail(program, message_text("IOMF-Error %d writing file index file...", int{error}));
  fail(program, "IOMF-Disk Full.  Unable to write file index record");
}

// Reads on from the record read last up to record `target` into IOMF's own
// buffer; -1 when the file ends first.
// Every record is read whole, length word and body, so where each one
// begins and ends is counted rather than asked for.
int read_up_to(Program& program, int64_t target) {
  auto& cache = program.indexes.iomf;
  if (target > cache.rnbr && cache.read_at != cache.upos) {
    cache.read_at = -1;
    if (seek_to(program, handle(program), cache.upos)) fail(program, "IOMF-seek error on FILHAND");
    cache.read_at = cache.upos;
  }
  while (cache.rnbr < target) {
    cache.lastrpos = cache.upos;
    cache.read_at = -1;
    if (RFR(program, cache.record) == -1) {
      cache.rnbr = -1;
      return -1;
    }
    ++cache.rnbr;
    cache.upos = cache.lastrpos + 2 + int32_t(stored_length(cache.record.data()));
    cache.read_at = cache.upos;
  }
  return 0;
}

std::string stored_filename(const FileIndexBuffer& stored) {
  return fixed_text(reinterpret_cast<const char*>(stored.data() + 10), 13);
}

[[noreturn]] void refuse_new_size(Program& program, const FILEINDX& record, int32_t n) {
  const auto& cache = program.indexes.iomf;
  index_message(program, "IOMF-not allowed to change file index record size");
  index_message(program, message_text("%s %s", fixed_text(record.filename).c_str(),
                                      stored_filename(cache.record).c_str()));
  index_message(program, message_text("upos = %ld lastrpos = %ld rnbr = %ld", long{cache.upos},
                                      long{cache.lastrpos}, long{n}));
  end_index_program();
}

// Rewrites the record read last, which is record n, in place.
void update(Program& program, int32_t n, FILEINDX& record, bool mark_deleted) {
  auto& cache = program.indexes.iomf;
  const std::size_t stored = stored_length(cache.record.data());
  if (record.length() != stored) refuse_new_size(program, record, n);
  cache.read_at = -1;
  if (uint16_t error = seek_to(program, handle(program), cache.lastrpos))
    fail(program, message_text("IOMF-Error %d positioning file for update...", int{error}));

  if (mark_deleted) {
    cache.record[kFileIndexRecflagOffset] = 'D';
    record = decode_file_index(cache.record.data());
  } else {
    // The cache keeps what the file now holds, so a later 'D' of this record
    // marks the new contents rather than writing the old ones back.
    auto bytes = encode(record);
    std::memcpy(cache.record.data(), bytes.data(), bytes.size());
  }
  uint32_t written = 0;
  if (uint16_t error = write_bytes(program, handle(program), cache.record.data(), stored + 2, written))
    fail(program, message_text("IOMF-Error %d updating file index file...", int{error}));
}

}  // namespace

// The length word does not count itself, and the 4 is one terminator for each string: with all
// four empty, L is 76 and the record takes 78 bytes.
std::size_t FILEINDX::length() const {
  return kFixedSize - 2 + directory.size() + description.size() + extra1.size() + extra2.size() + 4;
}

std::vector<uint8_t> encode(const FILEINDX& record) {
  std::vector<uint8_t> out(2 + record.length());
  ByteWriter w(out.data(), out.size());
  // The cast keeps only 16 bits; IOMF has already refused bodies over kFileIndexMaxBody for the
  // modes that encode.
  uint16_t length = static_cast<uint16_t>(record.length());
  w.u16(length);
  walk(w, record);
  std::size_t at = w.position();
  for (const auto* text : {&record.directory, &record.description, &record.extra1, &record.extra2})
    at = put_string(out, at, *text);
  return out;
}

FILEINDX decode_file_index(const uint8_t* stored) {
  FILEINDX record;
  const std::size_t length = stored_length(stored);
  ByteReader r(stored + 2, length);
  walk(r, record);
  // Counted from behind the length word, so the strings begin at 72, not 74.
  std::size_t at = kFixedSize - 2;
  for (auto* text : {&record.directory, &record.description, &record.extra1, &record.extra2})
    *text = take_string(stored + 2, length, at);
  return record;
}

// Volume numbers are shown signed, so 65535 prints as -1. The checksum, flag, work, reserve and
// the strings are left out.
std::vector<std::string> dump_lines(const FILEINDX& r) {
  return {
      message_text("disknbr: %d", int{static_cast<int16_t>(r.disknbr)}),
      message_text("ldisknbr: %d", int{static_cast<int16_t>(r.ldisknbr)}),
      message_text("offset: %ld", long{r.offset}),
      message_text("filename: %s", fixed_text(r.filename).c_str()),
      message_text("recflag: %c", r.recflag),
      message_text("fdate %u", unsigned{r.fdate}),
      message_text("ftime %u", unsigned{r.ftime}),
      message_text("fsize %ld", long{r.fsize}),
      message_text("fattr %u", unsigned{r.fattr}),
      message_text("csize: %ld", long{r.csize}),
      message_text("arcdate: %u", unsigned{r.arcdate}),
      message_text("arctime: %u", unsigned{r.arctime}),
      message_text("expdt: %u", unsigned{r.expdt}),
      message_text("ctype: %c", r.ctype),
      message_text("groupid: %ld", long{r.groupid}),
  };
}

int RFR(Program& program, FileIndexBuffer& buffer) {
  return read_index_record(program, handle(program), buffer.data(), kRfr);
}

int IOMF(Program& program, char mode, int32_t& number, FILEINDX& record) {
  const bool mark_deleted = mode == 'D';
  if (mark_deleted) mode = 'U';
  int32_t n = number;
  if (mode == 'F') {
    mode = 'G';
    n = 0;
  }

  // The reader refuses a longer record, and with it the rest of the file.
  if ((mode == 'A' || (mode == 'U' && !mark_deleted)) && record.length() > kFileIndexMaxBody) {
    index_message(program, message_text("IOMF-Record of %d bytes is too long for the file index",
                                        int(record.length())));
    return -1;
  }
  auto& cache = program.indexes.iomf;
  // An append leaves the reading place alone: a read seeks to it first.
  if (mode == 'A') {
    append(program, record);
    ++cache.appended;
    return 0;
  }
  cache.append_at = -1;  // what follows moves the handle
  if (n < 1 || cache.rnbr < 1 || cache.rnbr > n) rewind(program);

  switch (mode) {
    case 'G':
      if (read_up_to(program, int64_t{n} + 1) == -1) return -1;
      record = decode_file_index(cache.record.data());
      number = cache.rnbr;
      return 0;
    case 'U':
      // There is no record 0: rewriting "the record read last" after a
      // rewind would overwrite record 1 with another record's bytes.
      if (n < 1) return -1;
      if (n != cache.rnbr && read_up_to(program, n) == -1) return -1;
      update(program, n, record, mark_deleted);
      number = n;
      return 0;
    default: return 0;
  }
}

}  // namespace velm::store
