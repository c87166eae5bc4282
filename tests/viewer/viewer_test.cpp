// The file viewer: what a document or a text file becomes on the screen,
// the line builder's wrap at an indent, every failure shown once with
// nothing kept, the glyphs of every byte, and how little of a large file
// is read.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "archive/archive_fixture.hpp"
#include "archive/scandisk.hpp"
#include "frame/program.hpp"
#include "kit/terminal.hpp"
#include "support/program_fixture.hpp"
#include "viewer/document_writer.hpp"
#include "viewer/viewer.hpp"

namespace velm::viewer {
namespace {

namespace fs = std::filesystem;
using testing::DocumentWriter;
using Lines = std::vector<std::string>;
constexpr int kEnter = 13;
constexpr int kEsc = 27;

// A text file's table opens with 76 blanks and a table of either kind closes with 77; the
// different lengths let a comparison tell the two lines apart.
const std::string kFirst(76, ' ');
const std::string kClosing(77, ' ');

// The table as shown: the lines read, filler lines up to 23, the closing line.
Lines padded(Lines lines) {
  while (lines.size() < 23) lines.push_back(" ");
  lines.push_back(kClosing);
  return lines;
}
// The opening line goes in before the padding and counts toward the 23: three lines of text give 1
// + 3 + 19 fillers + the closing line = 24.
Lines text_view(Lines lines) {
  lines.insert(lines.begin(), kFirst);
  return padded(lines);
}

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

std::string numbered_lines(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += "L" + std::to_string(i) + "\r\n";
  return out;
}

struct Viewer : ::testing::Test, velm::testing::ProgramFixture {
  ViewMemory memory;

