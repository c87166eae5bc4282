#pragma once
// Reading and writing the length-prefixed records of the three index files:
// the steps IOMF, IOMV and IOMG share, each with its own message texts, and
// the walk over a whole file that tells whole, cut and damaged files apart.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/dos.hpp"
#include "store/file_index.hpp"
#include "store/group_index.hpp"
#include "store/index_failure.hpp"
#include "store/volume_index.hpp"

namespace velm {
struct Program;
}

namespace velm::store {

// What the records of one index file look like.
struct IndexShape {
  const char* index_name;     // "file index", for the damaged-file message
  const char* file_template;  // "xxxFILIX.DAT"
  uint16_t min_length;        // length words outside these bounds mean a
  uint16_t max_length;        // damaged file
};

inline constexpr IndexShape kFileIndexShape{"file index", "xxxFILIX.DAT", 0, kFileIndexMaxBody};
inline constexpr IndexShape kVolumeIndexShape{"volume index", "xxxVOLIX.DAT", kVolumeIndexBody,
                                              kVolumeIndexBody};
inline constexpr IndexShape kGroupIndexShape{"group index", "xxxGRPIX.DAT", 0, kGroupIndexMaxBody};

// The texts one reader shows; each failure ends the program.
struct RecordReader {
  const char* length_error;  // DOS error reading the length word ("%d")
  const char* body_error;    // DOS error reading the body ("%d")
  const char* incorrect;     // short read ("expected %d, received %d")
  Explain explain;           // how messages with a DOS error number are shown
  IndexShape shape;
};

// Reads one record at the current position of `handle` into `out` (length
// word first; `out` holds at least 2 + max_length bytes). Answers 0, or -1
// when the file ends before the length word.
[[nodiscard]] int read_index_record(Program& program, int handle, uint8_t* out, const RecordReader& reader);

// How an index file ends, read by length words from its start.
enum class IndexEnd : uint8_t {
  whole,       // the last record ends where the file ends
  cut,         // the last record runs past the end of the file
  damaged,     // a length word out of bounds
  unreadable,  // a DOS error
};

struct IndexWalk {
  IndexEnd end = IndexEnd::whole;
  uint32_t records = 0;     // whole records from the start
  uint32_t whole_size = 0;  // where the last of them ends
  uint32_t size = 0;        // the file's size
  uint16_t bad_length = 0;  // with damaged: the length word at whole_size
  uint16_t error = 0;       // with unreadable: the DOS error
};

// Sees every whole record, length word first.
using RecordVisitor = std::function<void(const uint8_t* stored)>;

// Walks the file behind `handle` from its start without ending the program
// on what it finds; the position afterwards is anywhere.
[[nodiscard]] IndexWalk walk_index(platform::Dos& dos, platform::Handle handle, const IndexShape& shape,
                                   const RecordVisitor& visit = {});

// The data directory path of an index file named by its template.
std::string index_file_path(const Program& program, const char* file_template);

// Thin wrappers over the DOS calls on an index handle: 0 or a DOS error.
uint16_t seek_to(Program& program, int handle, int32_t position);
uint16_t seek_end(Program& program, int handle, int32_t& position);
uint16_t tell(Program& program, int handle, int32_t& position);
uint16_t write_bytes(Program& program, int handle, const uint8_t* bytes, uint32_t count,
                     uint32_t& written);
// Ends the file at `size` (a DOS write of nothing there).
uint16_t cut_at(Program& program, int handle, int32_t size);

// Length word of a stored record.
inline uint16_t stored_length(const uint8_t* stored) {
  return static_cast<uint16_t>(stored[0] | stored[1] << 8);
}

}  // namespace velm::store
