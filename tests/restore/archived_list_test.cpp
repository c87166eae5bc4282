// The archived-file browser on the work file: its keys and results, the
// statistics panel, the re-sorts, the printed listing with its faults, a
// list of 100,000 records, and the list step of the activities.

#include "restore/archived_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "frame/critical.hpp"
#include "frame/utilities.hpp"
#include "restore/list_rows.hpp"
#include "restore/restore_fixture.hpp"
#include "restore/restore_form.hpp"
#include "restore/state.hpp"
#include "restore/work_file.hpp"

namespace velm::restore {
namespace {

// Keys without a character arrive as their negated PC scan code, so F2 with scan code 60 is -60.
// Control letters arrive as 1 to 26, which is why the tests type plain small numbers for them.
constexpr int kF2 = -60, kF5 = -63, kF7 = -65, kF8 = -66, kF9 = -67;
constexpr int kUp = -72, kDown = -80, kPgUp = -73, kPgDn = -81, kHome = -71, kEnd = -79, kRight = -77,
              kLeft = -75;
constexpr std::array<int, 2> kExitKeys = {kEsc, kF10};
// The border takes rows 2 and 14, which leaves rows 3 to 13 for records.
constexpr int kRows = 11;  // a box from row 2 to row 14

// The number is padded with zeros to six digits, so name order equals item order up to 999,999.
// The name has 11 characters and fits the buffer with its end mark.
std::string name_of(int item) {  // item from 1
  char name[13];
  std::snprintf(name, sizeof name, "F%06d.TXT", item);
  return name;
}

// Builds a record whose figures later tests count on: 1000 bytes of size give the 3,000 characters
// shown for three records, and the archive date is the one printed in the listing's title.
store::FILEINDX entry(int item, const char* directory = "C:\\DATA\\") {
  store::FILEINDX r;
  r.disknbr = 1;
  r.offset = 100 * item;
  store::set_fixed_text(r.filename, name_of(item).c_str());
  r.fdate = make_dos_date(2020, 1, 1);
  r.fsize = 1000;
  r.csize = 500;
  r.arcdate = make_dos_date(2026, 12, 13);
  r.directory = directory;
  return r;
}

// Joins the archive set with a count of the beeps. The tone hook replaces the sound, so a test can
// tell a key that is refused with a beep from one that is ignored in silence.
struct ArchivedList : ::testing::Test, ArchiveSet {
  int beeps = 0;

  ArchivedList() {
    kit.set_tone_hook([this](unsigned, unsigned) { ++beeps; });
    program.browser.layout = 1;
  }