  // Writes the file and returns the listing entry for it, with the true size. The attribute 0x20
  // marks an ordinary file; tests that need an entry at odds with the disk build their own.
  ViewedFile put(const std::string& name, const std::string& bytes) {
    velm::testing::write_file(c_dir() / name, bytes);
    return {0x20, 0x5000, 0x5D8D, uint32_t(bytes.size()), name};
  }
  // The table ZORVVIEW would show, or nothing when it shows none.
  std::optional<Lines> read(const ViewedFile& file, int* result = nullptr) {
    // Takes the same steps as a real view without showing it: the line table first, then the
    // lines, then the padding. The lines are copied out before `view` goes out of scope, so
    // callers can check right after that no memory is held.
    View view(program, file, memory);
    EXPECT_TRUE(view.lines.take());
    const int answer = read_view_lines(view);
    if (result) *result = answer;
    if (answer == kFailed || !pad_view_lines(view)) return std::nullopt;
    return view.lines.copy();
  }
};

TEST_F(Viewer, WhatDocumentsAndTextFilesShow) {
  // Of the 120 characters the first 78 are shown, the next 21 are dropped, and the last 21 become
  // a line of their own.
  const std::string long_line = repeated("0123456789", 12);
  // Twenty words after an indent of 5 blanks: twelve fill the first line to 5 + 59 = 64 columns,
  // as one more would end at 69 with its blank beyond, and eight go to the second line under the
  // same indent.
  const std::string words = repeated("word ", 20);
  std::string paragraph = repeated("abcdefghi ", 20);
  // Index 59 is the blank after the sixth word. Three lines use up 60 characters each, their blank
  // included, and the last 20 of the 200 stay on the fourth line.
  paragraph[59] = '\r';  // the blank the first line breaks at
  const std::string six = "abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi";
  std::string document_lines;
  for (int i = 0; i < 600; ++i) document_lines += "x\n";
  // The code is longer than what is read of a document, so its end is out of view though the file
  // has it. That is no error, unlike the same code cut off by the end of the file.
  const std::string past_limit = DocumentWriter().text("Hello\n").variable(0xD0, 60000).bytes();
  // Literals with NUL bytes inside are given with their length, because a string made from a bare
  // literal would stop at the first NUL.
  const struct {
    const char* what;
    std::string bytes;
    Lines shown;
  } cases[] = {
      {"three short lines", "one\r\ntwo\r\nthree\r\n", text_view({"one", "two", "three"})},
      {"an empty text file", "", text_view({})},
      {"120 characters: 78 shown, 79 to 99 dropped", long_line + "\r\n",
       text_view({long_line.substr(0, 78), long_line.substr(99)})},
      {"exactly 78 characters", long_line.substr(0, 78) + "\r\nnext",
       text_view({long_line.substr(0, 78), "next"})},
      {"text ends at character 26", "one\r\ntwo\x1Athree\r\n", text_view({"one", "two"})},
      {"a lone carriage return stays", "a\rb\r\n", text_view({"a\rb"})},
      {"a document's Hello", DocumentWriter().text("Hello").byte(0x0A).bytes(), padded({"Hello"})},
      {"text offset past the bytes held", std::string("\xFFWPC\xF4\x01\x00\x00Hello\n", 14), padded({})},
      {"fewer than 8 bytes: no text offset", std::string("\xFFWPC\x06\x00", 6), padded({})},
      {"page break after the pending line", DocumentWriter().text("above").byte(0x0C).text("below\n").bytes(),
       padded({"above", std::string(70, '='), "below"})},
      {"indent holds for the paragraph",
       DocumentWriter().indent().text(words).byte(0x0A).text("next\n").bytes(),
       padded({"     " + repeated("word ", 11) + "word", "     " + repeated("word ", 8), "next"})},
      {"a word of 80 characters", DocumentWriter().text(std::string(80, 'x') + "\n").bytes(),
       padded({std::string(69, 'x'), std::string(11, 'x')})},
      {"a paragraph of 200 characters, 0x0D a blank", DocumentWriter().text(paragraph).bytes(),
       padded({six, six, six, "abcdefghi abcdefghi "})},
      {"codes: blank, hyphens, line end, tab, others skipped",
       DocumentWriter()
           .text("a")
           .byte(0xA0)
           .text("b")
           .byte(0xA9)
           .byte(0xAA)
           .byte(0x85)
           .text("c")
           .byte(0x8C)
           .tab()
           .text("d")
           .fixed(0xC1, 0x40)
           .fixed(0xC3)
           .text("e")
           .byte(0x09)
           .byte(0x1F)
           .variable(0xD4, 9)
           .text("f")
           .bytes(),
       padded({"a b--c", "     def"})},
      {"an item cut at the 55,000-byte limit: the text so far", past_limit, padded({"Hello"})},
  };
  // Documents and text files alike are written as FILE.TXT, so it is the content and not the name
  // that decides how they are read.
  for (const auto& c : cases) {
    EXPECT_EQ(read(put("FILE.TXT", c.bytes)), c.shown) << c.what;
    EXPECT_EQ(memory.held(), 0u) << c.what;
  }
}

TEST_F(Viewer, FullTablesStopAtTheirLimits) {
  int result = 0;
  const auto text = read(put("LONG.TXT", numbered_lines(1, 600)), &result);
  ASSERT_TRUE(text);
  EXPECT_EQ(result, kRead);
  // The opening line, L1 to L497 and the closing line make 499.
  ASSERT_EQ(text->size(), 499u);
  EXPECT_EQ((*text)[1], "L1");
  EXPECT_EQ((*text)[497], "L497");

  DocumentWriter document;
  // With "last" these are 498 lines. The page break first ends the pending "last" and then adds
  // its own line; the table is full at that point and "never" is not taken in.
  for (int i = 1; i <= 497; ++i) document.text("x\n");
  document.text("last").byte(0x0C).text("never\n");
  const auto full = read(put("FULL.DOC", document.bytes()), &result);
  ASSERT_TRUE(full);
  EXPECT_EQ(result, kFull);
  ASSERT_EQ(full->size(), 500u);  // 498 lines, the page break's line, the closing line
  EXPECT_EQ((*full)[497], "last");
  EXPECT_EQ((*full)[498], std::string(70, '='));
}

// A blank in the indent is no place to break a word: a long word after a
// deep indent goes on in pieces, not one blank line per character; tabs
// and indents past the last stop add nothing after a blank, so the line
// stays in bounds.
TEST_F(Viewer, WrapAfterADeepIndentBreaksOnlyTheWord) {
  DocumentWriter document;
  // Twenty indents are more than the line has stops: the last stop is at 65 blanks. A line holds
  // 69 characters, which leaves 4 for the word, so ten letters come out as 4, 4 and 2.
  for (int i = 0; i < 20; ++i) document.indent();
  document.text(std::string(10, 'w'));
  for (int i = 0; i < 20; ++i) document.tab();
  document.text("\n");
  const std::string indent(65, ' ');
  EXPECT_EQ(read(put("DEEP.DOC", document.bytes())),
            padded({indent + "wwww", indent + "wwww", indent + "ww "}));  // the tabs: one blank
}

// A tab or indent past the last stop still keeps two words apart, and the
// word after it wraps at that blank like any other.
TEST_F(Viewer, TabPastTheLastStopKeepsWordsApart) {
  // 65 characters end at the last stop, so the tab adds a single blank and "bb" ends at 68, inside
  // the 69. In the last case the text is 66 long, two tabs add one blank, and "zzzz" would end at
  // 71, so it wraps and the blank is dropped.
  const std::string a65(65, 'a'), x60(60, 'x');
  const struct {
    const char* what;
    std::string bytes;
    Lines shown;
  } cases[] = {
      {"a short word after it", DocumentWriter().text(a65).tab().text("bb\n").bytes(), padded({a65 + " bb"})},
      {"an indent", DocumentWriter().text(a65).indent().text("bb\n").bytes(), padded({a65 + " bb"})},
      {"a word that wraps", DocumentWriter().text(x60 + " yyyyy").tab().tab().text("zzzz\n").bytes(),
       padded({x60 + " yyyyy", "zzzz"})},
  };
  for (const auto& c : cases) EXPECT_EQ(read(put("TAB.DOC", c.bytes)), c.shown) << c.what;
}

TEST_F(Viewer, EachFailureIsShownOnceAndNothingIsKept) {
  const std::string text = "one\r\ntwo\r\n";
  const std::string document = DocumentWriter().text("Hello\nWorld\n").bytes();
  // The header and "Hello" come to 22 bytes and the code to 60,004, so cutting at 30,000 ends the
  // file inside the code, below the reading limit.
  const std::string truncated =
      DocumentWriter().text("Hello\n").variable(0xD0, 60000).bytes().substr(0, 30000);
  // The last field is the number of operations let through before the fault. open_fault(1) spares
  // the first open and hits the second, the text reader's; read_fault(0) hits the read of the
  // document mark and read_fault(1) the one after it.
  auto open_fault = [](int after) { return platform::Fault{'C', platform::Op::open, 2, 1, after}; };
  auto read_fault = [](int after) { return platform::Fault{'C', platform::Op::read, 11, 1, after}; };
  // refused_request is the number of the memory request to refuse, with 0 for none. The line table
  // is request 1; a document then asks for its two buffers before its lines, while a text file
  // goes straight on to lines. A changed order of requests shifts these numbers. Messages are
  // matched letter for letter, spelling included.
  const struct {
    const char* what;
    std::string bytes;
    int refused_request;
    std::optional<platform::Fault> fault;
    const char* message;
  } cases[] = {
      {"line table", text, 1, {}, "Insuffcient memory for ZORVVIEW"},
      {"document buffer", document, 2, {}, "1-Insufficient memory"},
      {"transfer buffer", document, 3, {}, "2-Insufficient memory"},
      {"second document line", document, 5, {}, "Insufficent memory"},
      {"text's first line", text, 2, {}, "TEXTREAD:  Insuffcient memory"},
      {"second text line", text, 4, {}, "TEXTREAD:  Insuffcient memory"},
      {"filler line", text, 6, {}, "Insuffcient memory for ZORVVIEW"},
      {"variable code closed wrongly",
       DocumentWriter().text("a\n").text(std::string("\xD0\x00\x02\x00\x05\x06", 6)).bytes(),
       0,
       {},
       "Unknown file format - 1"},
      {"variable code cut by the file's end", truncated, 0, {}, "Unknown file format - 1"},
      {"variable code's length cut",
       DocumentWriter().text("a\n\xE0\x01").bytes(),
       0,
       {},
       "Unknown file format - 1"},
      {"fixed code closed wrongly",
       DocumentWriter().text(std::string("\xC3\x00\x00", 3)).bytes(),
       0,
       {},
       "Unknown file format - 2"},
      {"fixed code without a length",
       DocumentWriter().text("\xC8xyz\xC8").bytes(),
       0,
       {},
       "Unknown file format - 2"},
      {"fixed code cut by the file's end",
       DocumentWriter().text(std::string("\xC1\x00", 2)).bytes(),
       0,
       {},
       "Unknown file format - 2"},
      {"byte 0x7F", DocumentWriter().text("ab\x7F").bytes(), 0, {}, "Unknown file format - 3"},
      {"gone before the text reader opens it", text, 0, open_fault(1), "Error reading file"},
      {"the document mark unreadable", document, 0, read_fault(0), "Error reading file"},
      {"a document piece unreadable", document, 0, read_fault(1), "Error reading file"},
      {"a text piece unreadable", text, 0, read_fault(1), "Error reading file"},
  };
  for (const auto& c : cases) {
    const ViewedFile file = put("FILE.DOC", c.bytes);
    memory.refuse_request(c.refused_request);
    if (c.fault) dos.inject_fault(*c.fault);
    keys.when(c.message, {kEnter});  // a view shown instead would wait for a key nobody types
    ZORVVIEW(program, file, memory);
    // A fault that was not reached must not be left over for the next case.
    dos.clear_faults();
    EXPECT_EQ(keys.keys_left(), 0u) << c.what;
    EXPECT_EQ(memory.held(), 0u) << c.what;
  }
}

// The first two entries carry the directory attribute 0x10 and are turned away by it. The third
// claims to be a file although a directory has that name, and the fourth names nothing, so both
// get as far as opening and fail there.
TEST_F(Viewer, WhatIsNotAFileShowsNoView) {
  fs::create_directories(c_dir() / "NOWDIR");
  const struct {
    ViewedFile entry;
    const char* message;
  } cases[] = {
      {{0x10, 0, 0, 0, " <PARENT>"}, "    Cannot view directory       "},
      {{0x10, 0, 0, 0, "NOWDIR"}, "    Cannot view directory       "},
      {{0x20, 0, 0, 10, "NOWDIR"}, "Error reading file"},
      {{0x20, 0, 0, 10, "GONE.TXT"}, "Error reading file"},
  };
  for (const auto& c : cases) {
    keys.when(c.message, {kEnter});
    ZORVVIEW(program, c.entry, memory);
    EXPECT_EQ(keys.keys_left(), 0u) << c.entry.name;
    EXPECT_EQ(memory.held(), 0u) << c.entry.name;
  }
  EXPECT_EQ(memory.requests(), 2);  // the tables of the two files; none for a directory
  EXPECT_FALSE(dos.notes_played().empty());
}

// The line is cut to 78 characters with each tab counted as one, and then the tabs are widened.
// Sixty letters, three tabs and "END" would reach stops 64, 72 and 80 and end at 83; the tabs get
// 15 blanks in all instead, and 60 + 15 + 3 is exactly 78.
TEST_F(Viewer, TabsBecomeBlanksToTheNextMultipleOf8AfterTheCut) {
  const std::string cut = std::string(77, 'c');
  const struct {
    std::string line;
    std::string shown;
  } cases[] = {
      {"a\tb", "a       b"},
      {"\tx", "        x"},
      {"12345678\tx", "12345678        x"},
      {"1234567\t\tx", "1234567         x"},
      {cut + "\tZZ", cut + " "},   // the tab is the 78th character kept: the window's last column
      {cut + "Z\tZZ", cut + "Z"},  // the tab falls past the cut
      // Tabs narrow so that the text after them stays inside the window.
      {std::string(60, 'w') + "\t\t\tEND", std::string(60, 'w') + std::string(15, ' ') + "END"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read(put("TABS.TXT", c.line + "\r\n")), text_view({c.shown})) << c.line;
}

TEST_F(Viewer, EveryByteIsACellDrawnAsItsGlyph) {
  // Tab, line feed and character 26 are read as what they mean.
  std::string bytes;
  std::vector<std::string> rows(4);
  // Four rows of up to 64 values keep each line under the 78-character cut. Carriage return is
  // among them, since one without a line feed after it is an ordinary character.
  for (int b = 0; b < 256; ++b) {
    if (b == '\t' || b == '\n' || b == 0x1A) continue;
    rows[std::size_t(b / 64)] += char(b);
  }
  for (const auto& row : rows) bytes += row + "\r\n";
  const ViewedFile file = put("GLYPHS.TXT", bytes);
  std::optional<kit::Screen> shown;
  // Keeps a copy of the first screen that has the title, because the screen changes again once Esc
  // closes the view.
  keys.on_present = [&shown](const kit::Screen& screen) {
    if (!shown && screen.row_text(0).find(" GLYPHS.TXT") != std::string::npos) shown = screen;
  };
  keys.when(" GLYPHS.TXT", {kEsc});
  ZORVVIEW(program, file, memory);
  ASSERT_TRUE(shown);
  // The table's opening blank line comes before the file's first line, so row r of the file is at
  // screen row r + 2; its text begins in column 1.
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t i = 0; i < rows[r].size(); ++i)
      EXPECT_EQ(shown->at(int(r) + 2, int(i) + 1).ch, uint8_t(rows[r][i])) << r << " " << i;
  // The cell keeps the byte itself, but the text sent out for it must hold no control byte, or the
  // content of a file could steer the terminal.
  for (const kit::Paint& paint : kit::plan_paint(*shown))
    for (unsigned char c : paint.text) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << int(c);
}

TEST_F(Viewer, TitleHoldsTheListingsNameStampsAndSize) {
  // The title comes from the listing entry and not from the disk, where the file has 6 bytes. The
  // size is above 2,147,483,647, so it must be printed as unsigned. The time 0x6880 unpacks to
  // hour 13 and minute 4, shown as 1:04p.
  const ViewedFile file{0x20, 0x6880, 0x5D8D, 4000000000u, "MEMO.TXT"};
  put("MEMO.TXT", "memo\r\n");
  keys.when(" MEMO.TXT  13DEC26   1:04p 4000000000", {kEsc});
  ZORVVIEW(program, file, memory);
  EXPECT_EQ(keys.keys_left(), 0u);
  EXPECT_EQ(program.frame.help_context, 11);
}

// Whatever its size, a view reads the start of a file only.
TEST_F(Viewer, AFileOf50MBIsReadNoFurtherThan64KB) {
  const uint64_t size = 50ull << 20;
  const std::string document = DocumentWriter().text("Hello\n").bytes();
  const struct {
    const char* name;
    std::string start;
  } cases[] = {
      {"ZEROS.DAT", ""},  // one line of NUL bytes, 50 MB long
      {"LINES.TXT", numbered_lines(1, 100000)},
      {"BIG.DOC", document},
  };
  for (const auto& c : cases) {
    ViewedFile file = put(c.name, c.start);
    // Growing a file this way fills it with zero bytes, so the empty start becomes one endless
    // line. The size in the entry is then set to match.
    fs::resize_file(c_dir() / c.name, size);
    file.fsize = uint32_t(size);
    uint64_t read_bytes = 0;
    keys.when(std::string(" ") + c.name, {kEsc});
    ZORVVIEW(program, file, memory, &read_bytes);
    EXPECT_EQ(keys.keys_left(), 0u) << c.name;
    EXPECT_LE(read_bytes, 64u * 1024) << c.name;
    // Guards the limit above: a counter that was not filled in would also be below 64 KB.
    EXPECT_GT(read_bytes, 0u) << c.name;
  }
}

struct ViewFromTheSelection : archive::ArchiveFixture {
  ViewFromTheSelection() {
    velm::testing::write_file(c_dir() / "DATA" / "MEMO.TXT", "from the list\r\n");
    EXPECT_EQ(dos.change_directory("C:\\DATA"), 0);
  }
};

TEST_F(ViewFromTheSelection, VShowsTheFileUnderTheCursor) {
  // C:\DATA lists " <PARENT>", " <ROOT>", then MEMO.TXT.
  keys.when("Select files for archival", {kit::kKeyDown, kit::kKeyDown, 'V'});
  keys.when("from the list", {kEsc});
  // Leaving the viewer brings the selection back, and this second Esc leaves that too. Two Down
  // keys were needed before V because the list starts with two entries that are not files.
  keys.when("Select files for archival", {kEsc});
  EXPECT_EQ(archive::SCANDISK(program), archive::kScandiskLeft);
  EXPECT_EQ(keys.keys_left(), 0u);
}

}  // namespace
}  // namespace velm::viewer
