// What becomes of the originals once a run has completed: the delete list,
// deletion, placeholders, the question, protected and changed files, and
// the directories the deletion emptied.

#include <gtest/gtest.h>

#include "archive/after_archive.hpp"
#include "archive/archive_fixture.hpp"

namespace velm::archive {
namespace {

struct AfterArchive : ArchiveFixture {
  // Mount prompts and the closing message are answered for each test, which leaves only the
  // questions about the originals to script. ArchiveFixture sets action '4', so a test that wants
  // files removed sets delete_ itself.
  AfterArchive() { answer_prompts(); }

  uint8_t attributes(const std::string& path) {
    uint8_t a = 0;
    EXPECT_EQ(dos.get_attributes(path, a), 0) << path;
    return a;
  }
  // Reports a failed search as a test failure but does not stop the test; the entry returned is
  // then not filled in.
  FoundEntry stamp(const std::string& path) {
    FoundEntry found;
    EXPECT_EQ(find_first(program, path, 0x07, found), 0) << path;
    return found;
  }
  bool list_kept() const { return fs::exists(data_dir() / "VELMORIX.DEL"); }
};

struct ActionCase {
  char option;
  std::vector<int> answer;  // to "Action to perfrom on archived files:"; none: never asked
  enum { deleted, placeholder, kept } outcome;
  bool list_stays;
  char delete_switch = 0;  // 'Y' as /DEL leaves it
};

struct Actions : AfterArchive, ::testing::WithParamInterface<ActionCase> {};

TEST_P(Actions, OriginalsFollowTheAction) {
  const ActionCase c = GetParam();
  // With delete_switch 0 the option decides. 'Y' overrides it: option '3' then asks nothing, and
  // option '4' deletes where it would have kept the files and the list.
  program.options.delete_ = c.option;
  program.run.delete_override = c.delete_switch;
  if (!c.answer.empty()) keys.when("Action to perfrom on archived files:", c.answer);
  // Queued with always because only the deleting cases empty a directory; the others never show
  // this question.
  keys.always("Ok to remove empty directory?", {kEnter});
  select("C:\\DOCS\\A.TXT", "first file");
  select("C:\\DOCS\\RO.TXT", "read only");
  ASSERT_EQ(dos.set_attributes("C:\\DOCS\\RO.TXT", platform::kAttrReadOnly | platform::kAttrArchive), 0);
  // The attributes changed after the file was chosen, so its record is brought into line by hand.
  // RO.TXT was chosen second, hence index 1.
  program.archive.pr_array[1].fattr = platform::kAttrReadOnly | platform::kAttrArchive;
  // Taken before the run, since a placeholder replaces what it describes.
  const FoundEntry before = stamp("C:\\DOCS\\RO.TXT");

  EXPECT_EQ(run(), 0);

  switch (c.outcome) {
    case ActionCase::deleted:
      EXPECT_FALSE(exists("C:\\DOCS\\A.TXT"));
      EXPECT_FALSE(exists("C:\\DOCS\\RO.TXT"));
      EXPECT_FALSE(exists("C:\\DOCS"));  // emptied and removed
      break;
    case ActionCase::placeholder: {
      // A placeholder keeps the date and attributes of the original while its size and time are
      // zero. RO.TXT is the one examined because it also shows that the read-only attribute does
      // not prevent the replacement.
      const FoundEntry after = stamp("C:\\DOCS\\RO.TXT");
      EXPECT_EQ(after.fsize, 0u);
      EXPECT_EQ(after.fdate, before.fdate);
      EXPECT_EQ(after.ftime, 0);
      EXPECT_EQ(attributes("C:\\DOCS\\RO.TXT"), platform::kAttrReadOnly | platform::kAttrArchive);
      EXPECT_EQ(on_c("C:\\DOCS\\A.TXT"), "");
      break;
    }
    case ActionCase::kept:
      EXPECT_EQ(on_c("C:\\DOCS\\A.TXT"), "first file");
      EXPECT_EQ(on_c("C:\\DOCS\\RO.TXT"), "read only");
      break;
  }
  EXPECT_EQ(list_kept(), c.list_stays);
  if (c.list_stays) {
    // One full path to a line, in the order the files were chosen.
    EXPECT_EQ(data_file("VELMORIX.DEL"), "C:\\DOCS\\A.TXT\nC:\\DOCS\\RO.TXT\n");
  }
}

// For option '3' the question starts on deletion: Enter deletes, one step right makes placeholders
// and two steps right keep the files. Esc keeps them as well. Keeping by answer removes the list,
// whereas option '4' leaves it for later.
INSTANTIATE_TEST_SUITE_P(
    EveryAction, Actions,
    ::testing::Values(ActionCase{'1', {}, ActionCase::deleted, false},
                      ActionCase{'2', {}, ActionCase::placeholder, false},
                      ActionCase{'3', {kEnter}, ActionCase::deleted, false},
                      ActionCase{'3', {kit::kKeyRight, kEnter}, ActionCase::placeholder, false},
                      ActionCase{'3', {kit::kKeyRight, kit::kKeyRight, kEnter}, ActionCase::kept, false},
                      ActionCase{'3', {kEsc}, ActionCase::kept, false},
                      ActionCase{'4', {}, ActionCase::kept, true},
                      // /DEL asks nothing: placeholders for Auto-Restore, deletion otherwise.
                      ActionCase{'1', {}, ActionCase::deleted, false, 'Y'},
                      ActionCase{'2', {}, ActionCase::placeholder, false, 'Y'},
                      ActionCase{'3', {}, ActionCase::deleted, false, 'Y'},
                      ActionCase{'4', {}, ActionCase::deleted, false, 'Y'}));

TEST_F(AfterArchive, ProtectedNamesAndTheDataDirectoryAreNeverTouched) {
  program.options.delete_ = '1';
  // COMMAND.COM is chosen and listed like any other file and is kept for its name; NOTES.TXT below
  // is kept for the directory it lies in.
  select("C:\\COMMAND.COM", "shell");
  select("C:\\DOCS\\A.TXT", "a");
  keys.always("Ok to remove empty directory?", {kEnter});
  testing::write_file(data_dir() / "NOTES.TXT", "mine");
  PROCESS own;
  // Size 4 is the length of "mine", so a difference in size cannot be what saves the file.
  ASSERT_TRUE(make_process(own, "V:\\NOTES.TXT", 4, 0, 0, 0));
  // Listed by hand, as an older list or another program might have left it.
  program.archive.delete_candidates = {own};
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(exists("C:\\COMMAND.COM"));
  EXPECT_FALSE(exists("C:\\DOCS\\A.TXT"));
  EXPECT_TRUE(fs::exists(data_dir() / "NOTES.TXT"));
}

TEST_F(AfterArchive, AFileChangedAfterItWasChosenIsKept) {
  program.options.delete_ = '1';
  select("C:\\DOCS\\SIZE.TXT", "original");
  select("C:\\DOCS\\SAME.TXT", "same");
  keys.always("Ok to remove empty directory?", {kEnter});
  // Another program grows the file between the choice and the deletion.
  bool changed = false;
  // Called for each screen shown. The saving message comes after the files are stored and before
  // the originals are dealt with, and the flag makes the change happen once. SIZE.TXT grows from 8
  // to 17 bytes.
  keys.on_present = [&](const kit::Screen&) {
    if (!changed && keys.shows("Now saving archive index")) {
      testing::write_file(c_dir() / "DOCS" / "SIZE.TXT", "original and more");
      changed = true;
    }
  };
  keys.when("File on disk is different size than when archived... Skipping", {kEnter});
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(on_c("C:\\DOCS\\SIZE.TXT"), "original and more");
  // The skip concerns the changed file alone; the rest of the list is still deleted.
  EXPECT_FALSE(exists("C:\\DOCS\\SAME.TXT"));
}

TEST_F(AfterArchive, NoDeleteSwitchKeepsEverythingAndWritesTheListOnlyForAutoRestore) {
  program.options.delete_ = '1';
  // 'N' wins over the delete action '1' set above.
  program.run.delete_override = 'N';
  select("C:\\DOCS\\A.TXT", "a");
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(exists("C:\\DOCS\\A.TXT"));
  EXPECT_FALSE(list_kept());

  // The second run differs by Auto-Restore being on, and that is what makes the list appear. It
  // names only B.TXT, although A.TXT is still on the disk from the first run.
  program.options.auto_rest = 'Y';
  program.frame.diskscan_mode = false;
  select("C:\\DOCS\\B.TXT", "b");
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(exists("C:\\DOCS\\B.TXT"));
  EXPECT_EQ(data_file("VELMORIX.DEL"), "C:\\DOCS\\B.TXT\n");
}

TEST_F(AfterArchive, DeeperDirectoriesAreOfferedFirstAndParentsOnceEmpty) {
  program.options.delete_ = '1';
  select("C:\\X\\Y\\F1", "1");
  select("C:\\X\\F2", "2");
  std::vector<std::string> asked;
  // A question can be drawn more than once, so a directory is noted only when it differs from the
  // last one. The blank in "C:\X " keeps the parent from matching the text C:\X\Y.
  keys.on_present = [&](const kit::Screen&) {
    if (!keys.shows("Ok to remove empty directory?")) return;
    for (const char* d : {"C:\\X\\Y", "C:\\X "})
      if (keys.shows(d) && (asked.empty() || asked.back() != d)) asked.push_back(d);
  };
  keys.always("Ok to remove empty directory?", {kEnter});
  EXPECT_EQ(run(), 0);
  // C:\X still holds Y until the first question is answered, so it can be offered only second.
  EXPECT_EQ(asked, (std::vector<std::string>{"C:\\X\\Y", "C:\\X "}));
  EXPECT_FALSE(exists("C:\\X"));
}

TEST_F(AfterArchive, PlaceholderOfAnAliasKeepsTheHostName) {
  program.options.delete_ = '2';
  fs::create_directories(c_dir() / "DOCS");
  testing::write_file(c_dir() / "DOCS" / "Long Report.text", "report");
  FoundEntry found;
  // The long name does not fit the DOS form of eight and three characters, so the search returns
  // an alias, and the file is chosen under that.
  ASSERT_EQ(find_first(program, "C:\\DOCS\\*.*", 0, found), 0);
  select_existing("C:\\DOCS\\" + found.name);
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(fs::exists(c_dir() / "DOCS" / "Long Report.text"));
  EXPECT_EQ(fs::file_size(c_dir() / "DOCS" / "Long Report.text"), 0u);
  // A count of one shows that the original file was emptied and no second file was made under the
  // alias.
  EXPECT_EQ(std::distance(fs::directory_iterator(c_dir() / "DOCS"), fs::directory_iterator()), 1);
}

TEST(DeleteList, LinesAreReadWholeAndACutLastLineIsLeftOut) {
  // 98 and 99 characters: around the most a PROCESS name holds.
  std::vector<std::string> names = {"C:\\A.TXT"};
  // The drive prefix takes 3 characters, so each name is exactly `length` long. Even the line of
  // 300 comes back whole: the length limit of a PROCESS name is not applied here.
  for (std::size_t length : {98, 99, 100, 300}) names.push_back("C:\\" + std::string(length - 3, 'L'));
  std::string text;
  for (const std::string& name : names) text += name + "\n";
  // Added after the loop because its line ends in CR LF. The CR is dropped, the empty line after
  // it gives no entry, and the last text has no line end and is left out.
  names.push_back("C:\\B.TXT");
  text += "C:\\B.TXT\r\n\nC:\\NO_NEWLINE";
  EXPECT_EQ(delete_list_lines(text), names);
}

// A file whose directory went away after the run is passed over: the rest
// of the list is still acted on, and the program goes on.
struct GoneDirectory : AfterArchive, ::testing::WithParamInterface<char> {};

TEST_P(GoneDirectory, TheRestOfTheListIsStillActedOn) {
  // The parameter is the delete action: '1' deletes, '2' makes placeholders.
  program.options.delete_ = GetParam();
  keys.always("Ok to remove empty directory?", {kEnter});
  keys.always("Skipping", {kEnter});
  select("C:\\GONE\\A.TXT", "a");
  select("C:\\DATA\\B.TXT", "b");
  keys.on_present = [&](const kit::Screen&) {
    // The message may be drawn several times; remove_all on a path that is already gone does
    // nothing.
    if (keys.shows("Now saving archive index")) fs::remove_all(c_dir() / "GONE");
  };
  EXPECT_EQ(run(), 0);
  if (GetParam() == '1')
    EXPECT_FALSE(exists("C:\\DATA\\B.TXT"));
  else
    EXPECT_EQ(on_c("C:\\DATA\\B.TXT"), "");
  EXPECT_FALSE(exists("C:\\GONE"));  // nothing made where it was
  EXPECT_FALSE(list_kept());
}

// Where no identity was kept (a list left from before), the stamps are
// looked at, and a missing directory reads as a missing file.
TEST_P(GoneDirectory, AFileListedWithoutItsIdentityIsTakenAsGone) {
  program.options.delete_ = GetParam();
  keys.always("Ok to remove empty directory?", {'N'});
  // Only deletion reports the missing file. For placeholders it is passed over without a message,
  // so none is scripted.
  if (GetParam() == '1') keys.when("C:\\GONE\\A.TXT not found", {kEnter});
  select("C:\\DATA\\B.TXT", "b");
  PROCESS gone;
  ASSERT_TRUE(make_process(gone, "C:\\GONE\\A.TXT", 1, 0, 0, 0));
  // DELETE_PR is called without a run before it, so the test sets up both the candidates in memory
  // and the list file.
  program.archive.delete_candidates = {gone, program.archive.pr_array[0]};
  testing::write_file(data_dir() / "VELMORIX.DEL", "C:\\GONE\\A.TXT\nC:\\DATA\\B.TXT\n");
  EXPECT_EQ(DELETE_PR(program), 0);
  if (GetParam() == '1')
    EXPECT_FALSE(exists("C:\\DATA\\B.TXT"));
  else
    EXPECT_EQ(on_c("C:\\DATA\\B.TXT"), "");
  EXPECT_FALSE(exists("C:\\GONE"));
  EXPECT_EQ(keys.keys_left(), 0u);
}

INSTANTIATE_TEST_SUITE_P(DeleteAndPlaceholder, GoneDirectory, ::testing::Values('1', '2'));

TEST_F(AfterArchive, APlaceholderForAFileWhoseDirectoryIsGoneIsNoFailure) {
  // The first path lacks its directory, the second only the file. Both count as success, and
  // neither may be created by the attempt.
  for (const char* path : {"C:\\GONE\\A.TXT", "C:\\NOT.TXT"})
    EXPECT_EQ(make_placeholder(program, path, platform::FileIdentity{}), 0) << path;
  EXPECT_FALSE(exists("C:\\GONE"));
  EXPECT_FALSE(exists("C:\\NOT.TXT"));
}

}  // namespace
}  // namespace velm::archive
