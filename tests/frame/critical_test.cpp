// The critical-error pop-up, met through DOS calls on a write-protected
// diskette, a printer that cannot print and injected faults, and asked
// directly where a request needs flags or names no drive here gives.
#include "frame/critical.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kit/keys.hpp"
#include "support/program_fixture.hpp"

namespace velm {
namespace {

using platform::CriticalAnswer;
using platform::CriticalError;
using platform::kErrFailOnInt24;
namespace fs = std::filesystem;

// Four different values, so that an attribute read from the screen tells which of the colours was
// used.
constexpr uint8_t kNormal = 0x1E, kReverse = 0x70, kHighlight = 0x1F, kBorder = 0x1B;
constexpr uint8_t kWrite = platform::kCritWrite;
constexpr uint8_t kRetry = platform::kCritRetryAllowed;
constexpr uint8_t kFail = platform::kCritFailAllowed;
// With this bit set the message names the device; without it, the drive by its number, 0 being A.
constexpr uint8_t kDevice = platform::kCritNotDisk;
constexpr const char* kAbortText = "\n\nAbort selection has terminated processing\n\r";

struct CriticalPopup : ::testing::Test, testing::ProgramFixture {
  CriticalPopup() {
    kit.w_set_colours(kit::kStylePopup, kNormal, kReverse, kHighlight, kBorder);
    // From here on a failing DOS call of the fixture opens the pop-up, so a test must supply the
    // answering key before it makes the call.
    install_critical_handler(program);
  }

  // A diskette in A: with its write-protect tab set.
  void protect_a() {
    fs::create_directories(temp.path() / "protected");
    dos.drives().set('A', {.kind = platform::DriveKind::removable,
                           .root = temp.path() / "protected",
                           .write_protected = true});
  }
  uint16_t create_on_a() {
    platform::Handle handle = 0;
    const uint16_t error = dos.create("A:\\VOL.DAT", 0, handle);
    if (error == 0 && dos.close(handle) != 0) return 0xFFFF;  // a failed close is no answer of the create
    return error;
  }

