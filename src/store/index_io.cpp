/*
 * Provides the byte-level access to the index files, whose records are a two-byte little-endian
 * length followed by that many bytes. Two readers share the length check: read_index_record
 * fetches one record at the current position and ends the program on a fault, while walk_index
 * runs through a whole file and returns what it found. The walk reads through ChunkReader, so the
 * handle's position afterwards says nothing about the last record seen.
 */
#include "store/index_io.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "frame/program.hpp"

namespace velm::store {

namespace {

platform::Handle as_handle(int handle) { return static_cast<platform::Handle>(handle); }

// Reads a file front to back in large pieces: a walk over a file index of
// many thousand records costs a few reads, not two per record.
class ChunkReader {
 public:
  ChunkReader(platform::Dos& dos, platform::Handle handle) : dos_(dos), handle_(handle), chunk_(kChunk) {}

  // Copies up to `count` bytes; fewer only at the end of the file or on a
  // DOS error (then error() says which).
  uint32_t take(uint8_t* out, uint32_t count) {
    uint32_t done = 0;
    // Unread bytes in the chunk are used up before refill is called, so a record that straddles
    // two chunks is put together over several rounds.
    while (done < count && (at_ < filled_ || refill())) {
      const uint32_t n = std::min(count - done, filled_ - at_);
      std::memcpy(out + done, chunk_.data() + at_, n);
      at_ += n;
      done += n;
    }
    return done;
  }
  uint16_t error() const { return error_; }

 private:
  static constexpr uint32_t kChunk = 32768;

  // An error sticks: once error_ is set no further read is tried. A read of 0 bytes means the end
  // of the file.
  bool refill() {
    at_ = filled_ = 0;
    if (error_ == 0) error_ = dos_.read(handle_, chunk_.data(), kChunk, filled_);
    return error_ == 0 && filled_ > 0;
  }

  platform::Dos& dos_;
  platform::Handle handle_;
  std::vector<uint8_t> chunk_;
  uint32_t at_ = 0;
  uint32_t filled_ = 0;
  uint16_t error_ = 0;
};

bool length_allowed(const IndexShape& shape, uint16_t length) {
  return length >= shape.min_length && length <= shape.max_length;
}

}  // namespace

std::string index_file_path(const Program& program, const char* file_template) {
  std::string name = file_template;
  name.replace(0, 3, program.frame.id, 3);
  return program.files.directory + name;
}

uint16_t seek_to(Program& program, int handle, int32_t position) {
  uint32_t at = 0;
  return program.dos.seek(as_handle(handle), position, platform::Whence::set, at);
}

// position is assigned even when the seek fails, so test the answer before using it.
uint16_t seek_end(Program& program, int handle, int32_t& position) {
  uint32_t at = 0;
  uint16_t error = program.dos.seek(as_handle(handle), 0, platform::Whence::end, at);
  position = static_cast<int32_t>(at);
  return error;
}

uint16_t tell(Program& program, int handle, int32_t& position) {
  uint32_t at = 0;
  uint16_t error = program.dos.seek(as_handle(handle), 0, platform::Whence::current, at);
  position = static_cast<int32_t>(at);
  return error;
}

// A 0 answer does not prove that everything was written: DOS reports a full disk as a short count,
// so compare written with count.
uint16_t write_bytes(Program& program, int handle, const uint8_t* bytes, uint32_t count,
                     uint32_t& written) {
  written = 0;
  return program.dos.write(as_handle(handle), bytes, count, written);
}

// A DOS write of zero bytes sets the file's end at the current position, so the seek must succeed
// first.
uint16_t cut_at(Program& program, int handle, int32_t size) {
  if (uint16_t error = seek_to(program, handle, size)) return error;
  const uint8_t nothing = 0;
  uint32_t written = 0;
  return write_bytes(program, handle, &nothing, 0, written);
}

IndexWalk walk_index(platform::Dos& dos, platform::Handle handle, const IndexShape& shape,
                     const RecordVisitor& visit) {
  IndexWalk walk;
  uint32_t start = 0;
  walk.error = dos.file_size(handle, walk.size);
  if (walk.error == 0) walk.error = dos.seek(handle, 0, platform::Whence::set, start);
  ChunkReader reader(dos, handle);
  // Room for the largest permitted record; the length is checked before the body is read, so the
  // body cannot overrun it.
  std::vector<uint8_t> record(2 + std::size_t{shape.max_length});
  while (walk.error == 0) {
    const uint32_t got = reader.take(record.data(), 2);
    if (reader.error() != 0 || got == 0) break;
    // A single byte left over is half a length word and counts as a cut record.
    if (got == 1) {
      walk.end = IndexEnd::cut;
      return walk;
    }
    const uint16_t length = stored_length(record.data());
    if (!length_allowed(shape, length)) {
      walk.end = IndexEnd::damaged;
      walk.bad_length = length;
      return walk;
    }
    if (reader.take(record.data() + 2, length) < length) {
      // A short body means a cut record only if no read error caused it; an error is turned into
      // unreadable below.
      if (reader.error() == 0) walk.end = IndexEnd::cut;
      break;
    }
    if (visit) visit(record.data());
    ++walk.records;
    // Grows by the length word plus the body: records of 40 and 60 bytes bring it to 42 and then
    // 104.
    walk.whole_size += 2u + length;
  }
  if (walk.error == 0) walk.error = reader.error();
  if (walk.error != 0) walk.end = IndexEnd::unreadable;
  return walk;
}

// Only a clean end of file, with no byte of a length word left, returns -1. The other failures
// leave through end_with_index_failure, which does not return, so the code after each check can
// rely on it.
int read_index_record(Program& program, int handle, uint8_t* out, const RecordReader& reader) {
  uint32_t got = 0;
  if (uint16_t error = program.dos.read(as_handle(handle), out, 2, got))
    end_with_index_failure(program, message_text(reader.length_error, error), reader.explain);
  if (got == 0) return -1;
  if (got == 1) end_with_index_failure(program, message_text(reader.incorrect, 2, 1));

  uint16_t length = stored_length(out);
  if (!length_allowed(reader.shape, length)) {
    // Outside input: never read more than the record buffer holds.
    int32_t after_word = 0;
    // The position is now just past the length word, so the message subtracts 2 to name the
    // record's start.
    tell(program, handle, after_word);
    end_with_index_failure(
        program, message_text("Damaged %s %s: record length %u at offset %ld", reader.shape.index_name,
                              index_file_path(program, reader.shape.file_template).c_str(), unsigned{length},
                              static_cast<long>(after_word) - 2));
  }

  if (uint16_t error = program.dos.read(as_handle(handle), out + 2, length, got))
    end_with_index_failure(program, message_text(reader.body_error, error), reader.explain);
  if (got < length)
    end_with_index_failure(program,
                           message_text(reader.incorrect, int{length}, static_cast<int>(got)));
  return 0;
}

}  // namespace velm::store
