// Descriptions and the expiration date: the prompts before and during a
// selection, and DESCRIPT.ION read, added to and rewritten.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>

#include "../../fuzz/archive/descriptions_fuzz_body.hpp"
#include "archive/archive_fixture.hpp"
#include "archive/descriptions.hpp"
#include "frame/utilities.hpp"
#include "support/stopped_run.hpp"

namespace velm::archive {
namespace {

// Writes and reads DESCRIPT.ION as raw bytes on the host side, while the functions under test
// reach the same file as C:\DATA through the DOS layer, so line ends and case are compared
// exactly.
struct Descriptions : ArchiveFixture {
  fs::path file = c_dir() / "DATA" / "DESCRIPT.ION";
  void write_file(const std::string& bytes) { testing::write_file(file, bytes); }
  std::string read_back() const { return testing::read_file(file); }
  // The text starts as "unchanged", so a lookup that returned 0 without filling it in would show
  // up; a non-zero result becomes "(none)".
  std::string description(const std::string& name) {
    std::string text = "unchanged";
    return get_description(program, "C:\\DATA", name, text) == 0 ? text : "(none)";
  }
};

TEST_F(Descriptions, ReadsWholeLinesWhateverTheirLengthOrEnds) {
  // MEMO.TXT turns up again 311 characters into this line, where it has to count as part of
  // OTHER.TXT's text and not as the start of an entry.
  const std::string long_line = "OTHER.TXT " + std::string(300, 'a') + " MEMO.TXT not a line of its own";
  write_file("memo.txt Notes on the move\r\n" + long_line + "\nNOSPACE\nLONG.TXT " + std::string(80, 'd') +
             "\nLAST.TXT no line end");
  EXPECT_EQ(description("MEMO.TXT"), "Notes on the move");  // case folded, CR dropped
  // Of the 80 characters in the file, the first 55 are returned.
  EXPECT_EQ(description("LONG.TXT"), std::string(55, 'd'));
  EXPECT_EQ(description("LAST.TXT"), "no line end");
  // A line with no space after the name holds no description, and a missing file is answered the
  // same way as a missing name.
  EXPECT_EQ(description("NOSPACE"), "(none)");
  EXPECT_EQ(description("GONE.TXT"), "(none)");
  fs::remove(file);
  EXPECT_EQ(description("MEMO.TXT"), "(none)");
}

TEST_F(Descriptions, RemovingRewritesExactlyTheOtherLinesAndKeepsAttributes) {
  // The name is there twice, in both cases; one call has to take out both lines and leave the
  // 250-character line between them whole.
  const std::string before =
      "A.TXT first\r\nmemo.txt gone\r\nB.TXT " + std::string(250, 'b') + "\r\nMEMO.TXT twice\r\n";
  write_file(before);
  ASSERT_EQ(dos.set_attributes("C:\\DATA\\DESCRIPT.ION", platform::kAttrHidden), 0);
  // A work file left by an earlier rewrite must neither block this one nor get its text into the
  // result.
  testing::write_file(c_dir() / "DATA" / "DESCRIPT.A$A", "stale leftover");
  EXPECT_EQ(remove_description(program, "C:\\DATA", "MEMO.TXT"), 0);
  EXPECT_EQ(read_back(), "A.TXT first\r\nB.TXT " + std::string(250, 'b') + "\r\n");
  uint8_t attributes = 0;
  ASSERT_EQ(dos.get_attributes("C:\\DATA\\DESCRIPT.ION", attributes), 0);
  EXPECT_TRUE(attributes & platform::kAttrHidden);
  EXPECT_FALSE(fs::exists(c_dir() / "DATA" / "DESCRIPT.A$A"));

  // No line for the name: the file is not touched and no work file stays.
  const auto stamp = fs::last_write_time(file);
  EXPECT_EQ(remove_description(program, "C:\\DATA", "NONE.TXT"), -1);
  EXPECT_EQ(fs::last_write_time(file), stamp);
  EXPECT_FALSE(fs::exists(c_dir() / "DATA" / "DESCRIPT.A$A"));
}

TEST_F(Descriptions, ADriveFullMidCopyLeavesTheFileAsItWas) {
  const std::string before = "MEMO.TXT gone\n" + std::string(20000, 'x') + "\n";
  write_file(before);
  // Drive numbers count from A as 0, so 2 is C. The spec is a copy and takes effect only through
  // the set call below.
  auto spec = *dos.drives().find(2);
  // Capacity less free space is what is in use, so 8192 bytes stay free, while the text to be kept
  // is 20001 bytes long: the copy starts and then runs out of room.
  spec.capacity = spec.capacity - drive_free_bytes(dos, 'C') + 8192;  // room for less than the copy
  dos.drives().set('C', spec);
  EXPECT_EQ(remove_description(program, "C:\\DATA", "MEMO.TXT"), -1);
  EXPECT_EQ(read_back(), before);
  EXPECT_FALSE(fs::exists(c_dir() / "DATA" / "DESCRIPT.A$A"));
}

TEST_F(Descriptions, DeletingAnArchivedFileTakesItsLineOut) {
  program.options.delete_ = '1';
  program.options.descript4 = 'Y';
  answer_prompts();
  write_file("memo.txt Notes\r\nKEEP.TXT stays\r\n");
  ASSERT_EQ(dos.set_attributes("C:\\DATA\\DESCRIPT.ION", platform::kAttrHidden), 0);
  select("C:\\DATA\\MEMO.TXT", "memo");
  // There is nothing to take out for this file, and the run must still end with 0.
  select("C:\\DATA\\OTHER.TXT", "no line of its own");
  EXPECT_EQ(run(), 0);
  EXPECT_FALSE(exists("C:\\DATA\\MEMO.TXT"));
  EXPECT_EQ(read_back(), "KEEP.TXT stays\r\n");
  uint8_t attributes = 0;
  ASSERT_EQ(dos.get_attributes("C:\\DATA\\DESCRIPT.ION", attributes), 0);
  EXPECT_TRUE(attributes & platform::kAttrHidden);
  EXPECT_FALSE(fs::exists(c_dir() / "DATA" / "DESCRIPT.A$A"));
}

TEST_F(Descriptions, AddingEndsTheLastLineFirstAndFollowsTheFilesLineEnds) {
  write_file("A.TXT first\nB.TXT no end");
  // The last line has no end, so one is written before the new entry; otherwise the two would run
  // together as "no endMEMO.TXT new one". The new line ends in a bare LF like the others.
  EXPECT_EQ(add_description(program, "C:\\DATA", "MEMO.TXT", "new one"), 0);
  EXPECT_EQ(read_back(), "A.TXT first\nB.TXT no end\nMEMO.TXT new one\n");
  // A name already listed, compared without regard to case, is refused with -1 and the file stays
  // as it is.
  EXPECT_EQ(add_description(program, "C:\\DATA", "memo.txt", "again"), -1);
  EXPECT_EQ(read_back(), "A.TXT first\nB.TXT no end\nMEMO.TXT new one\n");

  fs::remove(file);
  // With no file to follow, one is created with CR LF line ends, and the 70 characters are cut to
  // 55.
  EXPECT_EQ(add_description(program, "C:\\DATA", "NEW.TXT", std::string(70, 'n')), 0);
  EXPECT_EQ(read_back(), "NEW.TXT " + std::string(55, 'n') + "\r\n");
}

// Adding and removing, each stopped dead at every operation on the drive
// and each with every operation failing in turn: DESCRIPT.ION is the old
// file or the new one, never a part of either.
TEST_F(Descriptions, ARewriteStoppedOrFailingAnywhereLeavesTheOldFileOrTheNew) {
  const std::string before = "A.TXT first\r\nMEMO.TXT gone\r\n";
  const struct {
    const char* what;
    std::function<int()> change;
    std::string after;
  } cases[] = {
      {"add", [&] { return add_description(program, "C:\\DATA", "NEW.TXT", "added"); },
       before + "NEW.TXT added\r\n"},
      {"remove", [&] { return remove_description(program, "C:\\DATA", "MEMO.TXT"); }, "A.TXT first\r\n"},
  };
  constexpr int kDriveC = 2;
  for (const auto& c : cases) {
    write_file(before);
    int operations = 0;
    // An undisturbed pass counts the operations on C:, which sets how many points the two loops
    // below try.
    dos.set_operation_observer([&](int drive, platform::Op) { operations += drive == kDriveC; });
    ASSERT_EQ(c.change(), 0) << c.what;
    dos.set_operation_observer({});
    ASSERT_EQ(read_back(), c.after) << c.what;
    for (int k = 0; k <= operations; ++k) {
      // Each round starts from the old file again, since the round before may have left the new
      // one.
      write_file(before);
      ASSERT_TRUE(testing::run_stopped_at(dos, kDriveC, k, [&] { (void)c.change(); })) << "operation " << k;
      const std::string now = read_back();
      EXPECT_TRUE(now == before || now == c.after) << c.what << " ended at operation " << k << ": " << now;
    }
    for (int k = 0; k < operations; ++k) {
      write_file(before);
      // One fault a round, with k stepping through the counted operations. It is cleared after the
      // change so that it cannot carry over into the next round.
      dos.inject_fault({'C', platform::Op::any, platform::kCritGeneralFailure, 1, k});
      const int result = c.change();
      dos.clear_faults();
      const std::string now = read_back();
      EXPECT_TRUE(now == before || now == c.after) << c.what << " failing at operation " << k << ": " << now;
      // A result of 0 promises more than an intact file: the new contents must be in place. After
      // an error either version is accepted.
      if (result == 0) {
        EXPECT_EQ(now, c.after) << c.what << " failing at operation " << k;
      }
    }
  }
}

TEST_F(Descriptions, EscAtTheQuestionCancelsAndAtAPromptStopsTheAsking) {
  program.options.descript = 'A';
  keys.when("Do you want to enter descriptions", {kEsc});
  EXPECT_EQ(ask_run_details(program), -1);
  EXPECT_FALSE(program.archive.descriptions_wanted);

  keys.when("Do you want to enter descriptions", {kEnter});
  EXPECT_EQ(ask_run_details(program), 0);
  EXPECT_TRUE(program.archive.descriptions_wanted);

  std::string text;
  // Enter alone gives an empty description and the asking goes on; Esc, even after typed text,
  // returns 0 and clears descriptions_wanted.
  keys.when("Enter a description for C:\\DATA\\A.TXT", {kEnter});
  EXPECT_EQ(ask_description(program, "C:\\DATA\\A.TXT", text), 1);
  EXPECT_EQ(text, "");
  EXPECT_TRUE(program.archive.descriptions_wanted);
  keys.when("Enter a description for C:\\DATA\\B.TXT", {'x', kEsc});
  EXPECT_EQ(ask_description(program, "C:\\DATA\\B.TXT", text), 0);
  EXPECT_FALSE(program.archive.descriptions_wanted);
}

TEST_F(Descriptions, TheFilesDescriptionIsOfferedFirst) {
  write_file("memo.txt From the file\r\n");
  program.options.descript4 = 'Y';
  program.archive.descriptions_file = true;
  std::string text;
  // Enter alone accepts the text on offer, here the one found under memo.txt.
  keys.when("Enter a description for C:\\DATA\\MEMO.TXT", {kEnter});
  EXPECT_EQ(ask_description(program, "C:\\DATA\\MEMO.TXT", text), 1);
  EXPECT_EQ(text, "From the file");
}

TEST_F(Descriptions, ExpirationDateAskedAgainUntilItReads) {
  // An arbitrary value that shows whether an empty entry overwrites the date.
  program.run.expiration_date = 0x1234;
  keys.when("Enter archive expiration date:", {kEnter});
  EXPECT_EQ(ask_expiration_date(program), kEnter);
  EXPECT_EQ(program.run.expiration_date, 0x1234);  // empty: left as it was

  // One call goes through all three steps: month 13 and day 45 are refused, the message is
  // acknowledged, and the second entry is read, its year 27 taken as 2027.
  keys.when("Enter archive expiration date:", "13/45/26\r");
  keys.when("Date 13/45/26 invalid", {kEnter});
  keys.when("Enter archive expiration date:", "12/31/27\r");
  EXPECT_EQ(ask_expiration_date(program), 0);
  EXPECT_EQ(program.run.expiration_date, make_dos_date(2027, 12, 31));
}

TEST(DescriptionsFuzz, SeededInputsKeepEveryOtherLine) {
  // The fixed seed gives the same 3000 inputs on every run, so a failing one can be reproduced.
  std::mt19937 rng(11);
  const std::string alphabet = "Mm o.TXT \r\n\n ab";
  for (int round = 0; round < 3000; ++round) {
    // The input is a name, a NUL and up to 59 random characters. The alphabet can spell "mo", with
    // the m in either case, so even rounds can hold matching lines; it has no E, so in odd rounds
    // MEMO.TXT never occurs in the text.
    std::string input = round % 2 ? "MEMO.TXT" : "mo";
    input += '\0';
    for (int i = int(rng() % 60); i > 0; --i) input += alphabet[rng() % alphabet.size()];
    EXPECT_TRUE(fuzzing::check_descriptions({reinterpret_cast<const uint8_t*>(input.data()), input.size()}))
        << ::testing::PrintToString(input);
  }
}

}  // namespace
}  // namespace velm::archive