  // The pop-up as it was at its key wait.
  std::string shown(int row, int column, int length) const { return keys.row_text(row).substr(column, length); }
  uint8_t attr(int row, int column) const { return keys.shown().at(row, column).attr; }
  // What stands between a row's side borders.
  std::string inside(int row) const {
    // The borders are searched for, not taken at fixed columns, because the width of the box
    // follows its message. A row with no border, or with a single one, gives an empty string.
    const std::string text = keys.row_text(row);
    const auto left = text.find('\xBA'), right = text.rfind('\xBA');
    return left == right ? std::string() : text.substr(left + 1, right - left - 1);
  }
  static std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
  }
};

// The title replaces part of the line, centred with the odd column on the right: 11 characters in
// a length of 44 start at (44 - 11) / 2 = 16, which leaves 17 after them.
std::string border(char left, int length, char right, const std::string& title = {}) {
  std::string line(std::size_t(length), '\xCD');
  line.front() = left;
  line.back() = right;
  line.replace(std::size_t(length - int(title.size())) / 2, title.size(), title);
  return line;
}

// The two borders come on top of the blanks and the text: 3 + 35 + 4 + 2 gives the 44 columns of
// the plain box.
std::string side(int blanks_before, const std::string& text, int blanks_after) {
  return "\xBA" + std::string(std::size_t(blanks_before), ' ') + text + std::string(std::size_t(blanks_after), ' ') +
         "\xBA";
}

TEST_F(CriticalPopup, WriteProtectedDisketteFailsTheWriteOnF) {
  protect_a();
  // A patterned background makes the later comparison tell: on an empty screen, a box that was
  // merely blanked out could pass for one that was properly taken away.
  kit.w_fill(0, 0, 24, 79, 176, 0x17);
  const kit::Screen before = kit.screen();
  keys.type("F");
  EXPECT_EQ(create_on_a(), kErrFailOnInt24);
  EXPECT_FALSE(fs::exists(temp.path() / "protected" / "VOL.DAT"));

  // The message decides the width: 35 + 8 columns and the border, from
  // column 14 on the kit's centre row for four rows.
  EXPECT_EQ(shown(10, 14, 44), border('\xC9', 44, '\xBB', " DOS Error "));
  EXPECT_EQ(shown(11, 14, 44), side(3, "Write protect error writing drive A", 4));
  EXPECT_EQ(shown(12, 14, 44), side(18, "Retry, Fail ?", 11));
  EXPECT_EQ(shown(13, 14, 44), border('\xC8', 44, '\xBC'));
  EXPECT_EQ(attr(10, 14), kBorder);
  EXPECT_EQ(attr(11, 18), kHighlight);
  // The choices start at column 14 + 1 + 18 = 33. R at 33 and F at 40 are the highlighted key
  // letters, the comma at 38 is normal, and the question mark at 45 is in reverse.
  const std::pair<int, uint8_t> choice_colours[] = {{33, kHighlight}, {34, kNormal}, {38, kNormal},
                                                    {40, kHighlight}, {41, kNormal}, {45, kReverse}};
  for (const auto& [column, colour] : choice_colours) EXPECT_EQ(attr(12, column), colour) << column;

  EXPECT_EQ(kit.screen(), before) << "what lay under the box is back";
  EXPECT_TRUE(program.frame.io_error_seen);
  std::vector<std::pair<unsigned, unsigned>> notes;
  for (const auto& note : dos.notes_played()) notes.emplace_back(note.hz, note.ms);
  EXPECT_EQ(notes, (std::vector<std::pair<unsigned, unsigned>>{{1600, 150}, {0, 100}, {1600, 150}, {0, 100}}))
      << "tune 2";
}

TEST_F(CriticalPopup, DuringArchivingTheBoxIsEightColumnsWiderAndRecommendsFail) {
  protect_a();
  // This flag alone makes the difference to the box of the test before: two more rows, the advice
  // and a blank one, and a width of 6 + 38 + 6 + 2 = 52 columns.
  program.frame.archiving_active = true;
  keys.type("F");
  EXPECT_EQ(create_on_a(), kErrFailOnInt24);
  EXPECT_EQ(shown(10, 14, 52), border('\xC9', 52, '\xBB', " DOS Error "));
  EXPECT_EQ(shown(11, 14, 52), side(6, "We recommend that you Fail the request", 6));
  EXPECT_EQ(shown(12, 14, 52), side(50, "", 0));
  EXPECT_EQ(shown(13, 14, 52), side(7, "Write protect error writing drive A", 8));
  EXPECT_EQ(shown(14, 14, 52), side(18, "Retry, Fail ?", 19)) << "the choices keep their column";
  EXPECT_EQ(shown(15, 14, 52), border('\xC8', 52, '\xBC'));
  EXPECT_EQ(attr(11, 21), kNormal);
  EXPECT_EQ(attr(13, 22), kHighlight);
}

TEST_F(CriticalPopup, PrinterThatCannotPrintIsNamedAsADevice) {
  dos.drives().printer.file = (temp.path() / "no such directory" / "printer").string();
  platform::Handle handle = 0;
  // Opening the printer succeeds although its file cannot be made; the error comes up only at the
  // write.
  ASSERT_EQ(dos.open("PRN", platform::Access::write, handle), 0);
  keys.type("F");
  uint32_t done = 0;
  EXPECT_EQ(dos.write(handle, "x", 1, done), kErrFailOnInt24);
  EXPECT_EQ(inside(11), "   Write fault error writing device PRN    ");
  EXPECT_EQ(dos.close(handle), 0);
}

TEST_F(CriticalPopup, MessageLineNamesErrorDirectionAndDriveOrDevice) {
  // Asked directly, because the cases need error values, drives and device names that the
  // fixture's drives do not produce.
  CriticalErrorHandler handler(program);
  struct Case {
    uint16_t value;
    uint8_t ah;
    uint8_t drive;
    const char* device;
    const char* message;
  };
  // A device name counts for at most eight characters, and only the blanks at its end are cut:
  // "CLOCK$  X" loses the X and then its blanks, while "AUX  ABCD" loses the D and keeps the
  // blanks inside.
  const Case cases[] = {
      {0, kWrite, 0, "", "Write protect error writing drive A"},
      {2, 0, 1, "", "Not ready error reading drive B"},
      {4, 0, 3, "", "Data error reading drive D"},
      {8, 0, 2, "", "Sector not found error reading drive C"},
      {13, kWrite, 2, "", "Sharing violation error writing drive C"},
      {14, 0, 3, "", "Lock violation error reading drive D"},
      {0x1F, 0, 0, "", "Invalid disk change error reading drive A"},  // the low four bits
      {10, kWrite | kDevice, 0, "PRN     ", "Write fault error writing device PRN"},
      {9, kWrite | kDevice, 0, "LPT1", "Printer out of paper error writing device LPT1"},
      {12, kDevice, 0, "CLOCK$  X", "General failure error reading device CLOCK$"},
      {11, kDevice, 0, "AUX  ABCD", "Read fault error reading device AUX  ABC"},
  };
  for (const Case& c : cases) {
    keys.type("F");
    // Retry and Fail are allowed in each case, so the F typed above always ends the wait.
    handler({.error_value = c.value, .ah = uint8_t(c.ah | kRetry | kFail), .drive = c.drive, .device = c.device});
    EXPECT_EQ(inside(11), "   " + std::string(c.message) + "    ") << c.message;
  }
}

TEST_F(CriticalPopup, OnlyTheAllowedAnswersAndPAreTaken) {
  CriticalErrorHandler handler(program);
  struct Case {
    uint8_t ah;
    const char* typed;
    CriticalAnswer answer;
    const char* choices;
  };
  // Keys that are not allowed come first in most cases, and the box must wait on through them.
  // Ignore is neither offered nor taken even when its flag is set, and P aborts even when no flag
  // is. The comma belongs to Fail, so it stays when Retry is not offered.
  const Case cases[] = {
      {kRetry | kFail, "r", CriticalAnswer::retry, "Retry, Fail ?"},
      {kRetry | kFail, "\x1b\rxf", CriticalAnswer::fail, "Retry, Fail ?"},
      {kRetry | kFail | platform::kCritIgnoreAllowed, "IF", CriticalAnswer::fail, "Retry, Fail ?"},
      {kFail, "RrF", CriticalAnswer::fail, ", Fail ?"},
      {kRetry, "FfR", CriticalAnswer::retry, "Retry ?"},
      {kRetry | kFail, "p", CriticalAnswer::abort, "Retry, Fail ?"},
      {0, "RF\x1bP", CriticalAnswer::abort, "?"},
  };
  for (const Case& c : cases) {
    // The flag and the console text would otherwise carry over from the case before and hide a
    // call that set or printed nothing.
    program.frame.io_error_seen = false;
    console.clear();
    keys.type(c.typed);
    EXPECT_EQ(handler({.error_value = 0, .ah = c.ah, .drive = 0}), c.answer) << c.typed;
    // Nothing left over means that the last key gave the answer; a refused key taken too early
    // would leave the rest unread.
    EXPECT_EQ(keys.keys_left(), 0u) << c.typed;
    EXPECT_EQ(trimmed(inside(12)), c.choices) << c.typed;
    EXPECT_TRUE(program.frame.io_error_seen) << c.typed;
    EXPECT_EQ(console, c.answer == CriticalAnswer::abort ? kAbortText : "") << c.typed;
  }
}

TEST_F(CriticalPopup, RetryRepeatsTheCall) {
  // The fault strikes once: the first attempt fails, R repeats it and the second succeeds, so the
  // caller sees error 0 and all 4 bytes written. The error flag stays set all the same.
  dos.inject_fault({'C', platform::Op::write, platform::kCritWriteFault, 1});
  keys.type("R");
  platform::Handle handle = 0;
  ASSERT_EQ(dos.create("C:\\MEMO.TXT", 0, handle), 0);
  uint32_t done = 0;
  EXPECT_EQ(dos.write(handle, "memo", 4, done), 0);
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(dos.close(handle), 0);
  EXPECT_EQ(testing::read_file(c_dir() / "MEMO.TXT"), "memo");
  EXPECT_EQ(inside(11), "   Write fault error writing drive C    ");
  EXPECT_TRUE(program.frame.io_error_seen);
}

TEST_F(CriticalPopup, AbortEndsTheProgramAtOnceWithoutTheExitPath) {
  protect_a();
  keys.type("P");
  // The abort does not come back as an error of the create: it ends the program with code 8, and
  // the leaving flag checked below shows that the normal exit path was not taken.
  EXPECT_EQ(exit_code_of([&] { create_on_a(); }), 8);
  EXPECT_EQ(console, kAbortText);
  EXPECT_FALSE(program.frame.leaving);
}

TEST_F(CriticalPopup, HelpAndDosCommandRestWhileTheBoxIsOpenAndComeBackAsTheyWere) {
  protect_a();
  int help = 0, command = 0, dump = 0;
  kit.w_hot_key(kit::kKeyF1, [&] { ++help; });
  kit.w_hot_key(kit::kKeyF3, [&] { ++command; });
  kit.w_hot_key(kit::kKeyAltF2, [&] { ++dump; });
  // All three hot keys are typed while the box waits; F answers it only after them, so each had
  // its chance to run.
  keys.type({kit::kKeyF1, kit::kKeyF3, kit::kKeyAltF2, 'F'});
  EXPECT_EQ(create_on_a(), kErrFailOnInt24);
  EXPECT_EQ(help + command, 0);
  EXPECT_EQ(dump, 1) << "the record dump stays in reach";

  // The same keys once the box is closed: each routine runs once inside the key wait, and x is the
  // first key handed to the caller.
  keys.type({kit::kKeyF1, kit::kKeyF3, 'x'});
  EXPECT_EQ(kit.w_get_key(), 'x');
  EXPECT_EQ(help, 1);
  EXPECT_EQ(command, 1);

  // With the routine of F1 removed, the box has nothing to put back for it, and must not leave a
  // hot key behind in its place.
  kit.w_hot_key(kit::kKeyF1, nullptr);
  keys.type("F");
  EXPECT_EQ(create_on_a(), kErrFailOnInt24);
  EXPECT_FALSE(kit.has_hot_key(kit::kKeyF1)) << "a key that had no routine gets none";
  EXPECT_TRUE(kit.has_hot_key(kit::kKeyF3));
}

TEST_F(CriticalPopup, KeysTypedAheadAreDroppedAndTheCursorIsKept) {
  protect_a();
  kit.w_set_cursor(5, 7);
  kit.w_cursor_show();
  // Unlike a typed key, which is handed over at a key wait, this one is already waiting when the
  // error comes. If it were kept, it would abort the program.
  keys.press({'P'});
  keys.type("F");
  EXPECT_EQ(create_on_a(), kErrFailOnInt24) << "the P pressed before the error is not an answer";
  EXPECT_FALSE(keys.shown_cursor().visible);
  EXPECT_EQ(kit.cursor(), (kit::Cursor{5, 7, true}));
}

TEST_F(CriticalPopup, AnErrorWhileTheBoxIsOpenFailsWithoutASecondBox) {
  protect_a();
  uint16_t inner = 0;
  bool inner_seen = false;
  // The routine runs inside the key wait of the open box, so its create enters the handler a
  // second time. The flag is cleared first to show that the inner error sets it again by itself.
  kit.w_hot_key(kit::kKeyF5, [&] {
    program.frame.io_error_seen = false;
    inner = create_on_a();
    inner_seen = program.frame.io_error_seen;
  });
  // A second box would wait for the F meant for the first.
  keys.type({kit::kKeyF5, 'F'});
  EXPECT_EQ(create_on_a(), kErrFailOnInt24);
  EXPECT_EQ(inner, kErrFailOnInt24);
  EXPECT_TRUE(inner_seen);
  // The F was used up by the outer box, so the inner error was failed without asking for a key.
  EXPECT_EQ(keys.keys_left(), 0u);
}

}  // namespace
}  // namespace velm
