// The manual selection: its sort orders and lines, tagging files and trees
// in the browser, moving through directories, its keys, and F10 handing the
// tagged files to a real run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <set>

#include "archive/archive_fixture.hpp"
#include "archive/drive_statistics.hpp"
#include "archive/scandisk.hpp"
#include "frame/utilities.hpp"
#include "store/group_index.hpp"

namespace velm::archive {
namespace {

using kit::kKeyDown;
using kit::kKeyF10;
using kit::kKeyUp;

// Sets access and modification time to a moment in November 2026, local time, so that listings
// sorted by date come out the same on each run. The -1 leaves it to mktime to work out daylight
// saving time. A failed assertion only returns from this helper; the calling test goes on.
void set_mtime(const fs::path& path, int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 10;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_isdst = -1;
  const timespec when{std::mktime(&t), 0};
  const timespec times[2] = {when, when};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(ManualSortOrders, DirectoriesFirstThenTheOrdersKey) {
  // The fields are attribute, DOS time, DOS date, size and name. The values are picked to collide:
  // A.DOC and B.TXT share a date, so only the time puts A.DOC first in the date order, and
  // HUGE.DAT has a size that would be negative, and so sort last, if it were compared as a signed
  // 32-bit number.
  const std::vector<FxEntry> entries = {{0x20, 0x6000, 0x5D21, 300, "B.TXT"},
                                        {0x10, 0, 0x5000, 0, "ZDIR"},
                                        {0x20, 0x6000, 0x5D22, 0x90000000, "HUGE.DAT"},
                                        {0x20, 0x7000, 0x5D21, 10, "A.DOC"},
                                        {0x20, 0x6000, 0x5D20, 20, "NOEXT"},
                                        {0x10, 0, 0x5D30, 0, " <PARENT>"},
                                        {0x10, 0, 0x5D30, 0, "ADIR.X"}};
  // Directories lead in each order, whatever their own date or extension. The heading " <PARENT>"
  // stays on top of them; in a comparison by name its leading space sorts before letters. By
  // extension, names without one come first within their kind: ZDIR before ADIR.X, NOEXT before
  // HUGE.DAT.
  const std::pair<int, std::vector<std::string>> cases[] = {
      {kDateDescending, {" <PARENT>", "ADIR.X", "ZDIR", "HUGE.DAT", "A.DOC", "B.TXT", "NOEXT"}},
      {kNameAscending, {" <PARENT>", "ADIR.X", "ZDIR", "A.DOC", "B.TXT", "HUGE.DAT", "NOEXT"}},
      {kSizeDescending, {" <PARENT>", "ADIR.X", "ZDIR", "HUGE.DAT", "B.TXT", "NOEXT", "A.DOC"}},
      {kExtension, {" <PARENT>", "ZDIR", "ADIR.X", "NOEXT", "HUGE.DAT", "A.DOC", "B.TXT"}},
  };
  for (const auto& [order, expected] : cases) {
    auto sorted = entries;
    // The init capture copies the order because C++17 does not let a lambda capture a structured
    // binding by its own name.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [o = order](const FxEntry& a, const FxEntry& b) { return fx_before(o, a, b); });
    std::vector<std::string> names;
    for (const auto& e : sorted) names.push_back(e.name);
    EXPECT_EQ(names, expected) << order;
  }
  // 4,000,000,000 does not fit a signed 32-bit integer, so this line also proves that the size is
  // printed unsigned. 13:04 becomes 1:04p.
  EXPECT_EQ(display_line({0x20, make_dos_time(13, 4, 0), make_dos_date(1992, 8, 8), 4000000000u, "HUGE.DAT"}),
            "HUGE.DAT        8AUG92    1:04p   4000000000");
  EXPECT_EQ(display_line({0x10, make_dos_time(9, 30, 0), make_dos_date(1992, 8, 8), 0, "SUB"}),
            "SUB             8AUG92    9:30a   <DIR>");
  // With its commas the full figure would take 17 characters, more than the 13 allowed, so it is
  // cut to millions and marked M. The next figure needs 11 and is shown whole.
  EXPECT_EQ(fitted_figure(2'000'000'000'000, 13), "2,000,000M");
  EXPECT_EQ(fitted_figure(123'456'789, 13), "123,456,789");
}

// C:\DATA lists " <PARENT>", " <ROOT>", SUB, then A.TXT (newest) and
// Z0.TXT, a placeholder (0 bytes at 12:00am); SUB holds S1.TXT and S2.TXT.
struct Manual : ArchiveFixture {
  std::vector<std::string> row9;  // the projected free space as shown

  // The tree is built and made the current directory before a test calls SCANDISK, which starts
  // its listing there. A.TXT and Z0.TXT get fixed times because their order in the list decides
  // which file a counted number of key presses reaches.
  Manual() {
    const fs::path data = c_dir() / "DATA";
    fs::create_directories(data / "SUB");
    testing::write_file(data / "A.TXT", "a");
    testing::write_file(data / "Z0.TXT", "");
    testing::write_file(data / "SUB" / "S1.TXT", "1");
    testing::write_file(data / "SUB" / "S2.TXT", "2");
    set_mtime(data / "A.TXT", 20, 10, 0);
    set_mtime(data / "Z0.TXT", 10, 0, 0);
    EXPECT_EQ(dos.change_directory("C:\\DATA"), 0);
    // Keeps columns 61 to 73 of row 9 from each screen presented, so that a test can look for a
    // figure that was visible only for a while. A test that assigns its own on_present replaces
    // this recorder, and row9 stays empty.
    keys.on_present = [this](const kit::Screen& screen) {
      row9.push_back(screen.row_text(9).substr(61, 13));
    };
  }
  std::vector<std::string> tagged() const {
    std::vector<std::string> names;
    for (const auto& r : program.archive.pr_array) names.push_back(name_of(r));
    return names;
  }
  // The figure has to start at the first column of the field; what follows it is ignored, since
  // the field is wider than most figures.
  bool shown(const std::string& figure) const {
    return std::any_of(row9.begin(), row9.end(), [&](const std::string& t) { return t.find(figure) == 0; });
  }
};

TEST_F(Manual, TagsFilesAndTreesButNotHeadingsOrPlaceholders) {
  // Taken before anything is tagged, as the base for the projected figure checked at the end.
  const uint64_t free = drive_free_bytes(dos, 'C');
  // Space on " <PARENT>" and " <ROOT>" (both refused), on SUB and Yes, on
  // A.TXT, on the placeholder (refused), F10.
  keys.when("Select files for archival", {' ', ' ', ' '});
  // Space also moves the cursor down a line, so no arrow keys are needed between SUB, A.TXT and
  // Z0.TXT.
  keys.when("is marked.  Process all files within it? (Y/N)", {kEnter, ' ', ' ', kKeyF10});
  EXPECT_EQ(SCANDISK(program), kScandiskAccepted);
  // A tagged directory is expanded into its files at once, so the list holds S1.TXT and S2.TXT
  // ahead of A.TXT and no entry for SUB itself.
  EXPECT_EQ(tagged(),
            (std::vector<std::string>{"C:\\DATA\\SUB\\S1.TXT", "C:\\DATA\\SUB\\S2.TXT", "C:\\DATA\\A.TXT"}));
  // Each tagged file holds one byte but gives back a whole 2,048-byte cluster: three files add
  // 6,144 bytes to the free space.
  EXPECT_TRUE(shown(format_number(int64_t(free + 3 * 2048))));
}

TEST_F(Manual, EnteringATaggedTreeShowsItsFilesTaggedAndParentComesBackToTheLine) {
  std::vector<std::string> rows;
  capture_when_shown("S1.TXT", rows);
  // Tag SUB, back up to it, enter it; in SUB Enter on " <PARENT>"; the
  // cursor is on SUB again, where Space untags the tree.
  keys.when("Select files for archival", {kKeyDown, kKeyDown, ' '});
  // Tagging SUB moved the cursor on to A.TXT, hence the step up before Enter opens the directory.
  keys.when("is marked.  Process all files within it? (Y/N)", {kEnter, kKeyUp, kEnter});
  keys.when("S1.TXT", {kEnter});
  keys.when("A.TXT", {' ', kKeyF10});
  EXPECT_EQ(SCANDISK(program), kScandiskAccepted);
  // Untagging the directory takes out both files it had brought in, and F10 is accepted even with
  // nothing left tagged.
  EXPECT_TRUE(tagged().empty());
  const auto line = std::find_if(rows.begin(), rows.end(),
                                 [](const std::string& r) { return r.find("S1.TXT") != std::string::npos; });
  ASSERT_NE(line, rows.end());
  // 0xFB is the check mark of the DOS character set. The space after it also ends the hex escape.
  EXPECT_NE(line->find("\xFB S1.TXT"), std::string::npos) << *line;
}

TEST_F(Manual, EscWithTagsAsksFirst) {
  // Three steps down pass " <PARENT>", " <ROOT>" and SUB to reach A.TXT.
  keys.when("Select files for archival", {kKeyDown, kKeyDown, kKeyDown, ' ', kEsc});
  keys.when("You have files tagged for archvial.  Are you sure you want to quit?", {'N'});
  keys.when("A.TXT", {kEsc});
  keys.when("You have files tagged for archvial.  Are you sure you want to quit?", {'Y'});
  EXPECT_EQ(SCANDISK(program), kScandiskLeft);
  EXPECT_TRUE(tagged().empty());
  // No keys left over means the question came up twice: N led back to the browser with the tag
  // kept, and Y dropped it.
  EXPECT_EQ(keys.keys_left(), 0u);
}

TEST_F(Manual, OptionKeysViewAndDriveChange) {
  program.run.reset_backup = 'N';
  keys.when("Select files for archival", {kit::kKeyF2});
  keys.when("Off", {kit::kKeyF8});
  keys.when("On ", {kKeyDown, kKeyDown, 'V'});
  keys.when("Cannot view directory", {kEnter, kit::kKeyF9});
  // The two-digit year 27 is read as 2027, as the date checked below shows.
  keys.when("Enter archive expiration date:", "12/31/27\r");
  keys.when("A.TXT", {kit::kKeyF4});
  keys.when("Enter new drive letter", {'Q'});
  keys.when("Invalid drive entered", {kEnter});
  // An invalid letter brings the prompt back instead of closing it, and a lower-case letter is
  // accepted.
  keys.when("Enter new drive letter", {'c'});
  keys.when("A.TXT", {kEsc});
  EXPECT_EQ(SCANDISK(program), kScandiskLeft);
  EXPECT_EQ(program.run.reset_backup, 'Y');
  EXPECT_TRUE(program.archive.descriptions_wanted);
  EXPECT_EQ(program.run.expiration_date, make_dos_date(2027, 12, 31));
  ASSERT_FALSE(dos.notes_played().empty());
  EXPECT_EQ(keys.keys_left(), 0u);
}

// The data directory is the root of V:, which F4 lists as any other.
TEST_F(Manual, TheProgramsOwnDataFilesCannotBeTagged) {
  int refused = 0;
  keys.when("A.TXT", {kit::kKeyF4});
  keys.when("Enter new drive letter", {'v'});
  std::vector<int> tag_every_row;
  for (int row = 0; row < 8; ++row) tag_every_row.insert(tag_every_row.end(), {' ', kKeyDown});
  tag_every_row.push_back(kEsc);
  keys.when("VLXFILIX.DAT", tag_every_row);
  keys.always("Cannot archive V:\\", {kEnter});
  keys.on_present = [&](const kit::Screen& screen) {
    for (int r = 0; r < kit::kRows; ++r)
      if (screen.row_text(r).find("Place of the program's own") != std::string::npos) ++refused;
  };
  EXPECT_EQ(SCANDISK(program), kScandiskLeft);
  EXPECT_TRUE(tagged().empty()) << ::testing::PrintToString(tagged());
  EXPECT_GT(refused, 0);
}

TEST_F(Manual, AListingThatCannotBeReadStillLeadsToTheRoot) {
  // The directory must be entered while it still exists; removing it afterwards leaves the browser
  // with a current directory it cannot list.
  ASSERT_EQ(dos.change_directory("C:\\DATA\\SUB"), 0);
  fs::remove_all(c_dir() / "DATA" / "SUB");
  // Enter comes without any cursor movement, so the cursor must already be on " <ROOT>" in the
  // listing that failed.
  keys.when("<ROOT>", {kEnter, kEsc});
  EXPECT_EQ(SCANDISK(program), kScandiskLeft);
  EXPECT_EQ(keys.keys_left(), 0u);
  EXPECT_EQ(current_directory(dos, dos.current_drive()), "C:\\");
}

TEST_F(Manual, TaggingPastTheLimitSaysSoOnceAndStops) {
  const fs::path big = c_dir() / "DATA" / "BIG";
  fs::create_directories(big);
  // Two files more than the 1,500 that can be tagged.
  for (int i = 0; i < 1502; ++i) testing::write_file(big / ("F" + std::to_string(i) + ".TXT"), "x");
  // BIG sorts before SUB.
  keys.when("Select files for archival", {kKeyDown, kKeyDown, ' '});
  keys.when("is marked.  Process all files within it? (Y/N)", {kEnter});
  // After the message the browser still works: the cursor goes back up to BIG and Enter opens it,
  // which brings up a limit message of its own.
  keys.when("Maximum amount of files tagged", {kEnter, kKeyUp, kEnter});
  keys.when("COPYDATA:  Maximum amount of files met.", {kEnter});
  keys.when("C:\\DATA\\BIG", {kKeyF10});
  EXPECT_EQ(SCANDISK(program), kScandiskAccepted);
  EXPECT_EQ(program.archive.count, 1500);
}

TEST_F(Manual, F10ArchivesTheTaggedFilesInTheGroupChosen) {
  program.options.logging = 'Y';
  answer_prompts();
  keys.when("Select files for archival", {kKeyDown, kKeyDown, kKeyDown, ' ', kKeyF10});
  keys.when("Do you want this to be group archive?", {kEnter});
  keys.when("Select a group", {kEnter});  // adds one
  keys.when("Group name", "LETTERS");
  keys.when("Group name", {kKeyF10});
  keys.when("LETTERS", {kEnter});
  // The run ends back in the browser, and this standing answer closes it.
  keys.always("Select files for archival", {kEsc});
  manual_archiving(program, "V:\\VELM.EXE");
  const auto records = index_records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].directory + store::fixed_text(records[0].filename), "C:\\DATA\\A.TXT");
  EXPECT_NE(data_file("VELMORIX.LOG").find("ARCHIVE:COMPLETED"), std::string::npos);

  store::GroupRecord group;
  int32_t id = 0;
  // IOMG fills in both id and group, so the file's record can be checked against the group just
  // added. The group's totals must already count the one file archived.
  ASSERT_EQ(store::IOMG(program, 'F', id, group), 0);
  EXPECT_EQ(records[0].groupid, id);
  EXPECT_EQ(store::group_file_count(group), 1u);
  EXPECT_EQ(store::group_byte_count(group), records[0].fsize);
}

TEST_F(Manual, EscAtTheGroupChoiceGoesBackToTheBrowser) {
  answer_prompts();
  // The file is tagged and accepted as in a real run, so the empty index shows that Esc at the
  // group question stopped it before anything was archived.
  keys.when("Select files for archival", {kKeyDown, kKeyDown, kKeyDown, ' ', kKeyF10});
  keys.when("Do you want this to be group archive?", {kEsc});
  keys.when("Select files for archival", {kEsc});
  manual_archiving(program, "V:\\VELM.EXE");
  EXPECT_TRUE(index_records().empty());
  EXPECT_EQ(keys.keys_left(), 0u);
}

}  // namespace
}  // namespace velm::archive
