#include "store/group_index.hpp"

#include <algorithm>

#include "frame/program.hpp"
#include "store/bytes.hpp"
#include "store/index_failure.hpp"
#include "store/index_io.hpp"
#include "store/index_strings.hpp"

namespace velm::store {

namespace {

// Length word and fixed fields; the two strings follow.
constexpr std::size_t kFixedSize = 34;

template <class Io>
void walk(Io& io, auto& r) {
  io.i32(r.groupid);
  io.bytes(r.reserved);
  io.byte(r.recflag);
  io.bytes(r.name);
}

const RecordReader kRgr{
    "RGR-Error %d reading group index len...",
    "RGR-Error %d reading group index file...",
    "RGR-Incorrect length, expected %d, received %d",
    Explain::none,
    kGroupIndexShape,
};

int handle(const Program& program) { return program.files.group_index; }

[[noreturn]] void fail(Program& program, const std::string& text) {
  end_with_index_failure(program, text);
}

int32_t stored_groupid(const GroupIndexBuffer& stored) {
  return static_cast<int32_t>(uint32_t{stored[2]} | uint32_t{stored[3]} << 8 |
                              uint32_t{stored[4]} << 16 | uint32_t{stored[5]} << 24);
}

bool stored_deleted(const GroupIndexBuffer& stored) { return stored[kGroupRecflagOffset] == 'D'; }

void rewind(Program& program) {
  if (seek_to(program, handle(program), 0)) fail(program, "IOMG-seek error on GRPHAND");
  program.indexes.iomg.current = 0;
}

// The id after the highest id in the file, deleted groups included: files
// archived under a deleted group still carry its id, and a new group given
// that id again would take them over.
int32_t work_out_next_id(Program& program) {
  auto& cache = program.indexes.iomg;
  if (uint16_t error = seek_to(program, handle(program), 0))
    fail(program, message_text("IOMG-Error %d seeking to begin of group index file...", int{error}));
  int32_t highest = 0;
  while (RGR(program, cache.record) == 0) highest = std::max(highest, stored_groupid(cache.record));
  return static_cast<int32_t>(static_cast<uint32_t>(highest) + 1);
}

int add(Program& program, GroupRecord& record) {
  auto& cache = program.indexes.iomg;
  if (cache.next < 0) cache.next = work_out_next_id(program);
  int32_t end = 0;
  if (uint16_t error = seek_end(program, handle(program), end))
    fail(program, message_text("IOMG-Error %d positioning group index file...", int{error}));
  record.groupid = cache.next;
  auto bytes = encode(record);
  uint32_t written = 0;
  const uint16_t error = write_bytes(program, handle(program), bytes.data(), bytes.size(), written);
  if (error != 0 || written < bytes.size()) {
    // A record cut short would have the next append land inside it.
    (void)cut_at(program, handle(program), end);
    if (error) fail(program, message_text("IOMG-Error %d writing group index file...", int{error}));
    fail(program, "IOMG-Disk Full.  Unable to write group index record");
  }
  cache.next = static_cast<int32_t>(static_cast<uint32_t>(cache.next) + 1);
  // The file now stands at its end, not after the group read last: the next
  // 'G' reads from the start instead of going on from here.
  cache.current = 0;
  return 0;
}

void update(Program& program, int32_t record_start, GroupRecord& record, bool mark_deleted) {
  auto& cache = program.indexes.iomg;
  const std::size_t stored = stored_length(cache.record.data());
  // A delete writes back the stored bytes with only the flag changed, so
  // the caller's copy need not measure the same (a name or description
  // stored without its terminator reads back one byte shorter).
  if (!mark_deleted && record.length() != stored)
    fail(program, "IOMG-not allowed to change group index record size");
  if (uint16_t error = seek_to(program, handle(program), record_start))
    fail(program, message_text("IOMG-Error %d positioning file for update...", int{error}));
  std::vector<uint8_t> bytes;
  if (mark_deleted) {
    cache.record[kGroupRecflagOffset] = 'D';
    record = decode_group(cache.record.data());
    bytes.assign(cache.record.begin(), cache.record.begin() + stored + 2);
  } else {
    bytes = encode(record);
  }
  uint32_t written = 0;
  if (uint16_t error = write_bytes(program, handle(program), bytes.data(), bytes.size(), written))
    fail(program, message_text("IOMG-Error %d updating group index file...", int{error}));
}

}  // namespace

std::size_t GroupRecord::length() const {
  return kFixedSize - 2 + description.size() + extra.size() + 2;
}

uint32_t group_file_count(const GroupRecord& record) {
  uint32_t count = 0;
  ByteReader(record.reserved.data(), 4).u32(count);
  return count;
}

uint32_t group_byte_count(const GroupRecord& record) {
  uint32_t count = 0;
  ByteReader(record.reserved.data() + 4, 4).u32(count);
  return count;
}

void add_to_group_totals(GroupRecord& record, uint32_t files, uint32_t bytes) {
  const uint32_t new_files = group_file_count(record) + files;
  const uint32_t new_bytes = group_byte_count(record) + bytes;
  ByteWriter(record.reserved.data(), 4).u32(new_files);
  ByteWriter(record.reserved.data() + 4, 4).u32(new_bytes);
}

std::vector<uint8_t> encode(const GroupRecord& record) {
  std::vector<uint8_t> out(2 + record.length());
  ByteWriter w(out.data(), out.size());
  uint16_t length = static_cast<uint16_t>(record.length());
  w.u16(length);
  walk(w, record);
  std::size_t at = put_string(out, w.position(), record.description);
  put_string(out, at, record.extra);
  return out;
}

GroupRecord decode_group(const uint8_t* stored) {
  GroupRecord record;
  const std::size_t length = stored_length(stored);
  ByteReader r(stored + 2, length);
  walk(r, record);
  std::size_t at = kFixedSize - 2;
  record.description = take_string(stored + 2, length, at);
  record.extra = take_string(stored + 2, length, at);
  return record;
}

int RGR(Program& program, GroupIndexBuffer& buffer) {
  return read_index_record(program, handle(program), buffer.data(), kRgr);
}

int IOMG(Program& program, char mode, int32_t& id, GroupRecord& record) {
  auto& cache = program.indexes.iomg;
  const bool mark_deleted = mode == 'D';
  if (mark_deleted) mode = 'U';
  int32_t n = id;
  if (mode == 'F') {
    mode = 'G';
    n = 0;
    cache.current = 0;
  }
  if (mode == 'U') n = 0;
  if (n < 0) n = 0;
  // The reader refuses a longer record, and with it the rest of the file.
  if ((mode == 'A' || (mode == 'U' && !mark_deleted)) && record.length() > kGroupIndexMaxBody) {
    index_message(program, message_text("IOMG-Record of %d bytes is too long for the group index",
                                        int(record.length())));
    return -1;
  }

  if (mode == 'A') return add(program, record);
  if (mode != 'G' && mode != 'U') return 0;

  if (!(n >= 1 && cache.current >= 1 && n >= cache.current)) rewind(program);
  int32_t record_start = 0;
  while (int64_t{n} + 1 > cache.current) {
    if (mode == 'U' && tell(program, handle(program), record_start))
      fail(program, "IOMG-tell error on GRPHAND");
    if (RGR(program, cache.record) == -1) {
      cache.current = -1;
      return -1;
    }
    if (stored_deleted(cache.record)) continue;
    if (mode == 'U' && stored_groupid(cache.record) != record.groupid) continue;
    cache.current = stored_groupid(cache.record);
  }

  if (mode == 'G')
    record = decode_group(cache.record.data());
  else
    update(program, record_start, record, mark_deleted);
  id = cache.current;
  return 0;
}

}  // namespace velm::store
