#pragma once
// The file viewer of the manual selection: a word-processor document laid
// out with its own word wrap, or any other file as plain text lines, shown
// in the kit's text viewer. It changes nothing on disk.
//
// A view reads only the start of a file, whatever its size: a document's
// first 55,000 bytes, a text file's first 497 lines (99 characters at most
// each). Everything a view takes is given back before ZORVVIEW returns, on
// every ending.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "viewer/line_table.hpp"
#include "viewer/view_memory.hpp"

namespace velm {
struct Program;
}

namespace velm::viewer {

// The listing's entry for the file: the view opens it by name in the
// current directory of the current drive, and its title shows the stamps
// the listing showed.
struct ViewedFile {
  uint8_t attribute = 0;
  uint16_t ftime = 0;
  uint16_t fdate = 0;
  uint32_t fsize = 0;
  std::string name;
};

// Results.
inline constexpr int kRead = 0;      // a text file read
inline constexpr int kDocument = 2;  // a document read
inline constexpr int kFull = 5;      // the line table is full: what was read is shown
inline constexpr int kNotDocument = 10;
inline constexpr int kFailed = -1;  // already reported

// Codes the document reader hands to the line builder besides characters.
inline constexpr int kIndent = 0xC2;
inline constexpr int kTab = 0xC1;

// The document line builder: the line being filled, the next free column
// and the column continuation lines of a wrapped paragraph start at.
struct LineBuilder {
  char line[100] = {};
  uint16_t column = 0;
  uint16_t indent = 0;
};

// One view: its file, its lines and its builder.
struct View {
  View(Program& program_, const ViewedFile& file_, ViewMemory& memory_)
      : program(program_), file(file_), memory(memory_), lines(memory_) {}
  Program& program;
  const ViewedFile& file;
  ViewMemory& memory;
  LineTable lines;
  LineBuilder builder;
  uint64_t bytes_read = 0;  // from the file, through the platform
};

void ZORVVIEW(Program& program, const ViewedFile& file);
// As above, with the caller's allocator; `bytes_read`, when given, receives
// what the view read of the file.
void ZORVVIEW(Program& program, const ViewedFile& file, ViewMemory& memory, uint64_t* bytes_read = nullptr);

// Steps of a view, for ZORVVIEW and its tests. The table must be taken.
int read_view_lines(View& view);  // a document, else text: kDocument, kFull, kRead or kFailed
bool pad_view_lines(View& view);  // filler and closing lines; false when memory refuses one

int read_document(View& view);
// Lays out the bytes held of a document; `cut_by_limit` says whether the
// file went on past them.
int lay_out_document(View& view, std::span<const uint8_t> held, bool cut_by_limit);
int TEXTREAD(View& view);
int add_char(View& view, int c, bool flush = false);
int store_line(View& view, std::string_view text);

}  // namespace velm::viewer
