#pragma once
// Reading and writing the length-prefixed records of the three index files:
// the steps IOMF, IOMV and IOMG share, each with its own message texts.

#include <cstdint>
#include <string>

#include "store/index_failure.hpp"

namespace velm {
struct Program;
}

namespace velm::store {

// The texts one reader shows; each failure ends the program.
struct RecordReader {
  const char* length_error;  // DOS error reading the length word ("%d")
  const char* body_error;    // DOS error reading the body ("%d")
  const char* incorrect;     // short read ("expected %d, received %d")
  const char* index_name;    // "file index", for the damaged-file message
  const char* file_template; // "xxxFILIX.DAT"
  Explain explain;           // how messages with a DOS error number are shown
  uint16_t min_length;       // length words outside these bounds mean a
  uint16_t max_length;       // damaged file
};

// Reads one record at the current position of `handle` into `out` (length
// word first; `out` holds at least 2 + max_length bytes). Answers 0, or -1
// when the file ends before the length word.
[[nodiscard]] int read_index_record(Program& program, int handle, uint8_t* out, const RecordReader& reader);

// The data directory path of an index file named by its template.
std::string index_file_path(const Program& program, const char* file_template);

// Thin wrappers over the DOS calls on an index handle: 0 or a DOS error.
uint16_t seek_to(Program& program, int handle, int32_t position);
uint16_t seek_end(Program& program, int handle, int32_t& position);
uint16_t tell(Program& program, int handle, int32_t& position);
uint16_t write_bytes(Program& program, int handle, const uint8_t* bytes, uint32_t count,
                     uint32_t& written);

// Length word of a stored record.
inline uint16_t stored_length(const uint8_t* stored) {
  return static_cast<uint16_t>(stored[0] | stored[1] << 8);
}

}  // namespace velm::store
