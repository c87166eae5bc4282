// Choices, messages, status pop-ups, pick lists and the text viewer.
#include "kit_fixture.hpp"

namespace velm::kit {
namespace {

using MessagesTest = KitTest;

// Results count from 1, with 0 for Esc. Left and Right wrap around at the ends, End goes to the
// last choice, and a hot letter in either case answers at once without Enter.
TEST_F(MessagesTest, ChoiceKeys) {
  const Lines choices = {"Quit", "Continue", "Format Immediately"};
  const struct {
    std::initializer_list<int> keys;
    int default_choice;
    int result;
  } cases[] = {
      {{kKeyEnter}, 1, 1},           {{kKeyEnter}, 2, 2},          {{kKeyRight, kKeyEnter}, 3, 1},
      {{kKeyLeft, kKeyEnter}, 1, 3}, {{'f'}, 1, 3},                {{'C'}, 1, 2},
      {{kKeyEsc}, 2, 0},             {{'z', kKeyEnd, kKeyEnter}, 1, 3},
  };
  for (const auto& c : cases) {
    keys.type(c.keys);
    EXPECT_EQ(kit.w_choice(kCentre, kCentre, {"Select desired action:"}, choices, c.default_choice), c.result);
  }
}

TEST_F(MessagesTest, ChoiceShowsItsLinesTitleAndPreselectedChoice) {
  kit.w_set_colours(kStylePopup, 0x4E, 0x70, 0x4F, 0x4F);
  keys.when("[  Waiting for disk #3  ]", {kKeyEsc});
  const Lines text = {"Select desired action:", "(You may safely quit at this point)"};
  kit.w_choice(kCentre, kCentre, text, {"Quit", "Continue"}, 2, "[  Waiting for disk #3  ]");
  int line = -1;
  // The box is centred by the kit, so the test searches for its first text line and measures the
  // rest from there. Two text lines and a blank row put the choices at line + 3.
  for (int r = 0; r < kRows; ++r)
    if (shown(r).find("Select desired action:") != std::string::npos) line = r;
  // Stop here if the text was not found, because the rows below are worked out from line.
  ASSERT_GT(line, 0);
  EXPECT_NE(shown(line + 1).find("(You may safely quit at this point)"), std::string::npos);
  const auto at = shown(line + 3).find(" Continue ");
  ASSERT_NE(at, std::string::npos);
  // The search text starts with a blank, so at + 1 is the C. It has the bar colour 0x70 although
  // it is a hot letter too; the Q outside the bar keeps 0x4F.
  EXPECT_EQ(keys.shown().at(line + 3, int(at) + 1).attr, 0x70);
  EXPECT_EQ(keys.shown().at(line + 3, int(shown(line + 3).find("Quit"))).attr, 0x4F);  // hot letter Q
}

// Yes is preselected, so a bare Enter answers 2; No answers 1 and Esc 0.
TEST_F(MessagesTest, ListMessageAnswersTwoForYes) {
  keys.type({kKeyEnter});
  EXPECT_EQ(kit.w_list_message("Delete", {"Are you sure?"}), 2);
  keys.type("n");
  EXPECT_EQ(kit.w_list_message("Delete", {"Are you sure?"}), 1);
  keys.type({kKeyEsc});
  EXPECT_EQ(kit.w_list_message("Delete", {"Are you sure?"}), 0);
}

TEST_F(MessagesTest, MessagesWaitForAKeyAndReturnIt) {
  const Screen before = kit.screen();
  keys.when("Date 13/45/92 invalid", "x");
  EXPECT_EQ(kit.w_message_f("Date %s invalid", "13/45/92"), 'x');
  EXPECT_EQ(kit.screen(), before);
  keys.when("Index successfully packed", {kKeyEnter});
  EXPECT_EQ(kit.w_title_message(3, 3, "Done", {"Index successfully packed"}), kKeyEnter);
  // The message is already closed when the call returns, so its look is checked through shown(),
  // the picture from the last key wait.
  EXPECT_NE(shown(3).find("Done"), std::string::npos);
  EXPECT_EQ(shown(4).substr(3, 29), "\xBA Index successfully packed \xBA");
}

// A status box waits for no key, so this test reads the live screen with row(). The box starts at
// column 10, and its border and a blank put the text at column 12.
TEST_F(MessagesTest, StatusStaysOpenUntilClosedAndWorkingIndicatorComesAndGoes) {
  const Screen before = kit.screen();
  const int status = kit.w_status(kCentre, 10, {"Now gathering file information."});
  EXPECT_TRUE(on_screen("Now gathering file information."));
  EXPECT_EQ(row(12).find("Now gathering"), 12u);
  const int other = kit.w_open_box(0, 0, 3, 10, {}, kStylePopup);
  // Boxes may be closed in any order by their handles: the status goes while a later box is still
  // open, and the final comparison shows that neither left anything behind.
  kit.w_status_close(status);  // not the last box opened
  kit.w_select(0);
  kit.w_status_close(other);
  EXPECT_EQ(kit.screen(), before);

  const int working = kit.w_working_on(24, 32, "Working...", 0x9B);
  EXPECT_EQ(row(24).substr(32, 10), "Working...");
  EXPECT_EQ(kit.screen().at(24, 32).attr, 0x9B);
  kit.w_working_off(working);
  EXPECT_EQ(kit.screen(), before);
}

// Items count from 0, while exit keys answer minus their place counted from 1, so F4, the third,
// gives -3. Rows 5 to 19 less two borders show 13 items, which is why PgDn moves from 0 to 13. Up
// on the first item stays there, unlike in a menu.
TEST_F(MessagesTest, PickListEnterGivesTheItemAndExitKeysGiveMinusTheirPlace) {
  PickList list;
  for (int i = 0; i < 30; ++i) list.items.push_back("group " + std::to_string(i));
  list.title = "Select a group";
  list.rect = {5, 6, 19, 74};
  list.exit_keys = {kKeyEsc, kKeyF10, kKeyF4};
  const struct {
    std::initializer_list<int> keys;
    int start;
    int result;
  } cases[] = {
      {{kKeyEnter}, 0, 0},          {{kKeyDown, kKeyDown, kKeyEnter}, 0, 2}, {{kKeyUp, kKeyEnter}, 0, 0},
      {{kKeyEnd, kKeyEnter}, 0, 29}, {{kKeyPgDn, kKeyEnter}, 0, 13},         {{kKeyHome, kKeyEnter}, 9, 0},
      {{kKeyEnter}, 7, 7},          {{kKeyEsc}, 0, -1},                      {{kKeyF10}, 0, -2},
      {{kKeyF4}, 0, -3},
  };
  for (const auto& c : cases) {
    list.start = c.start;
    keys.type(c.keys);
    EXPECT_EQ(kit.w_pick_list(list), c.result) << "result " << c.result;
  }
}

TEST_F(MessagesTest, PickListShrinksAndTakesExtraKeysFromItsHook) {
  PickList list;
  list.items = {"(new group)", "Letters", "Taxes"};
  list.rect = {5, 6, 19, 74};
  list.exit_keys = {kKeyEsc};
  // The hook sees each key before the list acts on it. handled swallows the key, redraw shows the
  // changed items, and unhandled leaves the key to the list. Here d changes item 1, the first
  // Enter is swallowed on it, and Down with Enter then gives 2. Item 0 cannot be deleted.
  list.key_hook = [&](int key, int& current) {
    if (key == 'd' && current > 0) {
      list.items[std::size_t(current)] = "** Deleted **";
      return PickHook::redraw;
    }
    if (key == kKeyEnter && list.items[std::size_t(current)] == "** Deleted **") return PickHook::handled;
    return PickHook::unhandled;
  };
  keys.type({kKeyDown, 'd'});
  keys.when("** Deleted **", {kKeyEnter, kKeyDown, kKeyEnter});
  EXPECT_EQ(kit.w_pick_list(list), 2);
  EXPECT_EQ(shown(9).substr(6, 3), "\xC8\xCD\xCD");  // three rows and the borders
}

TEST_F(MessagesTest, TextViewerScrollsAndShrinksToShortTexts) {
  Lines text;
  for (int i = 1; i <= 40; ++i) text.push_back("line " + std::to_string(i));
  keys.type({kKeyPgDn, kKeyDown});
  keys.when("line 25", {kKeyEnd});
  keys.when("line 40", {kKeyEsc});
  EXPECT_EQ(kit.w_view_text(text, "MEMO.TXT", 0, 0, 24, 79), kKeyEsc);
  EXPECT_EQ(shown(1).substr(1, 7), "line 18");

  keys.when("short", {kKeyEsc});
  kit.w_view_text({"short", "text"}, "T", 0, 0, 24, 79);
  // Two lines need only rows 1 and 2, so the bottom border moves up to row 3.
  EXPECT_EQ(shown(3)[0], '\xC8');
}

TEST_F(MessagesTest, HotKeysRunFromAnyWaitCanBeRemovedAndDoNotReenterThemselves) {
  int runs = 0;
  // While the routine runs, its own key is not hot, so the second F3 goes to the w_get_key inside
  // it and not to a second run. When it returns, the screen is put back and the outer wait goes on
  // to the a.
  kit.w_hot_key(kKeyF3, [&] {
    ++runs;
    kit.w_put_string(0, 0, 0x70, "drawn by the hot key");
    EXPECT_EQ(kit.w_get_key(), kKeyF3);  // its own key is an ordinary key inside it
  });
  keys.type({kKeyF3, kKeyF3, 'a'});
  EXPECT_EQ(kit.w_get_key(), 'a');
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(on_screen("drawn by the hot key"));
  // Keep a copy of the routine, since registering nullptr removes it.
  const auto routine = kit.hot_key_routine(kKeyF3);
  kit.w_hot_key(kKeyF3, nullptr);
  keys.type({kKeyF3});
  EXPECT_EQ(kit.w_get_key(), kKeyF3);
  kit.w_hot_key(kKeyF3, routine);  // registered again
  keys.type({kKeyF3, kKeyF3, 'b'});
  EXPECT_EQ(kit.w_get_key(), 'b');
  EXPECT_EQ(runs, 2);
}

TEST_F(MessagesTest, AltGoingDownAndUpReachesOnlyTheWaitThatAsksForIt) {
  int runs = 0;
  kit.w_hot_key(kKeyF3, [&] { ++runs; });
  // The plain wait drops the first Alt pair and returns a. The waits that ask for Alt then get the
  // second pair, with F3 running its routine between them.
  keys.type({kKeyAltDown, kKeyAltUp, 'a', kKeyAltDown, kKeyF3, kKeyAltUp});
  EXPECT_EQ(kit.w_get_key(), 'a');
  EXPECT_EQ(kit.w_get_key_or_alt(), kKeyAltDown);
  EXPECT_EQ(kit.w_get_key_or_alt(), kKeyAltUp);  // hot keys still run in between
  EXPECT_EQ(runs, 1);
}

// Suspensions are counted per key: F3 is suspended twice and runs its routine again only after the
// second resume. Suspending F1, which has no routine, must not register one.
TEST_F(MessagesTest, SuspendedHotKeysReadAsPlainKeysUntilEverySuspensionIsResumed) {
  int runs = 0;
  kit.w_hot_key(kKeyF3, [&] { ++runs; });
  kit.w_suspend_hot_key(kKeyF3);
  kit.w_suspend_hot_key(kKeyF1);  // a key with no routine
  kit.w_suspend_hot_key(kKeyF3);
  keys.type({kKeyF3, kKeyF1});
  EXPECT_EQ(kit.w_get_key(), kKeyF3);
  EXPECT_EQ(kit.w_get_key(), kKeyF1);
  kit.w_resume_hot_key(kKeyF3);
  keys.type({kKeyF3});
  EXPECT_EQ(kit.w_get_key(), kKeyF3) << "suspended twice, resumed once";
  kit.w_resume_hot_key(kKeyF3);
  kit.w_resume_hot_key(kKeyF1);
  keys.type({kKeyF3, kKeyF1});
  EXPECT_EQ(kit.w_get_key(), kKeyF1);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(kit.has_hot_key(kKeyF1));
}

TEST_F(MessagesTest, PolledKeysAreSeparateFromScriptedOnes) {
  keys.type("a");
  EXPECT_FALSE(kit.w_key_ready());
  // press fills the queue that w_key_ready looks at, and type fills the script. Flushing drops the
  // pressed Esc and x but leaves the scripted a; the later Esc is then read before that a.
  keys.press({kKeyEsc, 'x'});
  kit.w_flush_keys();
  keys.press({kKeyEsc});
  EXPECT_TRUE(kit.w_key_ready());
  EXPECT_EQ(kit.w_get_key(), kKeyEsc);
  EXPECT_EQ(kit.w_get_key(), 'a');
  EXPECT_THROW(kit.w_get_key(), NoMoreKeys);
}

TEST_F(MessagesTest, ToneGoesToTheHookUnlessSilenced) {
  kit.w_tone(750, 150);
  kit.set_silent(true);
  kit.w_tone(750, 150);
  // Silence covers this call as well, so the list keeps only the first tone.
  kit.w_flush_keys(true);
  const std::vector<std::pair<unsigned, unsigned>> expected = {{750, 150}};
  EXPECT_EQ(tones, expected);
}

}  // namespace
}  // namespace velm::kit
