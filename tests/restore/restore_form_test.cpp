// The restore activity from its form: the target field's checks, and a
// whole restore chosen by pattern and run at once.

#include "restore/restore_form.hpp"

#include <gtest/gtest.h>

#include "frame/paths.hpp"
#include "restore/restore_fixture.hpp"
#include "restore/state.hpp"
#include "store/group_index.hpp"

namespace velm::restore {
namespace {

// Drives the restore form through scripted keys and checks what it leaves on the disk, in the work
// file and on the screen. The same form serves restore, list and verify, chosen by a flag in
// program.frame that each test sets before the call. Scripted answers wait for their text in
// order, so keys_left being 0 at the end proves that each expected prompt came.
struct RestoreForm : ::testing::Test, ArchiveSet {};

TEST_F(RestoreForm, TargetCheckLeavesDriveAndDirectoryAsTheyWere) {
  fs::create_directories(c_dir() / "WORK");
  ASSERT_EQ(dos.change_directory("C:\\WORK"), 0);
  const int drive = dos.current_drive();
  struct Case {
    std::string typed;
    int key;  // answer to the creation question, 0 when none comes
    bool accepted;
    std::string becomes;
    const char* made;  // host directory made, or nullptr
    const char* refusal = nullptr;  // the message that refuses it
  };
  // The order matters: the second NEW finds the directory the first one made, so no question
  // comes. A name without a drive gets C: and no backslash, so it stays relative to the current
  // directory and lands in WORK.
  const Case cases[] = {
      {"Q:\\NEW", 0, false, "Q:\\NEW", nullptr},
      {"C:", 0, true, "C:", nullptr},
      {"C:\\WORK", 0, true, "C:\\WORK", nullptr},
      {"NEW", 'Y', true, "C:NEW", "WORK/NEW"},
      {"NEW", 0, true, "C:NEW", "WORK/NEW"},  // there now, and not WORK\NEW\NEW
      {"C:\\MADE\\DEEP", kEnter, true, "C:\\MADE\\DEEP", "MADE/DEEP"},
      {"C:\\NOT", 'N', false, "C:\\NOT", nullptr},
      {"C:\\NOT", kEsc, false, "C:\\NOT", nullptr},
      // No directory can be made of these: refused, and the program goes on.
      {"*.*", 'Y', false, "C:*.*", nullptr, "Error 3 (Path not found) creating directory C:*.*"},
      {"C:\\NEW?DIR", 'Y', false, "C:\\NEW?DIR", nullptr, "creating directory C:\\NEW?DIR"},
  };
  for (const Case& c : cases) {
    keys.always("Invalid drive", {kEnter});
    // A case with key 0 scripts no answer, as no question should come. Enter counts as yes; N and
    // Esc both refuse.
    if (c.key) keys.when("Directory does not exist. Create it now?", {c.key});
    if (c.refusal) keys.when(c.refusal, {kEnter});
    std::string text = c.typed;
    EXPECT_EQ(check_restore_target(program, text), c.accepted) << c.typed;
    EXPECT_EQ(text, c.becomes) << c.typed;
    if (c.made) {
      EXPECT_TRUE(fs::is_directory(c_dir() / c.made)) << c.typed;
    }
    // A check that moved into the directory to test it and stayed there would make the next
    // relative name resolve in the wrong place.
    EXPECT_EQ(current_directory(dos, drive), "C:\\WORK") << c.typed;
    EXPECT_EQ(dos.current_drive(), drive) << c.typed;
    EXPECT_EQ(keys.keys_left(), 0u) << c.typed;
  }
  EXPECT_FALSE(fs::exists(c_dir() / "WORK" / "NEW" / "NEW"));
  EXPECT_FALSE(fs::exists(c_dir() / "NOT"));
}

TEST_F(RestoreForm, PatternChosenRestoredAtOnce) {
  keys.always("  Waiting  ", {kEnter});
  archive("MEMO.TXT", "memo");
  archive("NOTE.DOC", "note");
  ASSERT_EQ(media::pf_close(program, program.media.output_file), 0);
  // Both originals go, so MEMO.TXT can only come back from the archive and NOTE.DOC stays away
  // only if the pattern left it out.
  fs::remove(c_dir() / "DATA" / "MEMO.TXT");
  fs::remove(c_dir() / "DATA" / "NOTE.DOC");
  program.frame.restore_mode = true;
  program.run.overlay_mode = 'Y';
  program.restore.selection.pattern = "*.TXT";
  keys.when("Pattern to restore", {kF10});
  keys.when("immediately?", {'R'});
  keys.when("Restore request has been completed successfully.", {kEnter});
  EXPECT_EQ(restore_form(program), 0);
  EXPECT_EQ(testing::read_file(c_dir() / "DATA" / "MEMO.TXT"), "memo");
  EXPECT_FALSE(fs::exists(c_dir() / "DATA" / "NOTE.DOC"));
  EXPECT_EQ(keys.keys_left(), 0u) << screen();
}

TEST_F(RestoreForm, ListByGroupAndF9SwitchesGroups) {
  keys.always("  Waiting  ", {kEnter});
  for (const char* name : {"LETTERS", "TAXES"}) {
    store::GroupRecord group;
    store::set_fixed_text(group.name, name);
    int32_t id = 0;
    ASSERT_EQ(store::IOMG(program, 'A', id, group), 0);
  }
  // The group numbers are written out here, so they rely on LETTERS being added first and TAXES
  // second. ASTART is called directly because the fixture's archive gives its files group 0.
  for (auto [name, group] : {std::pair{"MEMO.TXT", 1}, {"RETURN.TXT", 2}}) {
    testing::write_file(c_dir() / "DATA" / name, "text");
    ASSERT_EQ(media::ASTART(program, "C:\\DATA\\", name, 4, 0x20, 0x5B8D, 0x53C0, group, "", "", "", 0), 0);
  }
  ASSERT_EQ(media::pf_close(program, program.media.output_file), 0);
  program.frame.list_mode = true;
  keys.when("Pattern to list", {kF10});
  // One Down reaches LETTERS, so another entry stands above the groups. After F9 the list starts
  // at the top again, and TAXES takes two.
  keys.when("Select a group", {kit::kKeyDown, kEnter});
  keys.when("MEMO.TXT", {kit::kKeyF9});
  keys.when("Select a group", {kit::kKeyDown, kit::kKeyDown, kEnter});
  // Three presses go from layout 1 to layout 4.
  keys.when("RETURN.TXT", {kit::kKeyF6, kit::kKeyF6, kit::kKeyF6});
  keys.when("TAXES", {kEsc});  // layout 4 names the group
  EXPECT_EQ(restore_form(program), 0);
  // Switching groups replaces the chosen records: only RETURN.TXT is left, not both files.
  EXPECT_EQ(program.restore.work.records, 1);
  EXPECT_EQ(keys.keys_left(), 0u) << screen();
}

TEST_F(RestoreForm, BadDateShowsTheFormAgainAndEscLeaves) {
  program.frame.verify_mode = true;
  // Well formed, but February has no day 31, so the calendar check has to refuse it.
  program.restore.selection.after_text = "31FEB92";
  keys.when("Pattern to verify", {kF10});
  keys.when("Date 31FEB92 invalid", {kEnter});
  // The same title must appear a second time for this step to run, which shows that the bad date
  // led back to the form. Esc there gives -1, while leaving the list above gives 0.
  keys.when("Pattern to verify", {kEsc});
  EXPECT_EQ(restore_form(program), -1);
  EXPECT_EQ(keys.keys_left(), 0u) << screen();
}

}  // namespace
}  // namespace velm::restore