  void add(const store::FILEINDX& record) {
    // IOMF takes the record by a reference it may write through, so the caller's record is
    // protected by a copy.
    store::FILEINDX copy = record;
    int32_t number = 0;
    ASSERT_EQ(store::IOMF(program, 'A', number, copy), 0);
  }
  // Items 1 to n in the index, through GET_FILES into a sorted work file.
  void load(int count) {
    // Added from last to first, so the name order seen later has to come from the sort and not
    // from the order of adding.
    for (int i = count; i >= 1; --i) add(entry(i));
    ASSERT_EQ(GET_FILES(program), 0);
    sort_after_get_files(program, kNameOrder);
    program.restore.work.browsing = true;
  }
  // Queues the keys and runs the list until one of them ends it. Each call starts at item 1 again,
  // while tags stay in the work file from one call to the next. The typed keys, or a reply set up
  // with keys.when, must include one that ends the list.
  int browse(std::vector<int> typed) {
    for (int key : typed) keys.type({key});
    return list_work_file(program, "Select files for restore", {2, 1, 14, 77}, kExitKeys);
  }
  // Row 3 is the first row inside the box; columns 4 and 5 hold the tag mark and a blank, so the
  // name starts at 6.
  std::string top_row() const { return keys.row_text(3).substr(6, 11); }
  // Records count from 0 here, while the list's results count from 1: item 1 is element 0.
  std::vector<int> tags() {
    std::vector<int> out;
    for (int32_t n = 0; n < program.restore.work.records; ++n) out.push_back(get_tag(program, n));
    return out;
  }
  // The list's own key wait, once the steps before it are done.
  void then_leave() { keys.when("scrolls, F10 accepts", {kEsc}); }
  std::string names() {
    std::string out;
    store::FileIndexBuffer record;
    for (int32_t n = 0; n < program.restore.work.records; ++n) {
      RESTRETREC(program, n, record);
      // The file name starts at byte 10 of the stored record; seven characters such as F000002 are
      // enough to tell the items apart.
      out += std::string(reinterpret_cast<const char*>(record.data() + 10)).substr(0, 7) + " ";
    }
    return out;
  }
};

// Puts the repeated key after the keys in before, so repeat(kDown, 10, {kEnd, kRight}) presses
// End, Right and then Down ten times.
std::vector<int> repeat(int key, int times, std::vector<int> before = {}) {
  before.insert(before.end(), std::size_t(times), key);
  return before;
}

TEST_F(ArchivedList, KeysMoveAsTheTableSays) {
  struct Case {
    const char* what;
    int records;
    std::vector<int> keys;
    int current, top;  // from 1
  };
  // With 30 records and 11 rows the last full page starts at 30 - 11 + 1 = 20, and paging stops
  // there: twice PgDn would give 23 but stays at 20. PgUp from 20 gives 9. Eleven times Down from
  // item 1 reaches 12, one past the last row, so the top moves to 2. With fewer records than rows,
  // End and PgDn stay on item 1.
  const Case cases[] = {
      {"End with fewer records than rows", 5, {kEnd}, 1, 1},
      {"PgDn with fewer records than rows", 5, {kPgDn}, 1, 1},
      {"End: the first item of the last full page", 30, {kEnd}, 20, 20},
      {"^B", 30, {2}, 20, 20},
      {"PgDn", 30, {kPgDn}, 12, 12},
      {"^C, twice: not past the last full page", 30, {3, 3}, 20, 20},
      {"PgUp", 30, {kEnd, kPgUp}, 9, 9},
      {"^R at the top", 30, {18}, 1, 1},
      {"Up at the first item", 30, {kUp}, 1, 1},
      {"Down past the last row scrolls one line", 30, repeat(kDown, kRows), 12, 2},
      {"^X", 30, {24, 24}, 3, 1},
      {"Up above the top scrolls back one line", 30, {kEnd, 5}, 19, 19},
      {"Home", 30, {kEnd, kHome}, 1, 1},
      {"^A", 30, {kEnd, 1}, 1, 1},
      {"Right on the last item leaves it current", 30, repeat(kDown, 10, {kEnd, kRight}), 30, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new set for each case, so neither position nor records carry over from the case before.
    ArchiveSet fresh;
    fresh.program.restore.work.browsing = true;
    for (int i = c.records; i >= 1; --i) {
      store::FILEINDX copy = entry(i);
      int32_t number = 0;
      ASSERT_EQ(store::IOMF(fresh.program, 'A', number, copy), 0);
    }
    ASSERT_EQ(GET_FILES(fresh.program), 0);
    sort_after_get_files(fresh.program, kNameOrder);
    fresh.program.restore.work.browsing = true;
    for (int key : c.keys) fresh.keys.type({key});
    // F2 ends the list and returns the current item, which makes the position visible to the test.
    // It does so only with the browsing flag set.
    fresh.keys.type({kF2});
    EXPECT_EQ(list_work_file(fresh.program, "T", {2, 1, 14, 77}, kExitKeys), c.current);
    EXPECT_EQ(fresh.keys.row_text(3).substr(6, 11), name_of(c.top));
    EXPECT_EQ(fresh.keys.keys_left(), 0u);
  }
}

TEST_F(ArchivedList, TagKeysAndTheirTwins) {
  load(6);
  // The tagging keys also step down: Right, ^D and two Spaces tag items 1 to 4 and stop on 5. Up
  // goes back to 4 and Left untags it. The Downs then run into the last item, where ^S finds
  // nothing tagged and the list stays on 6.
  EXPECT_EQ(browse({kRight, 4, ' ', ' ', kUp, kLeft, kDown, kDown, kDown, 19, kF2}), 6);
  EXPECT_EQ(tags(), (std::vector<int>{1, 1, 1, 0, 0, 0})) << "Right, ^D, Space, Space; Left and ^S untag";
  // The check mark of the PC character set stands at column 4, before the name.
  EXPECT_EQ(keys.row_text(3).substr(4, 13), "\xFB F000001.TXT") << "a tagged row carries its mark";
  EXPECT_EQ(keys.shown().at(3, 6).attr, kit.style_colours(kit::kStylePopup).highlight) << "and the highlight";

  // End makes no difference to the result here, because T tags the whole list and goes back to the
  // top.
  EXPECT_EQ(browse({kEnd, 'T', kF2}), 1) << "T: item 1 becomes current";
  EXPECT_EQ(tags(), std::vector<int>(6, 1));
  EXPECT_EQ(browse({'u', kF2}), 1);
  EXPECT_EQ(tags(), std::vector<int>(6, 0));
}

// The tag keys do nothing in list mode, and the sort and locate keys do nothing while deleted
// files are included. They are dropped in silence, which the beep count of 0 shows, and the list
// goes on to the Esc that ends it.
TEST_F(ArchivedList, ListModeAndIncludeDeletedIgnoreTheirKeys) {
  load(3);
  program.frame.list_mode = true;
  EXPECT_EQ(browse({'T', kRight, ' ', kLeft, 4, kEsc}), 0);
  EXPECT_EQ(tags(), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(keys.row_text(24).find("\x18\x19 scrolls, Press ESC to exit") != std::string::npos, true);
  program.frame.list_mode = false;
  browse({'T', kEsc});
  program.browser.include_deleted = true;
  EXPECT_EQ(browse({'S', kF7, 's', kF5, kEsc}), 0) << "no sort menu and no locate";
  EXPECT_FALSE(program.browser.locate_request);
  EXPECT_EQ(beeps, 0);
  EXPECT_EQ(keys.keys_left(), 0u);
}

TEST_F(ArchivedList, ResultsOfTheEndingKeys) {
  load(15);
  struct Case {
    std::vector<int> keys;
    int result;
    bool zoom, locate;
  };
  // Esc gives 0 and F10 gives -1, so neither can be mistaken for an item, which counts from 1. F2
  // and F5 return the current item and set a request flag for the caller. PgDn among 15 records
  // stops at 15 - 11 + 1 = 5. Enter and Q do not end the list, so the Esc after them decides.
  const Case cases[] = {
      {{kEsc}, 0, false, false},
      {{kF10}, -1, false, false},
      {{kDown, kF9}, kSwitchGroups, false, false},
      {{kDown, kF2}, 2, true, false},
      {{kPgDn, kF5}, 5, false, true},
      {{kEnter, 'Q', kEsc}, 0, false, false},
  };
  for (const Case& c : cases) {
    // The request flags outlast the call, so each case has to start with both cleared.
    program.browser.zoom_request = program.browser.locate_request = false;
    EXPECT_EQ(browse(c.keys), c.result) << c.keys.back();
    EXPECT_EQ(program.browser.zoom_request, c.zoom) << c.keys.back();
    EXPECT_EQ(program.browser.locate_request, c.locate) << c.keys.back();
  }
  EXPECT_EQ(beeps, 1) << "Q is no key of the list";
  program.restore.work.browsing = false;
  EXPECT_EQ(browse({kF2, kF9, 'I', kEsc}), 0) << "zoom, groups and the interval need the browsing flag";
  program.restore.work.browsing = true;
  // The first key answers the interval message, the second leaves the list behind it.
  keys.when("Interval is 5", {kEnter, kEsc});
  EXPECT_EQ(browse({'i'}), 0);
  EXPECT_EQ(keys.keys_left(), 0u);
}

TEST_F(ArchivedList, LayoutsTurnOnTheBorderHeading) {
  load(2);
  browse({kEsc});
  EXPECT_EQ(keys.row_text(2).substr(4, 6), "\xC4\xC4Name");
  EXPECT_NE(keys.row_text(2).find("Path"), std::string::npos);
  // O moves from layout 1 to 2; the three keys of the next call, F6 among them, go through 3 and 4
  // to the host layout, the fifth. One more O wraps round to 1.
  browse({'O', kEsc});
  EXPECT_NE(keys.row_text(2).find("ArcDate"), std::string::npos);
  browse({-64, 'o', 'O', kEsc});  // F6
  EXPECT_EQ(program.browser.layout, kHostLayout);
  EXPECT_EQ(keys.row_text(2).substr(4, 20), "\xC4\xC4Host path and name");
  EXPECT_EQ(keys.row_text(3).substr(6, 20), "C:\\DATA\\F000001.TXT ");
  browse({'o', kEsc});
  EXPECT_EQ(program.browser.layout, 1);
  bool tagged = false;
  EXPECT_EQ(keys.row_text(3).substr(6, 71), format_list_row(program, 0, tagged));
}

// Records carrying host names, as the archive run writes them for names
// that are no DOS names.
struct HostNamedList : ArchivedList {
  // Each record has a DOS alias in filename and directory, and its host names in extra1 and
  // extra2. DATA keeps its DOS name in the rows expected below, and the directories under it are
  // shown by the names from extra2.
  void load_named() {
    store::FILEINDX spaced = entry(1, "C:\\DATA\\QUA~K3P1\\");
    store::set_fixed_text(spaced.filename, "REP~9XQ2.TXT");
    spaced.extra1 =
        "Report \xC3\x9C"
        "bersicht 2026.txt";
    spaced.extra2 = "/Quarterly Reports";
    store::FILEINDX deep = entry(2, ("C:\\DATA\\" + std::string(8, 'A') + "\\DEEP\\").c_str());
    store::set_fixed_text(deep.filename, "LS~1ABC.1");
    deep.extra1 = "ls.1";
    deep.extra2 = "/" + std::string(40, 'a') + "/" + std::string(30, 'b');
    add(spaced);
    add(deep);
    ASSERT_EQ(GET_FILES(program), 0);
    sort_after_get_files(program, kNameOrder);
    program.restore.work.browsing = true;
  }
};

TEST_F(HostNamedList, TheFifthLayoutShowsHostPathsCutAtTheLeft) {
  load_named();
  program.browser.layout = kHostLayout;
  browse({kEsc});
  // In name order, by the DOS names: LS~1ABC.1 first.
  EXPECT_EQ(keys.row_text(4).substr(6, 52),
            "C:\\DATA\\Quarterly Reports\\Report \x9A"
            "bersicht 2026.txt ");
  // The whole path has 84 characters, more than a row shows. The cut falls in the run of a's, so
  // the row must be three dots, as many a's as still fit, and then the unharmed end with the file
  // name.
  const std::string deep = "\\" + std::string(30, 'b') + "\\ls.1";
  const std::string shown = keys.row_text(3).substr(6, kShownRowWidth);
  EXPECT_EQ(shown, "..." + std::string(kShownRowWidth - 3 - deep.size(), 'a') + deep);
  EXPECT_EQ(keys.row_text(3).substr(6 + kShownRowWidth, 2), " \xBA") << "the end stands inside the box";
}

TEST_F(HostNamedList, TheListingOfTheFifthLayoutPrintsWholeHostPaths) {
  load_named();
  dos.drives().printer.file = (temp.path() / "printer.txt").string();
  program.browser.layout = kHostLayout;
  keys.when("Select which printer you would like to use.", {kEnter});
  (then_leave(), browse({kF8}));
  // The print is not bound to the width of the box, so the long path comes out uncut, and the
  // umlaut keeps its UTF-8 bytes instead of the screen's character.
  EXPECT_EQ(testing::read_file(temp.path() / "printer.txt"),
            "\r\n\r\nVelmorix listing of archive files as of 13DEC26\r\n\r\n\r\nHost path and name\r\n"
            "C:\\DATA\\" +
                std::string(40, 'a') + "\\" + std::string(30, 'b') + "\\ls.1\r\n" +
                "C:\\DATA\\Quarterly Reports\\Report \xC3\x9C"
                "bersicht 2026.txt\r\n");
}

// Fields that fill their columns are shown to their last character:
// the path's 24th, the description's 55th, the offset's last digit.
TEST_F(ArchivedList, RowsShowTheirLastCharacters) {
  store::FILEINDX wide = entry(1, "C:\\ABCDEFGH\\IJKLMNOP\\QRSTUVWX\\");
  wide.description = std::string(54, 'd') + "Z";
  wide.offset = 98765432;
  add(wide);
  ASSERT_EQ(GET_FILES(program), 0);
  sort_after_get_files(program, kNameOrder);
  program.restore.work.browsing = true;
  // In layout 1 the path column ends after 24 characters, which for this directory is the S of
  // QRSTUVWX. Layout 3 must reach the Z at position 55 of the description, and layout 4 the final
  // digit of the offset.
  const struct {
    int layout;
    const char* last;  // the text that ends the row
  } cases[] = {{1, "\\IJKLMNOP\\QRS"}, {3, "dddZ"}, {4, " 98765432"}};
  for (const auto& c : cases) {
    program.browser.layout = c.layout;
    browse({kEsc});
    std::string shown = keys.row_text(3).substr(6, kRowWidth);
    bool tagged = false;
    EXPECT_EQ(shown, format_list_row(program, 0, tagged)) << c.layout;
    // The row is compared at full width first; the blanks are cut only so that ends_with looks at
    // the last visible character.
    shown.erase(shown.find_last_not_of(' ') + 1);
    EXPECT_TRUE(shown.ends_with(c.last)) << c.layout << ": " << shown;
  }
}

// The panel: rows 21 to 24 of the screen as drawn.
std::string panel_row(const kit::Kit& kit, int row) { return kit.screen().row_text(row); }

TEST_F(ArchivedList, PanelFiguresInBothModes) {
  load(3);
  // The panel has to be open before the list runs, because tagging then updates its figures in
  // place.
  list_statistics(program, kOpenPanel);
  uint64_t total = 0, used = 0, free = 0;
  drive_space(dos, dos.current_drive(), total, used, free);
  EXPECT_EQ(panel_row(kit, 21).substr(0, 3), " \xCD\xCD");
  EXPECT_EQ(panel_row(kit, 22).substr(0, 77),
            "List stats -   Total files:     3  Characters:  3,000          Tagged:     0 ");
  EXPECT_EQ(panel_row(kit, 23).substr(0, 23), "Drive stats-   Total:  ");
  EXPECT_EQ(panel_row(kit, 24).substr(61, 17), "F2 Toggles screen");
  const std::string free_text = format_number(int64_t(free));
  EXPECT_EQ(panel_row(kit, 24).substr(0, 23 + free_text.size()), "Projected free space:  " + free_text);

  // 1,000 bytes on 2,048-byte clusters.
  EXPECT_EQ(browse({kRight, kEsc}), 0);
  // Space is counted in whole clusters, so tagging a file of 1000 bytes lowers the projection by
  // 2048.
  EXPECT_EQ(program.browser.statistics.projected_free, int64_t(free) - 2048);
  EXPECT_EQ(program.browser.statistics.tagged_bytes, 2048);
  EXPECT_NE(panel_row(kit, 22).find("Tagged:     1 "), std::string::npos);
  EXPECT_NE(panel_row(kit, 24).find("Tagged: 2,048 "), std::string::npos);
  browse({kLeft, kEsc});
  EXPECT_EQ(program.browser.statistics.projected_free, int64_t(free));

  // More tagged than is free: the figure goes below zero and says so.
  program.browser.statistics.projected_free = 1024;
  // Nothing is tagged at this point, so T counts all three files: 1024 - 3 * 2048 = -5120.
  browse({'T', kEsc});
  EXPECT_EQ(program.browser.statistics.projected_free, 1024 - 3 * 2048);
  EXPECT_EQ(panel_row(kit, 24).substr(0, 29), "Projected free space:  -5,120");
  close_list_statistics(program);

  // The panel in list mode has two rows instead of four and starts at row 23, since there are no
  // tags or drive figures to show.
  program.frame.list_mode = true;
  list_statistics(program, kOpenPanel);
  EXPECT_EQ(panel_row(kit, 23).substr(0, 3), " \xCD\xCD");
  EXPECT_EQ(panel_row(kit, 24).substr(0, 61),
            "List stats -   Total files:     3  Characters:  3,000" + std::string(8, ' '));
  EXPECT_EQ(panel_row(kit, 24).find("Tagged"), std::string::npos);
  close_list_statistics(program);
}

TEST_F(ArchivedList, WideFiguresShowInMillions) {
  load(1);
  // Two quadrillion is too wide for the field, so it is divided by a million and marked with M.
  program.restore.work.total_bytes = 2'000'000'000'000'000LL;
  list_statistics(program, kOpenPanel);
  EXPECT_NE(panel_row(kit, 22).find("Characters:  2,000,000,000M"), std::string::npos);
  close_list_statistics(program);
}

TEST_F(ArchivedList, EachSortKeepsTheTags) {
  // The three records differ in every sort field, and the loop below expects these orders: D by
  // directory, T by file date with the newest first, A by archive date with the newest first, V by
  // disk and then offset, N by name. For V, disk 1 offset 40 comes before disk 1 offset 900, and
  // disk 2 comes last.
  store::FILEINDX a = entry(1, "C:\\ZED\\"), b = entry(2, "C:\\ALPHA\\"), c = entry(3, "C:\\MID\\");
  a.fdate = make_dos_date(2001, 1, 1), b.fdate = make_dos_date(2003, 1, 1),
  c.fdate = make_dos_date(2002, 1, 1);
  a.arcdate = make_dos_date(2026, 1, 2), b.arcdate = make_dos_date(2026, 1, 1),
  c.arcdate = make_dos_date(2026, 1, 3);
  a.disknbr = 2, b.disknbr = 1, c.disknbr = 1;
  a.offset = 5, b.offset = 900, c.offset = 40;
  for (const auto& r : {a, b, c}) add(r);
  ASSERT_EQ(GET_FILES(program), 0);
  sort_after_get_files(program, kNameOrder);
  program.restore.work.browsing = true;
  browse({kDown, kRight, kEsc});  // F000002 tagged
  struct Case {
    int letter;
    const char* order;
  };
  for (const Case& c : {Case{'D', "F000002 F000003 F000001 "}, Case{'T', "F000002 F000003 F000001 "},
                        Case{'A', "F000003 F000001 F000002 "}, Case{'V', "F000003 F000002 F000001 "},
                        Case{'N', "F000001 F000002 F000003 "}}) {
    // The letter goes to the sort menu, and the Esc after it leaves the list.
    keys.when("Change Sort order", {c.letter, kEsc});
    browse({'S'});
    EXPECT_EQ(names(), c.order) << char(c.letter);
    store::FileIndexBuffer record;
    for (int32_t n = 0; n < 3; ++n) {
      RESTRETREC(program, n, record);
      // Byte 16 is the last digit of the name that starts at byte 10. Only F000002 was tagged, so
      // the tag has to travel with its record through each sort.
      EXPECT_EQ(record[kTagAt], record[16] == '2' ? 1 : 0) << char(c.letter);
    }
  }
  keys.when("Change Sort order", {kEsc, kEsc});
  EXPECT_EQ(browse({kF7}), 0) << "Esc leaves the order";
  EXPECT_EQ(keys.keys_left(), 0u);
}

TEST_F(ArchivedList, AFailingSortLeavesTheProgram) {
  load(3);
  // The buffer is dropped and new memory refused, so the sort cannot get its working space and
  // fails with -5.
  program.restore.sort.buffer.reset();
  program.restore.sort.refuse_memory = true;
  keys.when("Change Sort order", {'N'});
  keys.when("Error sorting, rc = -5", {kEnter});
  keys.always("", {kEnter});
  EXPECT_NE(exit_code_of([&] { browse({'S'}); }), -1);
}

// --- printing ---------------------------------------------------------------

struct Printing : ArchivedList {
  // The base class is built first, so the temporary directory already exists when this path is
  // formed.
  fs::path printed = temp.path() / "printer.txt";
  Printing() { dos.drives().printer.file = printed.string(); }
  // The listing in the current layout.
  std::string expected(int rows) {
    std::string out = "\r\n\r\nVelmorix listing of archive files as of 13DEC26\r\n\r\n\r\n";
    out += std::string(plain_heading(program.browser.layout)) + "\r\n";
    bool tagged = false;
    for (int n = 0; n < rows; ++n) out += format_list_row(program, n, tagged) + "\r\n";
    return out;
  }
};

TEST_F(Printing, ListingToAPrinterAFileAndACommand) {
  load(3);
  keys.when("Select which printer you would like to use.", {kEnter});
  (then_leave(), browse({kF8}));
  EXPECT_EQ(testing::read_file(printed), expected(3));

  program.browser.layout = 3;
  keys.when("Select which printer you would like to use.", {'F'});
  keys.when("Enter the target filename:", "C:\\LIST.TXT\r");
  (then_leave(), browse({kF8}));
  EXPECT_EQ(testing::read_file(c_dir() / "LIST.TXT"), expected(3));
  // The printer's file still holds only the first job, printed in layout 1, so the heading of
  // layout 3 must not be in it.
  const std::string first_job = testing::read_file(printed);
  EXPECT_EQ(first_job.find("Name          Description"), std::string::npos)
      << "the printer saw no second job";

  // The file is cleared before a command is set, so the third job has only the command to go to.
  dos.drives().printer = {};
  dos.drives().printer.command = "cat > '" + (temp.path() / "job.txt").string() + "'";
  keys.when("Select which printer you would like to use.", {'N'});
  (then_leave(), browse({kF8}));
  EXPECT_EQ(testing::read_file(temp.path() / "job.txt"), expected(3));
  EXPECT_EQ(keys.keys_left(), 0u);
}

TEST_F(Printing, EscAnywhereReturnsToTheList) {
  load(2);
  keys.when("Select which printer you would like to use.", {kEsc});
  // F2 can only return item 1 if the list is running again after the Esc in the printer menu.
  keys.when("scrolls, F10 accepts", {kF2});
  EXPECT_EQ(browse({kF8}), 1);
  keys.when("Select which printer you would like to use.", {'F'});
  // A name already begun is dropped by Esc, so no file X may appear.
  keys.when("Enter the target filename:", {'X', kEsc});
  keys.when("scrolls, F10 accepts", {kF2});
  EXPECT_EQ(browse({kF8}), 1);
  EXPECT_FALSE(fs::exists(printed));
  EXPECT_FALSE(fs::exists(c_dir() / "X"));
  program.restore.work.browsing = false;
  EXPECT_EQ((then_leave(), browse({kF8})), 0) << "no printing outside browsing and list mode";
  EXPECT_EQ(keys.keys_left(), 0u);
}

TEST_F(Printing, TheProgramsOwnFilesAndBadTargetsAreRefused) {
  load(2);
  // V: is the program's data directory, and two of the targets are files in use there. Their bytes
  // are kept to show that the refusal came before anything was written or cut.
  const std::string work_before = testing::read_file(data_dir() / "DISK.FIL");
  const std::string index_before = testing::read_file(data_dir() / "VLXFILIX.DAT");
  fs::create_directories(c_dir() / "SUB");
  for (const char* target :
       {"V:\\DISK.FIL", "V:\\VLXFILIX.DAT", "C:\\SUB", "Q:\\LIST.TXT", "C:\\NO\\LIST.TXT"}) {
    keys.when("Select which printer you would like to use.", {'F'});
    keys.when("Enter the target filename:", std::string(target) + "\r");
    keys.when("Error opening printer", {kEnter});
    EXPECT_EQ((then_leave(), browse({kF8})), 0) << target;
    EXPECT_EQ(keys.keys_left(), 0u) << target;
  }
  EXPECT_EQ(testing::read_file(data_dir() / "DISK.FIL"), work_before);
  EXPECT_EQ(testing::read_file(data_dir() / "VLXFILIX.DAT"), index_before);
}

TEST_F(Printing, AFullDriveOrARefusingPrinterSaysTheListingIsIncomplete) {
  load(30);
  fs::create_directories(temp.path() / "d");
  // Two clusters of 512 bytes, too little for 30 rows. The drive takes what fits without an error,
  // so the listing has to notice the short count itself; the first 1024 bytes stay in the file.
  dos.drives().set('D', {platform::DriveKind::fixed, temp.path() / "d", std::nullopt, 1024, 512});
  keys.when("Select which printer you would like to use.", {'F'});
  keys.when("Enter the target filename:", "D:\\LIST.TXT\r");
  keys.when("Error printing, listing incomplete", {kEnter});
  EXPECT_EQ((then_leave(), browse({kF8})), 0);
  EXPECT_EQ(testing::read_file(temp.path() / "d" / "LIST.TXT"), expected(30).substr(0, 1024));

  dos.drives().printer = {};
  // The command ends with a code other than zero, which counts as a failed print just like the
  // full drive.
  dos.drives().printer.command = "exit 3";
  keys.when("Select which printer you would like to use.", {kEnter});
  keys.when("Error printing, listing incomplete", {kEnter});
  EXPECT_EQ((then_leave(), browse({kF8})), 0);
  EXPECT_EQ(keys.keys_left(), 0u);
}

TEST_F(Printing, AnUnsetPrinterIsNotReady) {
  load(2);
  // The handler puts up the question about the device. The F answers it with fail, and the listing
  // then reports the error in its own message.
  install_critical_handler(program);
  dos.drives().printer = {};
  keys.when("Select which printer you would like to use.", {'P'});
  keys.when("Not ready error writing device LPT2", {'F'});
  keys.when("Error printing, listing incomplete", {kEnter});
  EXPECT_EQ((then_leave(), browse({kF8})), 0);
  EXPECT_EQ(keys.keys_left(), 0u) << screen();
}

// --- a long list ---------------------------------------------------------------

TEST_F(Printing, HundredThousandRecordsBrowseWhole) {
  constexpr int kCount = 100'000;
  // The work file is written directly from encoded records, already in name order, without going
  // through the index, GET_FILES or the sort.
  std::string bytes;
  for (int i = 1; i <= kCount; ++i) {
    auto record = store::encode(entry(i));
    bytes.append(record.begin(), record.end());
  }
  // The old stream is closed before the file is replaced, so that it cannot write or serve stale
  // data over the new contents.
  std::fclose(program.files.disk_fil);
  program.files.disk_fil = nullptr;
  testing::write_file(data_dir() / "DISK.FIL", bytes);
  ASSERT_EQ(dos.open_stream("V:\\DISK.FIL", "rb+", program.files.disk_fil), 0);
  // The stream is new and GET_FILES did not run, so the buffer and the position index are set up
  // here by hand.
  set_work_buffer(program);
  build_position_index(program);
  WorkFileState& work = program.restore.work;
  work.browsing = true;
  ASSERT_EQ(work.records, kCount);
  EXPECT_LE(work.index.size() * kPositionNodeBytes, 200'000u) << "one node per interval records";

  // 100,000 - 11 + 1 = 99,990 is the first item of the last full page.
  EXPECT_EQ(browse({kEnd, kF2}), kCount - kRows + 1);
  EXPECT_EQ(top_row(), name_of(kCount - kRows + 1));
  EXPECT_EQ(browse({kEnd, kHome, kF2}), 1);
  EXPECT_EQ(browse({'T', kF2}), 1);
  EXPECT_EQ(get_tag(program, kCount - 1), 1);
  // Record 65,536 is the first whose number no longer fits 16 bits; it would turn into 0 if it
  // were cut.
  EXPECT_EQ(get_tag(program, 65'536), 1);
  EXPECT_EQ(browse({'U', kF2}), 1);
  EXPECT_EQ(get_tag(program, kCount - 1), 0);
  keys.when("Select which printer you would like to use.", {kEnter});
  (then_leave(), browse({kF8}));
  const std::string listing = testing::read_file(printed);
  // Six line ends come from the title and heading, and one from each record.
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 6 + kCount);
  EXPECT_NE(listing.find(name_of(kCount) + "  "), std::string::npos);
}

// --- the list step of the activities ----------------------------------------------

TEST_F(ArchivedList, ListActivityBrowsesZoomsAndEnds) {
  for (int i = 1; i <= 3; ++i) add(entry(i));
  program.frame.list_mode = true;
  // Set to something other than 1, so the check at the end shows that the form resets it.
  program.browser.layout = 3;
  // Each reply waits for its text on the screen: F10 accepts the form, F2 zooms the list, and Esc
  // leaves the zoomed list and with it the activity.
  keys.when("Pattern to list", {kF10});
  keys.when("F8 PRINT", {kF2});
  keys.when("List stats -", {kEsc});
  EXPECT_EQ(restore_form(program), 0);
  EXPECT_EQ(program.browser.layout, 1) << "the form starts the list in layout 1";
  EXPECT_FALSE(program.browser.smaller_size) << "F2 switched the size";
  EXPECT_EQ(program.browser.statistics.window, 0) << "the panel is closed";
  EXPECT_TRUE(program.restore.work.index.empty());
  EXPECT_TRUE(kit.centring()) << "centring is back";
  EXPECT_EQ(keys.keys_left(), 0u) << screen();
}

TEST_F(ArchivedList, ZoomedListShowsTheHostNamesOfTheCurrentRecord) {
  add(entry(1));
  store::FILEINDX named = entry(2, "C:\\DATA\\LONG~X7Q\\");
  named.extra1 = "Quarterly Report 2026.pdf";
  named.extra2 = "/Long Directory";
  add(named);
  program.frame.list_mode = true;
  std::vector<std::string> first, second, unzoomed;
  // Keeps rows 21 and 22 of the first frame of each kind: zoomed without host names, zoomed with
  // them, and back at the smaller size. The last kind counts only once host names were seen, so
  // frames from before the zoom are not taken for it.
  keys.on_present = [&](const kit::Screen&) {
    if (!keys.shows("List stats -")) return;
    if (program.browser.smaller_size) {
      if (!second.empty() && unzoomed.empty()) unzoomed = {keys.row_text(21), keys.row_text(22)};
      return;
    }
    auto& rows = keys.shows("Host name:") ? second : first;
    if (rows.empty()) rows = {keys.row_text(21), keys.row_text(22)};
  };
  keys.when("Pattern to list", {kF10});
  keys.when("F8 PRINT", {kF2});
  keys.when("List stats -", {kDown});
  keys.when("Host name: Quarterly Report 2026.pdf", {kF2});
  keys.when("F8 PRINT", {kEsc});
  EXPECT_EQ(restore_form(program), 0);
  EXPECT_EQ(keys.keys_left(), 0u) << screen();
  // A record without host names leaves the (textured) lines as they were.
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0], std::string(80, '\xB0'));
  EXPECT_EQ(first[1], std::string(80, '\xB0'));
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].substr(0, 38), "\xB0\xB0Host name: Quarterly Report 2026.pdf");
  EXPECT_EQ(second[1].substr(0, 36), "\xB0\xB0Host dir:  C:\\DATA\\Long Directory\\");
  // Zoomed out, the smaller list has no host lines under it.
  ASSERT_EQ(unzoomed.size(), 2u);
  EXPECT_EQ(unzoomed[0].find("Host"), std::string::npos) << unzoomed[0];
  EXPECT_EQ(unzoomed[1], std::string(80, '\xB0'));
}

TEST_F(ArchivedList, RestoreListTagAndRun) {
  keys.always("  Waiting  ", {kEnter});
  archive("MEMO.TXT", "memo");
  archive("NOTE.DOC", "note");
  // The archive is closed before the restore reads it, and the originals are removed, so a file
  // found afterwards must have come from the archive.
  ASSERT_EQ(media::pf_close(program, program.media.output_file), 0);
  fs::remove(c_dir() / "DATA" / "MEMO.TXT");
  fs::remove(c_dir() / "DATA" / "NOTE.DOC");
  program.frame.restore_mode = true;
  program.run.overlay_mode = 'Y';
  keys.when("Pattern to restore", {kF10});
  keys.when("immediately?", {'L'});
  // Space tags only the first item, so NOTE.DOC must stay missing after the run.
  keys.when("<SPACE> toggles", {' ', kF10});  // MEMO.TXT, first in name order
  keys.when("Restore request has been completed successfully.", {kEnter});
  EXPECT_EQ(restore_form(program), 0);
  EXPECT_EQ(testing::read_file(c_dir() / "DATA" / "MEMO.TXT"), "memo");
  EXPECT_FALSE(fs::exists(c_dir() / "DATA" / "NOTE.DOC"));
  EXPECT_EQ(keys.keys_left(), 0u) << screen();
}

TEST_F(ArchivedList, LocateReadsTheSelectionAgain) {
  store::FILEINDX a = entry(1), b = entry(2);
  a.description = "budget";
  b.description = "letters";
  add(a);
  add(b);
  program.frame.list_mode = true;
  keys.when("Pattern to list", {kF10});
  keys.when("List stats -", {kF5});
  // Typed in capitals although the description is in small letters, so the search has to disregard
  // case. The prompt is still up for the next reply, whose F10 accepts the text.
  keys.when("Text to locate", "LETTERS");
  keys.when("Text to locate", {kF10});
  keys.when("List stats -", {kEsc});
  EXPECT_EQ(restore_form(program), 0);
  // Two records were in the list before; the form has read the selection again with the text and
  // kept one.
  EXPECT_EQ(program.restore.work.records, 1) << "only the located description";
  EXPECT_EQ(keys.keys_left(), 0u) << screen();
}

}  // namespace
}  // namespace velm::restore
