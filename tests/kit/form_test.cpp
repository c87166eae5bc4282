// Forms and one-line inputs.
#include "kit_fixture.hpp"

namespace velm::kit {
namespace {

// Five fields, which the tests address by index. Index 0 has length 0 and acts as a heading, so
// typing starts at index 1, the drive.
class FormTest : public KitTest {
 protected:
  FormTest() {
    fields.push_back({1, 3, FieldKind::text, 0, "Select files"});
    fields.push_back({3, 24, FieldKind::upper, 1, "Drive to archive", "C"});
    fields.push_back({5, 24, FieldKind::text, 12, "Pattern to archive", "*.*"});
    fields.push_back({7, 24, FieldKind::yes_no, 1, "Process entire tree?", "N"});
    FormField level{9, 24, FieldKind::choice, 8, "Compression"};
    level.choices = {"None", "Minimum", "Standard", "Maximum"};
    level.choice = 2;
    fields.push_back(level);
  }
  int run(const FieldCheck& check = {}) {
    return kit.w_form(4, kCentre, fields, exits, check, "Press F10 to begin");
  }
  std::vector<FormField> fields;
  std::vector<int> exits = {kKeyEsc, kKeyF10};
};

// Enter and Tab both move on to the next field. The drive field turns d into D and the yes/no
// field y into Y, while Space takes the choice from index 2 to 3.
TEST_F(FormTest, TypedValuesAreKeptAndF10Accepts) {
  keys.type("d\r");          // the first character typed replaces the value
  keys.type({kKeyEnd});      // moving first keeps the value
  keys.type("x\t");
  keys.type("y\r");
  keys.type(" ");            // a choice steps on with Space
  keys.type({kKeyF10});
  EXPECT_EQ(run(), kKeyF10);
  EXPECT_EQ(fields[1].text, "D");
  EXPECT_EQ(fields[2].text, "*.*x");
  EXPECT_EQ(fields[3].text, "Y");
  EXPECT_EQ(fields[4].choice, 3);
}

// Esc is listed in exits, yet the form answers 0 for it and not the key's code.
TEST_F(FormTest, EscAbandonsWithZero) {
  keys.type({kKeyEsc});
  EXPECT_EQ(run(), 0);
}

// The check runs for each key that would leave a field: Enter, Up and F10 alike. It reads fields
// directly, so the form must have stored the typed text before asking. After the refusal of Q, the
// a replaces the value instead of making QA.
TEST_F(FormTest, CheckAnsweringTwoKeepsTheCursorInTheField) {
  std::vector<std::pair<int, int>> checked;
  const auto check = [&](int field, int key) {
    checked.push_back({field, key});
    return field == 1 && fields[1].text != "A" && fields[1].text != "C" ? 2 : 0;
  };
  keys.type("q\r");  // refused: the next typing goes to the same field
  keys.type("a\r");
  keys.type({kKeyUp});  // from the pattern back to the drive
  keys.type({kKeyF10});
  EXPECT_EQ(run(check), kKeyF10);
  EXPECT_EQ(fields[1].text, "A");
  const std::vector<std::pair<int, int>> expected = {{1, kKeyEnter}, {1, kKeyEnter}, {2, kKeyUp}, {1, kKeyF10}};
  EXPECT_EQ(checked, expected);
}

TEST_F(FormTest, ChoiceIsPickedFromAListAndYesNoRefusesOtherLetters) {
  keys.type({kKeyDown, kKeyDown, 'x'});  // refused with a beep
  keys.type({kKeyDown, kKeyEnter});
  // The list opens on the current choice, index 2, so two Ups reach index 0. Its Enter only closes
  // the list; F10 then accepts the form.
  keys.when("Maximum", {kKeyUp, kKeyUp, kKeyEnter, kKeyF10});  // the list under the field
  EXPECT_EQ(run(), kKeyF10);
  EXPECT_EQ(fields[3].text, "N");
  EXPECT_EQ(fields[4].choice, 0);
  EXPECT_EQ(tones.size(), 1u);
}

// The first Tab jumps from index 1 to 4, and the second wraps past the heading at 0 back to 1. A
// hidden field is not drawn either.
TEST_F(FormTest, SkippedAndHiddenFieldsAreNotEntered) {
  fields[2].skip = true;
  fields[3].hidden = true;
  keys.type({kKeyTab, kKeyTab, 'b', kKeyF10});  // drive -> choice -> drive
  EXPECT_EQ(run(), kKeyF10);
  EXPECT_EQ(fields[1].text, "B");
  EXPECT_FALSE(keys.shows("Process entire tree?"));
}

// Field positions count from the box corner at row 4, column 21, where (80 - 38) / 2 = 21. The
// drive field at 3, 24 therefore has its value at row 7, column 45, and its label ends one blank
// before that.
TEST_F(FormTest, LayoutLabelsValuesAndPrompt) {
  kit.w_set_colours(kStyleForm, 0x71, 0x0B, 0x7E, 0x79);
  keys.when("Press F10 to begin", {kKeyEsc});
  run();
  // 38 columns wide, centred: columns 21 to 58, rows 4 to 15.
  EXPECT_EQ(shown(4)[21], '\xC9');
  EXPECT_EQ(shown(5).substr(24, 12), "Select files");
  EXPECT_EQ(shown(7).substr(28, 18), "Drive to archive C");
  EXPECT_EQ(shown(13).substr(33, 20), "Compression Standard");
  EXPECT_EQ(keys.shown().at(7, 45).attr, 0x7E);  // the field being edited
  EXPECT_EQ(keys.shown().at(9, 45).attr, 0x0B);  // the others
  EXPECT_EQ(shown(15).substr(31, 18), "Press F10 to begin");
}

TEST_F(FormTest, HotKeyRunsInsideTheFieldWaitAndLeavesTheScreen) {
  int runs = 0;
  kit.w_hot_key(kKeyF1, [&] {
    ++runs;
    kit.w_message(kCentre, kCentre, {"Help for this screen"});
  });
  // F1 opens the message from within the form's key wait. Esc closes it, and the z that follows
  // reaches the drive field, where it replaces the C as a first character does.
  keys.type({kKeyF1});
  keys.when("Help for this screen", {kKeyEsc, 'z'});
  keys.when("Drive to archive Z", {kKeyF10});
  EXPECT_EQ(run(), kKeyF10);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(fields[1].text, "Z");
  EXPECT_FALSE(keys.shows("Help for this screen"));
}

TEST_F(FormTest, InputLineEndsWithEnterOrEscAndEscKeepsTheOldText) {
  std::string buffer = "dir";
  keys.type("ls -l\r");
  EXPECT_EQ(kit.w_input_line(16, 1, "Enter DOS command to execute:", buffer, 73), kKeyEnter);
  EXPECT_EQ(buffer, "ls -l");
  // These edits would leave "ls -", but only Enter writes the result back to buffer.
  keys.type({kKeyEnd, kKeyBackspace, kKeyBackspace, kKeyEsc});
  EXPECT_EQ(kit.w_input_line(16, 1, "Enter DOS command to execute:", buffer, 73), kKeyEsc);
  EXPECT_EQ(buffer, "ls -l");
  // Home comes first so that typing edits the old text: Del and L give "Ls -l", and x fills the
  // limit of 6. Up, F3 and the refused y make the three tones.
  keys.type({kKeyHome, kKeyDel, 'L', kKeyUp, kKeyF3, kKeyEnd, 'x', 'y', '\r'});  // Up and F3 only beep
  EXPECT_EQ(kit.w_input_line(kCentre, kCentre, "Enter archive expiration date:", buffer, 6), kKeyEnter);
  EXPECT_EQ(buffer, "Ls -lx");  // the length limit refuses the y
  EXPECT_EQ(tones.size(), 3u);
}

// The character prompt returns the letter as typed. The yes/no prompt passes over q and answers in
// upper case.
TEST_F(FormTest, CharPromptAndYesNo) {
  keys.type("d");
  EXPECT_EQ(kit.w_char_prompt(12, 5, "Enter new drive letter"), 'd');
  keys.type("qn");
  EXPECT_EQ(kit.w_yes_no(kCentre, kCentre, "Overwrite?"), 'N');
  keys.type({kKeyEsc});
  EXPECT_EQ(kit.w_yes_no(kCentre, kCentre, "Overwrite?"), kKeyEsc);
}

}  // namespace
}  // namespace velm::kit
