// The help viewer on small help files from the compiler's library.
#include <gtest/gtest.h>

#include "frame/program.hpp"
#include "help/help.hpp"
#include "help_files.hpp"
#include "kit/headless.hpp"
#include "setup/forms.hpp"
#include "store/data_files.hpp"

namespace velm::help {
namespace {

using testing::edge_panels;
using testing::HelpProgram;

// These repeat the first, second and fourth help colours that HelpProgram puts in
// options.colours[11]; change them together.
constexpr uint8_t kNormal = 0x1E, kHighlight = 0x1F, kBar = 0x71;

// Runs the viewer over a shaded screen with edge_panels installed. The shade differs from a blank,
// so a screen merely cleared on leaving would not pass for one restored. Messages are recognised
// by their opening words and answered with Enter (13).
struct HelpViewer : HelpProgram, ::testing::Test {
  HelpViewer() {
    kit.w_fill(0, 0, 24, 79, 176, 0x1B);
    install(edge_panels());
    for (const char* text : {"Help panel", "Error", "Invalid help panel"}) keys.always(text, {13});
  }
  // Shows help_context and stops at the first key wait nothing answers, the
  // screen as it was then.
  kit::Screen shown_at(int context) {
    program.frame.help_context = int16_t(context);
    // With a panel up the viewer waits for keys, so a script that runs dry is what stops it with
    // help still on the screen. The picture is taken from keys, because kit's own screen may have
    // been restored as the exception passed.
    EXPECT_THROW(help_viewer(program), kit::NoMoreKeys);
    return keys.shown();
  }
};

TEST_F(HelpViewer, PanelInItsWindowWithTitleKeysAndLinesAndEscGivesTheScreenBack) {
  const kit::Screen before = kit.screen();
  kit::Screen shown;
  // Keeps the latest screen presented. Leaving help puts the old screen back without presenting
  // it, so shown ends as the help panel while kit.screen() is already the restored one.
  keys.on_present = [&](const kit::Screen& screen) { shown = screen; };
  keys.type({kit::kKeyEsc});
  program.frame.help_context = 5;
  help_viewer(program);
  EXPECT_EQ(kit.screen(), before);
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(program.help.work);  // freed on leaving
  // Rows 5 to 15, columns 10 to 60: the title centred in 51 columns.
  EXPECT_EQ(shown.row_text(5).substr(26, 18), " VELMORIX HELP #5 ");
  // The title has 18 characters, so it starts at column 10 + (51 - 18) / 2 = 26, the division
  // rounding down.
  EXPECT_EQ(shown.at(5, 26).attr, kBar);
  EXPECT_EQ(shown.row_text(6).substr(10, 13), "  First shown");  // the '.' line takes no row
  EXPECT_EQ(shown.at(6, 12).attr, kNormal);
  // "^Bar <kept": the marker a blank in the bar colour; "+<Second" drops
  // marker and '<' and carries the normal colour on.
  EXPECT_EQ(shown.row_text(7).substr(11, 10), " Bar <kept");
  EXPECT_EQ(shown.at(7, 12).attr, kBar);
  EXPECT_EQ(shown.row_text(8).substr(11, 7), "Second ");
  EXPECT_EQ(shown.at(8, 11).attr, kNormal);
  // The line offers what panel 5 allows: arrows because its window can move, Home because it is
  // not panel 0, PgUp for its link to 1, and 1-2 because the third key link is -1. At 48
  // characters it starts in column 11.
  const std::string keys_line = " Keys:  \x1a\x1b \x18\x19 Home PgUp 1-2 <Enter> <Esc> <Alt> ";
  EXPECT_EQ(shown.row_text(15).substr(10 + (51 - int(keys_line.size())) / 2, keys_line.size()), keys_line);
  EXPECT_EQ(shown.row_text(16), before.row_text(16));
}

TEST(HelpInAForm, F1InTheSystemDefaultsShowsPanelSixAndTheInputIsKept) {
  HelpProgram f;
  f.install({{0, "#0 index\n Index\n"}, {6, "#6 defaults\n The system defaults\n"}});
  ASSERT_EQ(store::open_data_files(f.program, "V:\\VELM.EXE"), 0);
  // The hot key runs the viewer from inside the form's own wait for a key, so help opens and
  // closes while the form is half filled in.
  f.kit.w_hot_key(kit::kKeyF1, [&f] { help_viewer(f.program); });
  f.program.frame.help_context = 6;
  std::string shown_in_help;
  f.keys.on_present = [&](const kit::Screen& screen) {
    // The empty check keeps the first screen with the title and stops later ones from replacing
    // it.
    if (shown_in_help.empty() && kit::dump(screen).find("VELMORIX HELP #6") != std::string::npos)
      shown_in_help = kit::dump(screen);
  };
  // Minimum typed in the compression field, then help, then accept.
  f.keys.type({kit::kKeyTab, 'M', kit::kKeyF1, kit::kKeyEsc, kit::kKeyF10});
  f.keys.when("Do you want to save the options to disk?", "Y");
  ASSERT_EQ(setup::system_defaults(f.program), 0);
  EXPECT_NE(shown_in_help.find("The system defaults"), std::string::npos);
  // '3' is what the M typed before help stands for; finding it in the options shows that the
  // field's input outlived the viewer.
  EXPECT_EQ(f.program.options.ctype, '3');
  EXPECT_TRUE(f.messages.size() == 1) << "only the save question";
}

TEST_F(HelpViewer, FullScreenPanelOffersNoArrowsAndMarkersSwitchColours) {
  const kit::Screen shown = shown_at(0);
  EXPECT_EQ(shown.row_text(0).substr(31, 18), " VELMORIX HELP #0 ");
  // The link line of panel 0 gives no window, so the panel covers all 25 rows and 80 columns and
  // has nowhere to move. It has no links either, which leaves out PgUp and the digits.
  const std::string keys_line = " Keys:  <Enter> <Esc> <Alt> ";  // panel 0: no Home either
  EXPECT_EQ(shown.row_text(24).substr((80 - keys_line.size()) / 2, keys_line.size()), keys_line);
  // " Press %F1+ for help" from column 1.
  EXPECT_EQ(shown.row_text(2).substr(1, 20), " Press  F1  for help");
  // Text starts in column 1, so '%' falls in column 8 and '+' in column 11. A marker's blank
  // already has the colour it turns on: 8 is highlighted and 11 is back to normal.
  for (int column : {2, 7}) EXPECT_EQ(shown.at(2, column).attr, kNormal) << column;
  for (int column : {8, 9, 10}) EXPECT_EQ(shown.at(2, column).attr, kHighlight) << column;
  for (int column : {11, 12, 20}) EXPECT_EQ(shown.at(2, column).attr, kNormal) << column;
}

// The link value decides what a key does: 0 or more is a panel to show, -1 closes help, and -2,
// left where the link line ends early, is ignored. Panel 5 lists three key links, so keys 5 and 9
// are -2 and help waits for the next key.
TEST_F(HelpViewer, KeysFollowLinksAndIgnoreMissingOnes) {
  // On 5: key 5 (no link) and key 3 (missing, -2) do nothing; key 2 shows 2,
  // Home shows 0, and Enter on 0 (no Enter link) leaves.
  keys.when(" VELMORIX HELP #5 ", {'5', '9', '2'});
  keys.when(" VELMORIX HELP #2 ", {kit::kKeyHome});
  keys.when(" VELMORIX HELP #0 ", {kit::kKeyEnter});
  program.frame.help_context = 5;
  help_viewer(program);
  // An empty script shows that the ignored keys were read and that help stayed open until the
  // Enter on panel 0.
  EXPECT_EQ(keys.keys_left(), 0u);
  // PgUp and key 1 lead to 1, whose Enter leads to 0; key 3 is -1 and leaves.
  keys.when(" VELMORIX HELP #5 ", {kit::kKeyPgUp});
  keys.when(" VELMORIX HELP #1 ", {kit::kKeyEnter});
  keys.when(" VELMORIX HELP #0 ", {kit::kKeyEsc});
  // help_context is not set again, yet this call and the next must open on panel 5, so following
  // links may not change it.
  help_viewer(program);
  keys.when(" VELMORIX HELP #5 ", {'3'});
  help_viewer(program);
  EXPECT_EQ(keys.keys_left(), 0u);
  EXPECT_TRUE(messages.empty());
}

TEST_F(HelpViewer, MovesStopAtTheScreenEdges) {
  const kit::Screen before = kit.screen();
  // Window 2 spans rows 2 to 8 and columns 3 to 40.
  program.frame.help_context = 2;
  // Two rows up and three columns left reach the corner; the third Up and the fourth Left must do
  // nothing. The window then spans rows 0 to 6, so row 7, which it covered at first, has to show
  // the background again.
  keys.type({kit::kKeyUp, kit::kKeyUp, kit::kKeyUp, kit::kKeyLeft, kit::kKeyLeft, kit::kKeyLeft, kit::kKeyLeft});
  EXPECT_THROW(help_viewer(program), kit::NoMoreKeys);
  EXPECT_EQ(keys.shown().row_text(0).substr(10, 18), " VELMORIX HELP #2 ");
  EXPECT_EQ(keys.shown().row_text(7), before.row_text(7));

  // From the window's own place the edges are 16 rows down and 39 columns right; 21 and 45 keys
  // overshoot both.
  keys.type({kit::kKeyDown});
  for (int i = 0; i < 20; ++i) keys.type({kit::kKeyDown});
  for (int i = 0; i < 45; ++i) keys.type({kit::kKeyRight});
  EXPECT_THROW(help_viewer(program), kit::NoMoreKeys);
  // Bottom row 24, right column 79: the title row is 18, from column 42.
  EXPECT_EQ(keys.shown().row_text(18).substr(42 + 10, 18), " VELMORIX HELP #2 ");
}

TEST_F(HelpViewer, AltShowsTheScreenUnderHelpUntilReleased) {
  const kit::Screen before = kit.screen();
  std::vector<kit::Screen> shown;
  keys.on_present = [&](const kit::Screen& screen) { shown.push_back(screen); };
  program.frame.help_context = 5;
  // Six keys give six screens, one presented before each key is read. 'y' is used up ending the
  // Alt-V view, so it is Esc that closes help.
  keys.type({kit::kKeyAltDown, 'x', kit::kKeyAltUp, kit::alt_key('V'), 'y', kit::kKeyEsc});
  help_viewer(program);
  // Help, then the screen beneath while Alt is down (a key changes nothing),
  // help again, the screen beneath after an Alt-letter until the next key,
  // help again, and the screen as it was.
  std::vector<bool> help_shown;
  for (const auto& screen : shown) help_shown.push_back(screen.row_text(5).find("HELP #5") != std::string::npos);
  EXPECT_EQ(help_shown, (std::vector<bool>{true, false, false, true, false, true}));
  EXPECT_EQ(shown[1], before);
  EXPECT_EQ(kit.screen(), before);
}

struct EdgeCase {
  const char* name;
  int context;
  std::vector<std::string> expected;  // messages, in order
  bool disabled;
};

TEST_F(HelpViewer, FailuresShowTheirMessageAndKeepOrDisableHelp) {
  const EdgeCase cases[] = {
      {"missing entry: panel 0 instead", 7, {"Help panel 7 not defined.  Help logic error!"}, false},
      {"panel 200", 200, {"Help panel number (200) exceeds maximum of (199)"}, false},
      {"no link line", 3, {"Help panel 3 is invalid, no # on first line"}, false},
      {"52 lines", 4, {"Invalid help panel, (51) rows > 24 or (1) cols > 80"}, true},
      {"81 columns", 8, {"Invalid help panel, (1) rows > 24 or (81) cols > 80"}, true},
  };
  // Each case gets a new program, because disabled help stays off and would silence the cases
  // after it.
  for (const EdgeCase& c : cases) {
    HelpProgram f;
    f.install(edge_panels());
    for (const char* text : {"Help panel", "Invalid help panel"}) f.keys.always(text, {13});
    // A missing entry brings up panel 0, which needs this Esc to close; without it that case would
    // end in NoMoreKeys.
    f.keys.always(" VELMORIX HELP #0 ", {kit::kKeyEsc});
    f.program.frame.help_context = int16_t(c.context);
    const kit::Screen before = f.kit.screen();
    help_viewer(f.program);
    EXPECT_EQ(f.messages, c.expected) << c.name;
    EXPECT_EQ(f.program.help.disabled, c.disabled) << c.name;
    EXPECT_EQ(f.kit.screen(), before) << c.name;
  }
}

TEST_F(HelpViewer, AnOversizedPanelStopsReadingAtOnce) {
  // 52 lines, then far more text than the panel could hold.
  std::string text = testing::lines_of(52);
  // A fixed generator of patternless letters, so the panel compresses poorly and its stream stays
  // long. Its unsigned arithmetic is meant to wrap.
  uint32_t seed = 15;
  while (text.size() < 400'000) {
    seed = seed * 1103515245 + 12345;
    text += char('a' + (seed >> 16) % 26);
  }
  install(std::vector<helpc::Panel>{{0, "#0 index\n"}, {4, text}});
  LineArray lines;
  EXPECT_EQ(load_help_panel(program, 4, lines), -1);
  EXPECT_EQ(messages, std::vector<std::string>{"Invalid help panel, (51) rows > 24 or (1) cols > 80"});
  // Moving by 0 from the current position changes nothing and reports how far into the file the
  // load got.
  uint32_t position = 0;
  ASSERT_EQ(dos.seek(program.help.file, 0, platform::Whence::current, position), 0);
  EXPECT_LT(position, 20'000u);
  // Gives the limit above its meaning: with over 200,000 bytes in the file, a position below
  // 20,000 shows that the rest was left unread.
  EXPECT_GT(std::filesystem::file_size(data_dir() / "VELM.HLP"), 200'000u);
}

TEST_F(HelpViewer, LinkToAMissingPanelShowsPanelZero) {
  install(std::vector<helpc::Panel>{{0, "#0 index\n"}, {1, "#1 one 2 top 2 left 9 bottom 50 right -1 enter -1 pgup 77\n"}});
  // Key 1 holds 77, the first number after the PgUp link.
  keys.when(" VELMORIX HELP #1 ", {'1'});
  keys.when(" VELMORIX HELP #0 ", {kit::kKeyEsc});
  program.frame.help_context = 1;
  help_viewer(program);
  EXPECT_EQ(messages, std::vector<std::string>{"Help panel 77 not defined.  Help logic error!"});
}

TEST(HelpFile, BadFilesShowTheirMessageEachTime) {
  std::string good = helpc::build_help_file(edge_panels());
  // The offset of panel 5 sits at byte 5 * 4 = 20, lowest byte first. Two bytes of FF make it at
  // least 65,535; the value 8 used further down points inside the 800-byte table instead.
  std::string past_end = good;
  past_end[20] = char(0xFF), past_end[21] = char(0xFF);  // panel 5 far past the end
  std::string into_table = good;
  into_table[20] = 8, into_table[21] = into_table[22] = into_table[23] = 0;
  std::string damaged = good;
  // Starting at 805 leaves the table whole, so the offset of panel 5 still holds and it is the
  // compressed data that is spoilt.
  for (std::size_t i = 805; i < damaged.size(); i += 3) damaged[i] = char(damaged[i] ^ 0x5A);
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::string message;
    bool disabled;
    bool dos_error = false;  // its DOS explanation follows
  } cases[] = {
      {"missing", std::nullopt, "Error 2 accessing help file file V:\\VELM.HLP...", true, true},
      {"shorter than its table", good.substr(0, 799), "Error 30 reading help file offsets", true},
      {"offset past the end", past_end, "Help panel 5 is invalid, no # on first line", false},
      {"offset into the table", into_table, "Help panel 5 is invalid, no # on first line", false},
      {"damaged streams", damaged, "Help panel 5 is invalid, no # on first line", false},
  };
  for (const Case& c : cases) {
    HelpProgram f;
    if (c.file) f.install(*c.file);
    f.keys.always(c.message.substr(0, 10), {13});
    f.keys.always("DOS Explanation of error", {13});
    f.program.frame.help_context = 5;
    help_viewer(f.program);
    ASSERT_FALSE(f.messages.empty()) << c.name;
    EXPECT_EQ(f.messages.front(), c.message) << c.name;
    if (c.dos_error) {
      EXPECT_EQ(f.messages.at(1), "DOS Explanation of error 2 is: File not found") << c.name;
    }
    // A file that cannot be opened or ends before its table does turns help off. A bad offset or
    // stream spoils a single panel, so help stays on for the others.
    EXPECT_EQ(f.program.help.disabled, c.disabled) << c.name;
    // Disabled help is silent from then on.
    if (c.disabled) {
      f.messages.clear();
      help_viewer(f.program);
      EXPECT_TRUE(f.messages.empty()) << c.name;
    }
  }
}

TEST(HelpFile, EveryContextOfTheBuiltFileLoadsWithoutAMessage) {
  HelpProgram f;
  f.install(velm::testing::read_file(VELM_BUILT_HELP_FILE));
  LineArray lines;
  const int contexts[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 15, 16, 17, 18, 19, 20, 21, 22,
                          24, 25, 26, 28, 29, 31, 32, 33, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 46, 47, 48,
                          49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 60, 62, 64, 66, 67, 68, 69, 70, 73, 74, 75};
  for (int context : contexts) {
    EXPECT_GT(load_help_panel(f.program, context, lines), 1) << context;
    // A missing entry can bring up panel 0 in its place, so the number on the link line has to
    // match the one asked for; a successful load alone would not show that.
    EXPECT_EQ(parse_link_line(lines[0]->data()).title, context) << context;
  }
  EXPECT_TRUE(f.messages.empty());
}

// Fields go by position, with a label after each number up to PgUp and none between the key links.
// Here 1, 2, 20 and 70 are the window, 3 and 4 are Enter and PgUp, and 10, 11, -1 and 12 belong to
// keys 1 to 4, stored from index 0.
TEST(HelpLinks, LinkLineFieldsAndDefaults) {
  const Links full = parse_link_line("#7 t 1 a 2 b 20 c 70 d 3 e 4 f 10 11 -1 12");
  EXPECT_EQ(full.title, 7);
  EXPECT_EQ(full.top, 1);
  EXPECT_EQ(full.right, 70);
  EXPECT_EQ(full.enter, 3);
  EXPECT_EQ(full.page_up, 4);
  EXPECT_EQ(full.keys[2], -1);
  EXPECT_EQ(full.keys[3], 12);
  EXPECT_EQ(full.keys[4], -2);
  // Parsing stops at the first field that is not there.
  const Links cut = parse_link_line("#9 t 4 top x");
  EXPECT_EQ(cut.title, 9);
  // After top the parser wants a number and finds x, so left keeps its default of -1.
  EXPECT_EQ(cut.top, 4);
  EXPECT_EQ(cut.left, -1);
  // A number too large for an int becomes the largest one, 2^31 - 1, instead of wrapping.
  EXPECT_EQ(parse_link_line("#99999999999 t").title, 2147483647);
}

}  // namespace
}  // namespace velm::help
