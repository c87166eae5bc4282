// The terminal backend's two pure halves: decoding input bytes and
// planning what to draw.
#include <gtest/gtest.h>

#include "kit/cp437.hpp"
#include "kit/headless.hpp"
#include "kit/key_decoder.hpp"
#include "kit/kit.hpp"
#include "kit/terminal.hpp"

namespace velm::kit {
namespace {

// Plain negative numbers are PC extended scan codes negated, so Alt+A, scan code 30, is -30. In
// the xterm sequences ;3 means Alt and ;2 Shift, while the ;5 of Ctrl+Up is ignored and gives a
// plain Up. The string "\x1b" "a" is split because a hex escape would otherwise take the a as
// another digit.
TEST(KeyDecoder, SequencesOfCommonTerminals) {
  const struct {
    const char* terminal;
    std::string bytes;
    int key;
  } cases[] = {
      // xterm
      {"xterm", "\x1bOP", kKeyF1},        {"xterm", "\x1bOQ", kKeyF2},        {"xterm", "\x1bOR", kKeyF3},
      {"xterm", "\x1bOS", kKeyF4},        {"xterm", "\x1b[15~", kKeyF5},      {"xterm", "\x1b[17~", kKeyF6},
      {"xterm", "\x1b[18~", kKeyF7},      {"xterm", "\x1b[19~", kKeyF8},      {"xterm", "\x1b[20~", kKeyF9},
      {"xterm", "\x1b[21~", kKeyF10},     {"xterm", "\x1b[A", kKeyUp},        {"xterm", "\x1b[B", kKeyDown},
      {"xterm", "\x1b[C", kKeyRight},     {"xterm", "\x1b[D", kKeyLeft},      {"xterm", "\x1bOA", kKeyUp},
      {"xterm", "\x1b[H", kKeyHome},      {"xterm", "\x1b[F", kKeyEnd},       {"xterm", "\x1bOH", kKeyHome},
      {"xterm", "\x1bOF", kKeyEnd},       {"xterm", "\x1b[5~", kKeyPgUp},     {"xterm", "\x1b[6~", kKeyPgDn},
      {"xterm", "\x1b[2~", kKeyIns},      {"xterm", "\x1b[3~", kKeyDel},      {"xterm", "\x1b[1;3Q", kKeyAltF2},
      {"xterm", "\x1b[1;2P", -84},        {"xterm", "\x1b[21;3~", -113},      {"xterm", "\x1b[Z", kKeyShiftTab},
      {"xterm", "\x1b" "a", -30},         {"xterm", "\x1b" "x", -45},         {"xterm", "\x1b[1;5A", kKeyUp},
      // tmux and screen
      {"tmux", "\x1b[1~", kKeyHome},      {"tmux", "\x1b[4~", kKeyEnd},       {"tmux", "\x1b[11~", kKeyF1},
      {"tmux", "\x1b[12~", kKeyF2},       {"tmux", "\x1b[13~", kKeyF3},       {"tmux", "\x1b[14~", kKeyF4},
      {"tmux", "\x1b[1;3Q", kKeyAltF2},
      // the Linux console
      {"linux", "\x1b[[A", kKeyF1},       {"linux", "\x1b[[B", kKeyF2},       {"linux", "\x1b[[C", kKeyF3},
      {"linux", "\x1b[[E", kKeyF5},       {"linux", "\x1b\x1b[[B", kKeyAltF2}, {"linux", "\x1b[1~", kKeyHome},
      {"linux", "\x7f", kKeyBackspace},
      // rxvt's meta prefix
      {"rxvt", "\x1b\x1b[12~", kKeyAltF2}, {"rxvt", "\x1b[7~", kKeyHome},     {"rxvt", "\x1b[8~", kKeyEnd},
  };
  for (const auto& c : cases) {
    // true says that more bytes may follow, so each complete sequence must be recognised without
    // waiting for them.
    const Decoded d = decode_key(c.bytes, true);
    EXPECT_FALSE(d.incomplete) << c.terminal;
    // substr(1) keeps the leading Esc byte out of the failure message; for a one-byte case it
    // gives an empty string.
    EXPECT_EQ(d.key, c.key) << c.terminal << " " << c.bytes.substr(1);
    EXPECT_EQ(d.used, c.bytes.size()) << c.terminal << " " << c.bytes.substr(1);
  }
}

TEST(KeyDecoder, CharactersAndTheLoneEsc) {
  // CR and LF both read as Enter, and a control byte without a key of its own, such as 3, passes
  // through unchanged.
  EXPECT_EQ(decode_keys("a\r\n\t\x08\x03"), (std::vector<int>{'a', kKeyEnter, kKeyEnter, kKeyTab, kKeyBackspace, 3}));
  EXPECT_EQ(decode_keys("\xc3\xa9\xe2\x96\x91"), (std::vector<int>{130, 176}));  // é and ░ in CP437
  EXPECT_EQ(decode_keys("\xe2\x82\xac"), std::vector<int>{});                       // € has no CP437 form

  // A sequence cut short waits for the rest; once nothing more comes, Esc.
  for (std::string partial : {"\x1b", "\x1b[", "\x1b[2", "\x1bO", "\x1b\x1b", "\x1b[1;3", "\xc3"}) {
    // The lone \xc3 waits as well, being the first byte of a two-byte UTF-8 character.
    EXPECT_TRUE(decode_key(partial, true).incomplete) << partial.substr(1);
  }
  EXPECT_EQ(decode_keys("\x1b"), std::vector<int>{kKeyEsc});
  // At the end of input two Esc bytes are two key presses, although the same pair can begin an Alt
  // sequence such as the one for Alt+F2.
  EXPECT_EQ(decode_keys("\x1b\x1b"), (std::vector<int>{kKeyEsc, kKeyEsc}));
  // Keys that arrive together are split by the length each one used: 3 bytes, 3 bytes and 1.
  EXPECT_EQ(decode_keys("\x1b[A\x1bOPx"), (std::vector<int>{kKeyUp, kKeyF1, 'x'}));
}

// Draws a box on a patterned background, turns the plan back into cells and compares them with the
// screen it was made from.
TEST(TerminalPaint, DrawsTheSameCellsAsTheHeadlessScreen) {
  HeadlessBackend keys;
  Kit kit(keys);
  kit.w_set_colours(0, 0x1B, 0x1E, 0x1F, 0x1E);
  kit.w_fill(0, 0, 24, 79, 176, 0x1B);
  kit.w_set_colours(kStylePopup, 0x4E, 0x70, 0x4F, 0x4F);
  kit.w_open_box(5, 10, 9, 60, " DOS Error ", kStylePopup);
  kit.w_print_center(2, 0xCE, "Write protect error writing drive A");
  keys.type({kKeyEsc});
  // shown() is the screen as of the last key wait, so one wait is needed to take the picture.
  kit.w_get_key();

  // Cells read back from the plan: text decoded, attribute per run.
  Screen drawn;
  for (const Paint& paint : plan_paint(keys.shown())) {
    int column = paint.column;
    for (std::size_t i = 0; i < paint.text.size();) {
      const Decoded d = decode_key(std::string_view(paint.text).substr(i), false);
      // ASCII bytes are copied as they are. Anything else is a UTF-8 sequence that decode_key
      // turns back into its CP437 code, so the several bytes of a shade or line character fill one
      // cell.
      const uint8_t ch = uint8_t(paint.text[i]) < 0x80 ? uint8_t(paint.text[i]) : uint8_t(d.key);
      drawn.at(paint.row, column++) = {ch, paint.attr};
      i += uint8_t(paint.text[i]) < 0x80 ? 1 : d.used;
    }
    // A run must not go past the right edge of its row.
    EXPECT_LE(column, kColumns);
  }
  EXPECT_EQ(drawn, keys.shown()) << dump(drawn);
}

// The low four bits of an attribute are the foreground, the next three the background, and the top
// bit is blinking. The PC counts blue as 1 and red as 4, curses the other way round, so 0x1B,
// colour 11 on 1, becomes 6 + 8 on 4.
TEST(TerminalPaint, PcColoursInCursesTerms) {
  EXPECT_EQ(term_style(0x1B, true), (TermStyle{short(6 + 8), 4, false, false}));  // bright cyan on blue
  // Without the bright colours, brightness turns into bold: 14 becomes 6 with the bold flag set.
  EXPECT_EQ(term_style(0x1B, false), (TermStyle{6, 4, true, false}));
  EXPECT_EQ(term_style(0x4E, true), (TermStyle{short(3 + 8), 1, false, false}));  // yellow on red
  // 0xCE is 0x4E with the top bit added, so the colours stay the same and only the blink flag
  // changes.
  EXPECT_EQ(term_style(0xCE, true), (TermStyle{short(3 + 8), 1, false, true}));   // blinking
  EXPECT_EQ(term_style(0x70, true), (TermStyle{0, 7, false, false}));
  // The size given is one column and one line short.
  EXPECT_NE(too_small_text(79, 24).find("at least 80 columns and 25 lines"), std::string::npos);
}

}  // namespace
}  // namespace velm::kit
