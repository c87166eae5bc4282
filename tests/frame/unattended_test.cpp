// Runs no one watches: fixed answers, logged and told on standard error,
// and every box's text on standard error as one line.
#include "frame/unattended.hpp"

#include <gtest/gtest.h>

#include <string>

#include "frame/critical.hpp"
#include "frame/log.hpp"
#include "kit/detached.hpp"
#include "kit/keys.hpp"
#include "support/program_fixture.hpp"

namespace velm {
namespace {

using testing::read_file;

// Collects in errors what would go to standard error and opens the log by hand, as no program run
// does it here. A test calls attend_to_no_one to switch to fixed answers; without it, questions
// wait for keys as usual.
struct NoOneThere : ::testing::Test, testing::ProgramFixture {
  std::string errors;

  NoOneThere() {
    // The fixture's V: is its data directory, where log() reads the file back.
    program.frame.program_directory = "V:";
    program.frame.error_console = [this](std::string_view text) { errors += text; };
    (void)log_write(program, kLogOpen, "%s", "");
  }
  // The log as written so far; it is closed for that.
  std::string log() {
    (void)log_write(program, kLogClose, "%s", "");
    return read_file(data_dir() / "VELMORIX.LOG");
  }
};

TEST(OneLine, DropsBlankLinesAndJoinsTrimmedOnes) {
  // Blanks are trimmed only at the ends of a line; the two spaces inside the first text stay.
  EXPECT_EQ(one_line({" ", "  Archiving complete.  Remove the diskette  ", "", "   Press <Enter>"}),
            "Archiving complete.  Remove the diskette Press <Enter>");
  EXPECT_EQ(one_line({}), "");
}

TEST_F(NoOneThere, AChoiceTakesItsFixedAnswerWithoutAKeyAndSaysSo) {
  attend_to_no_one(program);
  // The 3 is the fixed answer, None; the 1 at the end is not what is returned. No key is scripted,
  // so a wait for one would show.
  const int answer = ask_choice(program, 3, kit::kCentre, kit::kCentre, {"Action to perfrom on archived files:"},
                                {"Delete", "Auto-Restore", "None"}, 1);
  EXPECT_EQ(answer, 3);
  EXPECT_EQ(keys.keys_left(), 0u);
  EXPECT_NE(log().find("  UNATTENDED:Action to perfrom on archived files:, None\n"), std::string::npos);
  EXPECT_EQ(errors, "velm: Action to perfrom on archived files:, None\n");
}

TEST_F(NoOneThere, WithSomeoneThereTheChoiceIsAskedAndNothingIsLogged) {
  keys.when("Ok to remove empty directory?", "Y");
  // The fixed answer would be 2, No; the 1 returned comes from the Y typed.
  EXPECT_EQ(ask_choice(program, 2, kit::kCentre, kit::kCentre, {"C:\\OLD", "Ok to remove empty directory?"},
                       {"Yes", "No"}, 1),
            1);
  EXPECT_EQ(errors, "");
  // Not even a header, since that comes only with a first entry.
  EXPECT_EQ(log(), "");
}

TEST_F(NoOneThere, KitQuestionsAreLoggedWithTheirEscAndMessagesGoToStandardErrorAsOneLine) {
  attend_to_no_one(program);
  // One Esc for the question and one for the message, because boxes raised by the kit itself have
  // no fixed answer and still read a key.
  keys.type({kit::kKeyEsc, kit::kKeyEsc});
  EXPECT_EQ(kit.w_choice(kit::kCentre, kit::kCentre, {" Do you want to quit?", "really"}, {"Yes", "No"}, 1), 0);
  kit.w_message(kit::kCentre, kit::kCentre, {" ", "  No files found to process  ", " "});
  // The question is reported by its first line and the key, without its second line.
  EXPECT_EQ(errors, "velm: Do you want to quit?, Esc\nvelm: No files found to process\n");
  EXPECT_NE(log().find("UNATTENDED:Do you want to quit?, Esc"), std::string::npos);
}

TEST_F(NoOneThere, CriticalErrorsAreFailedOrAbortedWhenFailIsNotAllowed) {
  attend_to_no_one(program);
  CriticalErrorHandler handler(program);
  platform::CriticalError error;
  error.drive = 0;
  error.error_value = platform::kCritNotReady;
  error.ah = platform::kCritFailAllowed | platform::kCritRetryAllowed;
  EXPECT_EQ(handler(error), platform::CriticalAnswer::fail);
  EXPECT_NE(errors.find("velm: Not ready error reading drive A, Fail"), std::string::npos) << errors;
  // Retry stays allowed but is not chosen, as no one could mend the drive between attempts.
  error.ah = platform::kCritRetryAllowed;
  EXPECT_EQ(handler(error), platform::CriticalAnswer::abort);
}

TEST(DetachedScreen, AnswersEveryKeyWaitWithEscAndGivesUpOnEndlessAsking) {
  kit::DetachedBackend detached;
  kit::Kit kit(detached);
  EXPECT_EQ(kit.w_yes_no(kit::kCentre, kit::kCentre, "Sure?"), kit::kKeyEsc);
  int code = -1;
  try {
    // Only an exception ends this loop: after enough waits the backend throws ProgramEnd, so an
    // unwatched run cannot ask forever.
    for (;;) (void)kit.w_get_key();
  } catch (const ProgramEnd& end) {
    code = end.exit_code;
  }
  EXPECT_EQ(code, 8);
}

}  // namespace
}  // namespace velm
