/*
 * Reads, finds, appends and rewrites the 14-byte records of the volume index through one shared
 * file handle. IOMV picks the operation by its mode letter, and its reads go through RVR. The
 * cache in program.indexes.iomv links the calls: the key and file offset of the current record,
 * and a count of records read since the last rewind. A record that is not there gives -1, while
 * seek and write failures end the program.
 */
#include "store/volume_index.hpp"

#include "frame/program.hpp"
#include "store/bytes.hpp"
#include "store/index_failure.hpp"
#include "store/index_io.hpp"

namespace velm::store {

namespace {

// Four 16-bit fields and one of 32 bits make the 12-byte body. The length word is left out: encode
// writes it first and decode_volume_index skips it.
template <class Io>
void walk(Io& io, auto& r) {
  io.u16(r.volser);
  io.u16(r.prev);
  io.u16(r.next);
  io.u16(r.status);
  io.i32(r.tspace);
}

// The length word is always 12: any other value means a damaged file, and
// the update mode's private buffer holds no more than one record.
const RecordReader kRvr{
    "RVR-Error %d reading vol index len...",
    "RVR-Error %d reading volume index file...",
    "RVR-Incorrect length, expected %d, received %d",
    Explain::dos_error,
    kVolumeIndexShape,
};

int handle(const Program& program) { return program.files.volume_index; }

[[noreturn]] void fail_explained(Program& program, const std::string& text) {
  end_with_index_failure(program, text, Explain::dos_error);
}

// Starts the count again: each record read afterwards adds one to cache.number, so the first
// record is number 1.
void rewind(Program& program) {
  auto& cache = program.indexes.iomv;
  cache.volser = 0;
  cache.record_start = -1;
  if (seek_to(program, handle(program), 0)) fail_explained(program, "IOMV-seek error on VOLHAND");
  cache.number = 0;
}

// Writes the 14 bytes of `record` at the current position. An appended
// record that fails is cut off again from `appended_at` on: the next append
// would otherwise land inside it.
void write_record(Program& program, const VOLINDX& record, const char* error_text, const char* full_text,
                  int32_t appended_at = -1) {
  auto bytes = encode(record);
  uint32_t written = 0;
  const uint16_t error = write_bytes(program, handle(program), bytes.data(), bytes.size(), written);
  if (error == 0 && written == bytes.size()) return;
  if (appended_at >= 0) {
    // Cutting the file may change the last DOS error, which the failure text still has to explain,
    // so it is kept and put back.
    const uint16_t explained = program.dos.last_error();
    (void)cut_at(program, handle(program), appended_at);
    program.dos.set_last_error(explained);
  }
  if (error) fail_explained(program, message_text(error_text, int{error}));
  // No error but fewer than 14 bytes written: the disk is full.
  end_with_index_failure(program, full_text);
}

// Reads from the start into `into`, counting, until a record has `volser`.
int find_volser(Program& program, uint16_t volser, VOLINDX& into) {
  // The search covers the file from its first record, so among duplicates the earliest wins. On a
  // miss the count becomes -1, which makes the next get_next rewind, and `into` holds the last
  // record read.
  auto& cache = program.indexes.iomv;
  rewind(program);
  do {
    if (RVR(program, into) == -1) {
      cache.number = -1;
      return -1;
    }
    ++cache.number;
  } while (into.volser != volser);
  return 0;
}

// Reads the record after number n. It goes on from the current place only when n is beyond the
// count: with a count of 2, n = 5 reads records 3 to 6, while n = 2 rewinds and reads 1 to 3.
// Records passed on the way also land in `record`; `number` changes only on success.
int get_next(Program& program, int32_t n, int32_t& number, VOLINDX& record) {
  auto& cache = program.indexes.iomv;
  if (!(n >= 1 && cache.number >= 1 && n > cache.number)) rewind(program);
  // In 64 bits, since n + 1 would overflow for the largest n.
  while (cache.number < int64_t{n} + 1) {
    if (RVR(program, record) == -1) {
      cache.number = -1;
      return -1;
    }
    ++cache.number;
  }
  number = cache.number;
  return 0;
}

// Appends without looking for a record of the same volser, and leaves the caller's number alone.
// The end offset and key go into the cache, so an update of this record can follow without a
// search.
int add(Program& program, const VOLINDX& record) {
  auto& cache = program.indexes.iomv;
  cache.volser = 0;
  cache.record_start = -1;
  int32_t end = 0;
  if (uint16_t error = seek_end(program, handle(program), end))
    fail_explained(program, message_text("IOMV-Error %d positioning vol index file...", int{error}));
  cache.record_start = end;
  cache.volser = record.volser;
  write_record(program, record, "IOMV-Error %d writing vol index file...",
               "IOMV-Disk Full.  Unable to write vol index record", end);
  return 0;
}

int by_key(Program& program, int32_t& number, VOLINDX& record) {
  auto& cache = program.indexes.iomv;
  // `record` brings the key in and takes the found record out, so the key is copied before reading
  // overwrites it.
  const uint16_t wanted = record.volser;
  if (find_volser(program, wanted, record) == -1) return -1;
  cache.volser = wanted;
  number = cache.number;
  return 0;
}

// Rewrites a record in place, found by its volser; the key itself therefore cannot be changed this
// way. When it is the cached one, record_start is used without a search.
int update(Program& program, int32_t& number, const VOLINDX& record) {
  auto& cache = program.indexes.iomv;
  if (record.volser != cache.volser) {
    // A separate buffer, as the search would overwrite the new values in `record`.
    VOLINDX stored;
    if (find_volser(program, record.volser, stored) == -1) return -1;
  }
  if (seek_to(program, handle(program), cache.record_start))
    fail_explained(program, "IOMV-seek error on VOLHAND");
  write_record(program, record, "IOMV-Error %d updating vol index file...",
               "IOMV-Disk Full.  Unable to update vol index record");
  cache.volser = record.volser;
  number = cache.number;
  return 0;
}

}  // namespace

std::array<uint8_t, kVolumeIndexSize> encode(const VOLINDX& record) {
  std::array<uint8_t, kVolumeIndexSize> out{};
  ByteWriter w(out.data(), out.size());
  uint16_t length = kVolumeIndexBody;
  w.u16(length);
  walk(w, record);
  return out;
}

VOLINDX decode_volume_index(const uint8_t* stored) {
  VOLINDX record;
  ByteReader r(stored + 2, kVolumeIndexBody);
  walk(r, record);
  return record;
}

// The 16-bit fields are shown as signed: 65535 appears as -1.
std::vector<std::string> dump_lines(const VOLINDX& r) {
  return {
      message_text("volser: %d", int{static_cast<int16_t>(r.volser)}),
      message_text("prev: %d", int{static_cast<int16_t>(r.prev)}),
      message_text("next: %d", int{static_cast<int16_t>(r.next)}),
      message_text("status: %d", int{static_cast<int16_t>(r.status)}),
      message_text("tspace: %ld", long{r.tspace}),
  };
}

// Reads the record at the current file position. The offset is taken before the read moves on, for
// update to seek back to. The key is cleared first and set only after a full read, so at -1 no key
// is cached and `record` is unchanged.
int RVR(Program& program, VOLINDX& record) {
  auto& cache = program.indexes.iomv;
  cache.volser = 0;
  if (uint16_t error = tell(program, handle(program), cache.record_start))
    fail_explained(program, message_text("RVR-Error %d telling vol index len...", int{error}));
  std::array<uint8_t, kVolumeIndexSize> stored{};
  if (read_index_record(program, handle(program), stored.data(), kRvr) == -1) return -1;
  record = decode_volume_index(stored.data());
  cache.volser = record.volser;
  return 0;
}

// 'F' is 'G' from before the first record, and a negative number counts as 0. Only 'G' uses the
// incoming number; 'K' and 'U' go by record.volser. An unknown mode does nothing and answers 0.
int IOMV(Program& program, char mode, int32_t& number, VOLINDX& record) {
  int32_t n = number;
  if (mode == 'F') {
    mode = 'G';
    n = 0;
  }
  if (n < 0) n = 0;
  switch (mode) {
    case 'G': return get_next(program, n, number, record);
    case 'A': return add(program, record);
    case 'K': return by_key(program, number, record);
    case 'U': return update(program, number, record);
    default: return 0;
  }
}

}  // namespace velm::store
