// The help compiler: the file it writes, its panels expanded back, and the
// faults it names.
#include <gtest/gtest.h>

#include "help_compiler.hpp"

namespace velm::helpc {
namespace {

// Writes an offset lowest byte first, as the table at the front of the file holds it: 800 is 0x320
// and gives 20 03 00 00. The braces pick the string's character-list constructor, so zero bytes
// are kept.
std::string le32(uint32_t value) {
  return {char(value & 0xFF), char(value >> 8 & 0xFF), char(value >> 16 & 0xFF), char(value >> 24)};
}

TEST(HelpCompiler, TwoPanelFileGoldenBytes) {
  std::vector<Problem> problems;
  const std::string file = compile({{"help/000-index.txt", "#0 index -1 a -1 b -1 c -1 d -1 e -1 f 1\n Hi\n"},
                                    {"help/001-one.txt", "#1 one\n\xC3\xA9t\xC3\xA9\n"}},
                                   problems);
  ASSERT_TRUE(problems.empty()) << problems.front().text();
  // Binary literals, 4,096-byte dictionary; "\xC3\xA9" is 0x82 in code page 437.
  static const char kStream0[] = "\x00\x06\x46\xC0\x00\x91\xC6\x0D\x99\x32\x78\x40\xB4\x88\x01\x22\x6C\x26\x88\xCD\x84\xB1\x99\x40\x36\x13\xCA\x66\x82\x19\x10\x31\x14\x80\x40\x92\x46\x21\xE0\x1F";
  static const char kStream1[] = "\x00\x06\x46\xC4\x00\xF1\xC6\x4D\x19\x05\x82\xE8\x08\x52\x08\xF8\x07";
  // Both streams begin with a zero byte, so a string built from the pointer alone would be empty.
  // The length comes from the array, less its terminator: 40 bytes here, 17 for stream1.
  const std::string stream0(kStream0, sizeof kStream0 - 1);
  const std::string stream1(kStream1, sizeof kStream1 - 1);
  // The file opens with 200 four-byte offsets, 800 bytes. Panel 0 starts right behind them and
  // panel 1 at 800 + 40 = 840; the other 198 entries, 792 bytes, are zero because those panels
  // have no source.
  std::string expected = le32(800) + le32(800 + uint32_t(stream0.size())) + std::string(792, '\0');
  expected += stream0 + stream1;
  EXPECT_EQ(file, expected);
}

TEST(HelpCompiler, PanelsExpandBackToTheirSourceInCodePage437) {
  std::vector<Problem> problems;
  const std::string index = "#0 index\n %Press+ a key\r\n.hidden\n\n \xE2\x96\x91 shade \xE2\x94\x80\n";
  // Panel 199 fills the last entry of the table, and panel 0 has to be there for anything to
  // compile. Panel 5 has no source, and expanding it gives an empty string.
  const std::string file = compile({{"000-index.txt", index}, {"199-last.txt", "#199 last\n"}}, problems);
  ASSERT_TRUE(problems.empty());
  EXPECT_EQ(expand_panel(file, 0), "#0 index\n %Press+ a key\n.hidden\n\n \xB0 shade \xC4\n");
  EXPECT_EQ(expand_panel(file, 199), "#199 last\n");
  EXPECT_EQ(expand_panel(file, 5), "");
}

TEST(HelpCompiler, FaultsNameTheFileAndLine) {
  const std::string fifty_two = [] {
    std::string text = "#1 x\n";
    for (int i = 1; i < 52; ++i) text += "l\n";
    return text;
  }();
  struct Case {
    std::vector<Source> sources;
    std::string problem;
  } cases[] = {
      {{{"index.txt", "#0 x\n"}}, "index.txt:0: the name does not start with a panel number from 0 to 199"},
      {{{"000.txt", "#0 x\n"}, {"200-x.txt", "#200 x\n"}},
       "200-x.txt:0: the name does not start with a panel number from 0 to 199"},
      {{{"000-a.txt", "#0 x\n"}, {"0-b.txt", "#0 y\n"}}, "0-b.txt:0: panel 0 is also 000-a.txt"},
      {{{"001.txt", "#1 x\n"}}, "(help):0: panel 0, the index, is missing"},
      {{{"000.txt", " no link\n"}}, "000.txt:1: first line is not the '#' link line"},
      {{{"000.txt", ""}}, "000.txt:1: first line is not the '#' link line"},
      {{{"000.txt", "#0 x 1 y z\n"}}, "000.txt:1: link line is not numbers and labels"},
      {{{"000.txt", "#0 x -1 a -1 b -1 c -1 d -1 e -1 f 1 2\n"}, {"001.txt", "#1 x\n"}},
       "000.txt:1: links to panel 2, which is missing"},
      {{{"000.txt", "#0 x 3 top 0 left 25 bottom\n"}}, "000.txt:1: window edge off the screen"},
      {{{"000.txt", "#0 x 3 top 0 left 4 bottom\n"}}, "000.txt:1: window smaller than 3 rows or inverted"},
      {{{"000.txt", "#0 x 3 top 50 left 20 bottom 40 right\n"}},
       "000.txt:1: window smaller than 3 rows or inverted"},
      {{{"000.txt", "#0 x\n" + std::string(81, 'w') + "\n"}}, "000.txt:2: longer than 80 columns"},
      {{{"000.txt", "#0 x\n" + std::string(80, 'w') + "\n"}, {"001.txt", fifty_two}}, "001.txt:52: more than 51 lines"},
      {{{"000.txt", "#0 x\nprice \xE2\x82\xAC\n"}}, "000.txt:2: a character code page 437 cannot hold"},
      {{{"000.txt", "#0 x\nend \x1A\n"}}, "000.txt:2: a character code page 437 cannot hold"},
      {{{"000.txt", "#0 x\nbroken \xC3\n"}}, "000.txt:2: a character code page 437 cannot hold"},
  };
  // A fault leaves no file, and it must not bring its consequences along: index.txt alone leaves
  // panel 0 missing too, yet just the name is reported. The ASSERT on the count also guards the
  // index into problems.
  for (const Case& c : cases) {
    std::vector<Problem> problems;
    const std::string file = compile(c.sources, problems);
    EXPECT_TRUE(file.empty()) << c.problem;
    ASSERT_EQ(problems.size(), 1u) << c.problem;
    EXPECT_EQ(problems[0].text(), c.problem);
  }
}

}  // namespace
}  // namespace velm::helpc
