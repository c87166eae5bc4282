// The utilities that remove archived originals or make them placeholders:
// what each does to a file by its state against the record, through the
// whole activity; the list and its keys; a file swapped in between the
// check and the action; the program's own files.

#include "maintain/zorvdel.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <map>
#include <memory>

#include "app/startup.hpp"
#include "frame/paths.hpp"
#include "frame/temporaries.hpp"
#include "frame/utilities.hpp"
#include "kit/keys.hpp"
#include "maintain/originals.hpp"
#include "media/host_names.hpp"
#include "restore/restore_fixture.hpp"
#include "restore/state.hpp"
#include "store/file_index.hpp"
#include "store/index_strings.hpp"
#include "support/stopped_run.hpp"

namespace velm::maintain {
namespace {

namespace fs = std::filesystem;
using kit::kKeyF10;
using kit::kKeyF5;
using kit::kKeyF7;
using kit::kKeyRight;
using restore::kEnter;
using restore::kEsc;

constexpr const char* kSizeText = "File on disk is different size than when archived... Skipping";
constexpr const char* kDateText = "File on disk has different date than when archived (modified).  Skipping";
constexpr const char* kNotDeletedText = "File could not be deleted (error 5)... Skipping";
constexpr const char* kNotTheFile = "File on disk is not the file archived... Skipping";

// A host file's modification time, local as DOS stamps are.
void set_mtime(const fs::path& path, int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  const timespec times[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

struct OriginalsSet : restore::ArchiveSet {
  OriginalsSet() {
    keys.always("Skipping", {kEnter});
    keys.on_present = [this](const kit::Screen& screen) { note_skips(screen); };
  }

  fs::path host(const std::string& name) const { return c_dir() / "DATA" / name; }

  // C:\DATA\name written, dated 3 June 1992 14:10, and its record as an
  // archive run would have made it.
  store::FILEINDX original(const std::string& name, const std::string& bytes = std::string(100, 'x')) {
    testing::write_file(host(name), bytes);
    set_mtime(host(name), 1992, 6, 3, 14, 10);
    return record_of(name);
  }
  store::FILEINDX record_of(const std::string& name) {
    FoundEntry found;
    EXPECT_EQ(find_first(program, "C:\\DATA\\" + name, 0x07, found), 0) << name;
    store::FILEINDX r;
    store::set_fixed_text(r.filename, name);
    r.directory = "C:\\DATA\\";
    r.fsize = int32_t(found.fsize);
    r.fdate = found.fdate;
    r.ftime = found.ftime;
    r.fattr = found.attribute;
    r.arcdate = make_dos_date(2026, 12, 1);
    r.disknbr = r.ldisknbr = 1;
    return r;
  }

  void put_index(const std::vector<store::FILEINDX>& records) {
    std::string bytes;
    for (const auto& r : records) {
      const auto one = store::encode(r);
      bytes.append(one.begin(), one.end());
    }
    // Written over the open index in place: its handle sees the records.
    testing::write_file(data_dir() / "VLXFILIX.DAT", bytes);
  }

  // The keys of a run that processes the newest copies at once.
  void script_process(int mode) {
    if (mode == kPrepareFiles) keys.when("Do you want to continue?", "Y");
    keys.when("Press F10 to begin or ESC to abort", {kKeyF10});
    keys.when("Do you want to list the files, or process them immediately?", "P");
    keys.when(mode == kRemoveFiles ? "Are you sure you wish to delete the files now?"
                                   : "Are you sure you wish to reset time/size on files?",
              "Y");
    keys.when(mode == kRemoveFiles ? "Files successfully deleted" : "File successfully processed", {kEnter});
  }

  // Every "...Skipping" message shown, by the name on its first line.
  void note_skips(const kit::Screen& screen) {
    for (int row = 1; row < kit::kRows; ++row) {
      const std::string text = screen.row_text(row);
      if (text.find("Skipping") == std::string::npos) continue;
      const std::string above = screen.row_text(row - 1);
      const std::size_t at = above.find("C:\\DATA\\");
      if (at == std::string::npos) continue;
      const std::string path = above.substr(at, above.find(' ', at) - at);
      for (const char* known : {kSizeText, kDateText, kNotTheFile, kNotDeletedText})
        if (text.find(known) != std::string::npos) skips[path.substr(8)] = known;
    }
  }

  struct stat stat_of(const std::string& name) const {
    struct stat st {};
    EXPECT_EQ(::lstat(host(name).c_str(), &st), 0) << name;
    return st;
  }
  // The DOS stamp and attributes of C:\DATA\name.
  FoundEntry found(const std::string& name) {
    FoundEntry entry;
    EXPECT_EQ(find_first(program, "C:\\DATA\\" + name, 0x07, entry), 0) << name;
    return entry;
  }

  std::map<std::string, std::string> skips;
};

struct Originals : ::testing::Test, OriginalsSet {};

// --- a file's state against its record ----------------------------------------------

enum class State { missing, placeholder, size_differs, date_differs, time_differs, matches, read_only };

struct StateCase {
  const char* name;
  State state;
};
const StateCase kStates[] = {
    {"MISSING.TXT", State::missing},   {"PLACE.TXT", State::placeholder}, {"SIZE.TXT", State::size_differs},
    {"DATE.TXT", State::date_differs}, {"TIME.TXT", State::time_differs}, {"SAME.TXT", State::matches},
    {"RDONLY.TXT", State::read_only},
};

// What became of the file afterwards.
enum class After { gone, as_it_was, placeholder, read_only_placeholder };

struct Expected {
  State state;
  After after;
  const char* message;  // nullptr: none
};

// Sets up every state of kStates: the index records and the files.
void set_up_states(Originals& t) {
  std::vector<store::FILEINDX> records;
  for (const StateCase& c : kStates) {
    store::FILEINDX r = t.original(c.name);
    switch (c.state) {
      case State::missing: fs::remove(t.host(c.name)); break;
      case State::placeholder:
        testing::write_file(t.host(c.name), "");
        set_mtime(t.host(c.name), 1992, 6, 3, 0, 0);
        break;
      case State::size_differs:
        testing::write_file(t.host(c.name), std::string(101, 'x'));
        set_mtime(t.host(c.name), 1992, 6, 3, 14, 10);
        break;
      case State::date_differs: set_mtime(t.host(c.name), 1992, 6, 4, 14, 10); break;
      case State::time_differs: set_mtime(t.host(c.name), 1992, 6, 3, 14, 12); break;
      case State::matches: break;
      case State::read_only:
        fs::permissions(t.host(c.name),
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        r = t.record_of(c.name);  // the record carries the read-only attribute
        EXPECT_EQ(r.fattr & platform::kAttrReadOnly, platform::kAttrReadOnly);
        break;
    }
    records.push_back(r);
  }
  t.put_index(records);
}

void expect_after(Originals& t, const StateCase& c, After after, int mode) {
  SCOPED_TRACE(std::string(c.name) + (mode == kRemoveFiles ? " removing" : " preparing"));
  const uint16_t date = make_dos_date(1992, 6, 3);
  switch (after) {
    case After::gone: EXPECT_FALSE(fs::exists(t.host(c.name))); break;
    case After::as_it_was:
      if (c.state == State::missing) {
        EXPECT_FALSE(fs::exists(t.host(c.name)));
      } else {
        ASSERT_TRUE(fs::exists(t.host(c.name)));
        EXPECT_EQ(fs::file_size(t.host(c.name)), c.state == State::placeholder    ? 0u
                                                 : c.state == State::size_differs ? 101u
                                                                                  : 100u);
      }
      break;
    case After::placeholder:
    case After::read_only_placeholder: {
      ASSERT_TRUE(fs::exists(t.host(c.name)));
      EXPECT_EQ(fs::file_size(t.host(c.name)), 0u);
      const FoundEntry entry = t.found(c.name);
      EXPECT_EQ(entry.fdate, date);
      EXPECT_EQ(entry.ftime, 0);
      EXPECT_EQ(entry.attribute & platform::kAttrReadOnly,
                after == After::read_only_placeholder ? platform::kAttrReadOnly : 0);
      break;
    }
  }
}

TEST_F(Originals, EachStateByMode) {
  struct ModeCase {
    int mode;
    std::vector<Expected> expected;  // in the order of kStates
  };
  const ModeCase modes[] = {
      {kRemoveFiles,
       {{State::missing, After::as_it_was, nullptr},
        {State::placeholder, After::as_it_was, kSizeText},
        {State::size_differs, After::as_it_was, kSizeText},
        {State::date_differs, After::as_it_was, kDateText},
        {State::time_differs, After::as_it_was, kDateText},
        {State::matches, After::gone, nullptr},
        // DOS deletes no read-only file; the closing message must not
        // count it among those deleted.
        {State::read_only, After::as_it_was, kNotDeletedText}}},
      {kPrepareFiles,
       {{State::missing, After::placeholder, nullptr},
        {State::placeholder, After::as_it_was, nullptr},
        {State::size_differs, After::as_it_was, kSizeText},
        {State::date_differs, After::as_it_was, kDateText},
        {State::time_differs, After::as_it_was, kDateText},
        {State::matches, After::placeholder, nullptr},
        {State::read_only, After::read_only_placeholder, nullptr}}},
  };
  for (const ModeCase& m : modes) {
    skips.clear();
    set_up_states(*this);
    script_process(m.mode);
    EXPECT_EQ(ZORVDEL(program, m.mode), 0);
    EXPECT_EQ(keys.keys_left(), 0u);
    for (std::size_t i = 0; i < m.expected.size(); ++i) {
      const StateCase& c = kStates[i];
      expect_after(*this, c, m.expected[i].after, m.mode);
      const auto shown = skips.find(c.name);
      if (m.expected[i].message)
        EXPECT_TRUE(shown != skips.end() && shown->second == m.expected[i].message) << c.name;
      else
        EXPECT_TRUE(shown == skips.end()) << c.name << ": " << shown->second;
    }
    for (const StateCase& c : kStates)
      if (fs::exists(host(c.name))) fs::permissions(host(c.name), fs::perms::owner_all);
  }
}

// --- which records are acted on -------------------------------------------------------

// Of two copies of a file the newest is the one compared, and the form's
// dates admit records by their archive date, both days included. The file
// matches the copy archived on 1 November; the other copy, archived on 1
// December, is of a day older or newer file.
TEST_F(Originals, ProcessComparesTheNewestCopyTheFormAdmits) {
  struct Case {
    const char* name;
    int other_day;       // the other copy's file date against the matching one's
    const char* before;  // the form's dates, in days before today (13 December)
    const char* after;
    bool deleted;
    bool found = true;
  };
  const Case cases[] = {
      {"the newest matches", -1, "", "", true},
      {"the newest differs", +1, "", "", false},
      {"BEFORE 30 November admits only the matching copy", +1, "13", "", true},
      {"AFTER 1 December admits the other copy", +1, "", "12", false},
      {"AFTER 2 December admits none", +1, "", "11", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    skips.clear();
    store::FILEINDX matching = original("TWICE.TXT");
    matching.arcdate = make_dos_date(2026, 11, 1);
    store::FILEINDX other = matching;
    other.fdate = uint16_t(matching.fdate + c.other_day);
    other.arcdate = make_dos_date(2026, 12, 1);
    put_index({other, matching});
    program.maintain.form.before_text = c.before;
    program.maintain.form.after_text = c.after;
    if (c.found) {
      script_process(kRemoveFiles);
    } else {
      keys.when("Press F10 to begin or ESC to abort", {kKeyF10});
      keys.when("No files found to process", {kEnter});
    }
    EXPECT_EQ(ZORVDEL(program, kRemoveFiles), 0);
    EXPECT_EQ(keys.keys_left(), 0u);
    EXPECT_EQ(fs::exists(host("TWICE.TXT")), !c.deleted);
    EXPECT_EQ(skips.count("TWICE.TXT"), c.found && !c.deleted ? 1u : 0u);
  }
}

// Chosen by hand: only the tagged file is acted on; the list cannot be
// sorted again or left for a description search; Esc leaves every file.
TEST_F(Originals, TheListActsOnTaggedFilesOnly) {
  put_index({original("A.TXT"), original("B.TXT")});
  bool sort_menu_seen = false;
  keys.on_present = [&](const kit::Screen& screen) {
    for (int row = 0; row < kit::kRows; ++row)
      if (screen.row_text(row).find("Change Sort order") != std::string::npos) sort_menu_seen = true;
  };
  keys.when("Press F10 to begin or ESC to abort", {kKeyF10});
  keys.when("Do you want to list the files, or process them immediately?", "L");
  keys.when("Select files for deletion", {'S', kKeyF7, kKeyF5, kEsc});
  EXPECT_EQ(ZORVDEL(program, kRemoveFiles), 0);
  EXPECT_TRUE(fs::exists(host("A.TXT")) && fs::exists(host("B.TXT")));
  EXPECT_EQ(program.restore.work.records, 0);

  keys.when("Press F10 to begin or ESC to abort", {kKeyF10});
  keys.when("Do you want to list the files, or process them immediately?", "L");
  keys.when("Select files for deletion", {kKeyRight, kKeyF10});  // A.TXT comes first by name
  keys.when("Are you sure you wish to delete the files now?", "Y");
  keys.when("Files successfully deleted", {kEnter});
  EXPECT_EQ(ZORVDEL(program, kRemoveFiles), 0);
  EXPECT_EQ(keys.keys_left(), 0u);
  EXPECT_FALSE(fs::exists(host("A.TXT")));
  EXPECT_TRUE(fs::exists(host("B.TXT")));
  EXPECT_FALSE(sort_menu_seen);
  EXPECT_FALSE(program.browser.include_deleted);
  EXPECT_FALSE(program.browser.locate_request);
}

// The ways out before any file is touched, and what they answer.
TEST_F(Originals, DecliningTouchesNoFile) {
  struct Case {
    const char* name;
    int mode;
    std::function<void(kit::HeadlessBackend&)> script;
    int result;
  };
  const auto form_then = [](const char* text, std::vector<int> answer) {
    return [text, answer](kit::HeadlessBackend& k) {
      k.when("Press F10 to begin or ESC to abort", {kKeyF10});
      k.when(text, answer);
    };
  };
  const Case cases[] = {
      {"the explanation answered No", kPrepareFiles, [](kit::HeadlessBackend& k) { k.type("N"); }, 0},
      {"the form left with Esc", kRemoveFiles, [](kit::HeadlessBackend& k) { k.type({kEsc}); }, 0},
      {"the choice left with Esc", kRemoveFiles, form_then("process them immediately?", {kEsc}), 0},
      {"the deletion declined", kRemoveFiles, form_then("process them immediately?", {'P', 'N'}), -1},
      {"the deletion's default", kRemoveFiles, form_then("process them immediately?", {'P', kEnter}), -1},
      {"the placeholders declined", kPrepareFiles,
       [&](kit::HeadlessBackend& k) {
         k.type("Y");
         form_then("process them immediately?", {'P', 'N'})(k);
       },
       -1},
  };
  put_index({original("B.TXT")});
  for (const Case& c : cases) {
    c.script(keys);
    EXPECT_EQ(ZORVDEL(program, c.mode), c.result) << c.name;
    EXPECT_EQ(keys.keys_left(), 0u) << c.name;
    EXPECT_EQ(fs::file_size(host("B.TXT")), 100u) << c.name;
  }
}

// A date the parser refuses shows the form again, with what was typed;
// the selection goes to the file index without touching what the restore
// forms keep.
TEST_F(Originals, AnInvalidDateShowsTheFormAgain) {
  put_index({original("A.TXT")});
  program.restore.selection.path = "\\KEEP\\";
  program.maintain.form.after_text = "31FEB92";
  keys.when("Press F10 to begin or ESC to abort", {kKeyF10});
  keys.when("Date 31FEB92 invalid", {kEnter});
  keys.when("31FEB92", {kEsc});
  EXPECT_EQ(ZORVDEL(program, kRemoveFiles), 0);
  EXPECT_EQ(keys.keys_left(), 0u);
  EXPECT_EQ(program.frame.help_context, 4);

  program.maintain.form.after_text.clear();
  script_process(kRemoveFiles);
  EXPECT_EQ(ZORVDEL(program, kRemoveFiles), 0);
  EXPECT_FALSE(fs::exists(host("A.TXT")));
  EXPECT_EQ(program.restore.selection.path, "\\KEEP\\");
  EXPECT_FALSE(program.restore.selection.include_deleted);
}

// --- the file acted on is the file looked at -----------------------------------------

// Between the look and the action the name comes to lead to another file
// of the same size and stamps, or, where the original was missing, a file
// comes under its name: that file is left whole, with a message.
TEST_F(Originals, AFileThatComesUnderTheNameIsLeftWhole) {
  struct Case {
    const char* name;
    int mode;
    platform::Op at;  // the first operation of its kind on C: is the action
    bool missing;
  };
  const Case cases[] = {
      {"removing", kRemoveFiles, platform::Op::remove, false},
      {"making a placeholder", kPrepareFiles, platform::Op::rename, false},
      {"making a missing file's placeholder", kPrepareFiles, platform::Op::rename, true},
  };
  const std::string theirs(100, 'y');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    skips.clear();
    put_index({original("SWAP.TXT")});
    if (c.missing) fs::remove(host("SWAP.TXT"));
    bool swapped = false;
    dos.set_operation_observer([&](int drive, platform::Op op) {
      if (swapped || drive != 'C' - 'A' || op != c.at) return;
      swapped = true;
      testing::write_file(c_dir() / "THEIRS", theirs);
      set_mtime(c_dir() / "THEIRS", 1992, 6, 3, 14, 10);
      fs::rename(c_dir() / "THEIRS", host("SWAP.TXT"));
    });
    script_process(c.mode);
    EXPECT_EQ(ZORVDEL(program, c.mode), 0);
    dos.set_operation_observer({});
    EXPECT_TRUE(swapped);
    EXPECT_EQ(testing::read_file(host("SWAP.TXT")), theirs);
    EXPECT_EQ(skips["SWAP.TXT"], kNotTheFile);
    for (const auto& entry : fs::directory_iterator(host("")))  // no temporary left
      EXPECT_FALSE(is_temporary_name(entry.path().filename().string())) << entry.path();
  }
}

// A link in the name's place leads nowhere: neither the file it points to
// nor the link is touched.
TEST_F(Originals, ALinkIsNeverFollowed) {
  const store::FILEINDX record = original("LINKED.TXT");
  fs::rename(host("LINKED.TXT"), c_dir() / "TARGET.TXT");
  fs::create_symlink("../TARGET.TXT", host("LINKED.TXT"));
  put_index({record});
  for (int mode : {kRemoveFiles, kPrepareFiles}) {
    skips.clear();
    script_process(mode);
    EXPECT_EQ(ZORVDEL(program, mode), 0);
    EXPECT_TRUE(fs::is_symlink(host("LINKED.TXT"))) << mode;
    EXPECT_EQ(fs::file_size(c_dir() / "TARGET.TXT"), 100u) << mode;
    EXPECT_EQ(skips["LINKED.TXT"], kNotTheFile) << mode;
  }
}

// The system's names and the program's own data files are never acted on,
// however well they match their records.
TEST_F(Originals, ProtectedFilesAreNeverTouched) {
  std::vector<store::FILEINDX> records = {original("DISK.FIL"), original("COMMAND.COM")};
  FoundEntry found;
  ASSERT_EQ(find_first(program, "V:\\VLXMORIX.DAT", 0x07, found), 0);
  store::FILEINDX options;
  store::set_fixed_text(options.filename, "VLXMORIX.DAT");
  options.directory = "V:\\";
  options.fsize = int32_t(found.fsize);
  options.fdate = found.fdate;
  options.ftime = found.ftime;
  records.push_back(options);
  put_index(records);
  const std::string before = testing::read_file(data_dir() / "VLXMORIX.DAT");
  for (int mode : {kRemoveFiles, kPrepareFiles}) {
    script_process(mode);
    EXPECT_EQ(ZORVDEL(program, mode), 0);
    EXPECT_EQ(fs::file_size(host("DISK.FIL")), 100u) << mode;
    EXPECT_EQ(fs::file_size(host("COMMAND.COM")), 100u) << mode;
    EXPECT_EQ(testing::read_file(data_dir() / "VLXMORIX.DAT"), before) << mode;
  }
}

// A missing original comes back as a placeholder in its old directory,
// which is made again, under the host names its record carries.
TEST_F(Originals, AMissingFileComesBackWhereItWas) {
  fs::create_directories(c_dir() / "Old Projects");
  testing::write_file(c_dir() / "Old Projects" / "Quarterly Report.txt", std::string(100, 'q'));
  set_mtime(c_dir() / "Old Projects" / "Quarterly Report.txt", 1992, 6, 3, 14, 10);
  FoundEntry directory, file;
  ASSERT_EQ(find_first(program, "C:\\*.*", platform::kAttrDirectory, directory), 0);
  while (!(directory.attribute & platform::kAttrDirectory) || directory.name == "DATA")
    ASSERT_EQ(find_next(program, directory), 0);
  const std::string dos_directory = "C:\\" + directory.name + "\\";
  ASSERT_EQ(find_first(program, dos_directory + "*.*", 0, file), 0);
  store::FILEINDX record;
  store::set_fixed_text(record.filename, file.name);
  record.directory = dos_directory;
  record.fsize = 100;
  record.fdate = file.fdate;
  record.ftime = file.ftime;
  record.fattr = platform::kAttrReadOnly | platform::kAttrArchive;
  const media::Extras extras = media::encode_host_names({"Quarterly Report.txt", {"Old Projects"}});
  record.extra1 = extras.extra1;
  record.extra2 = extras.extra2;
  put_index({record});
  fs::remove_all(c_dir() / "Old Projects");

  script_process(kPrepareFiles);
  EXPECT_EQ(ZORVDEL(program, kPrepareFiles), 0);
  const fs::path placeholder = c_dir() / "Old Projects" / "Quarterly Report.txt";
  ASSERT_TRUE(fs::exists(placeholder));
  EXPECT_EQ(fs::file_size(placeholder), 0u);
  FoundEntry made;
  ASSERT_EQ(find_first(program, dos_directory + file.name, 0x07, made), 0);
  EXPECT_EQ(made.fdate, make_dos_date(1992, 6, 3));
  EXPECT_EQ(made.ftime, 0);
  EXPECT_EQ(made.attribute & platform::kAttrReadOnly, platform::kAttrReadOnly);
}

// --- stopped on the way -----------------------------------------------------------------

// The process ends at each operation on C: in turn while placeholders are
// made, one from a file, one where the file was missing: each name then
// holds the original whole or a whole placeholder (or, for the missing one,
// nothing); a run afterwards finishes both and leaves no temporary file.
class PlaceholdersStopped : public ::testing::Test {
 protected:
  static constexpr int kOriginalsDrive = 'C' - 'A';

  static std::unique_ptr<OriginalsSet> set_up() {
    auto set = std::make_unique<OriginalsSet>();
    store::FILEINDX missing = set->original("MISSING.TXT");
    fs::remove(set->host("MISSING.TXT"));
    set->put_index({set->original("SAME.TXT"), missing});
    return set;
  }

  static void run(OriginalsSet& set) {
    set.script_process(kPrepareFiles);
    try {
      (void)ZORVDEL(set.program, kPrepareFiles);
    } catch (const ProgramEnd&) {
    } catch (const kit::NoMoreKeys&) {}
  }

  static bool placeholder(OriginalsSet& set, const std::string& name) {
    const FoundEntry entry = set.found(name);
    return entry.fsize == 0 && entry.ftime == 0 && entry.fdate == make_dos_date(1992, 6, 3);
  }

  static void expect_whole(OriginalsSet& set, int k, bool finished) {
    SCOPED_TRACE("stopped at operation " + std::to_string(k));
    ASSERT_TRUE(fs::exists(set.host("SAME.TXT")));
    const bool original = testing::read_file(set.host("SAME.TXT")) == std::string(100, 'x') &&
                          set.found("SAME.TXT").ftime == set.record_of("SAME.TXT").ftime;
    EXPECT_TRUE(placeholder(set, "SAME.TXT") || (original && !finished));
    if (fs::exists(set.host("MISSING.TXT")) || finished) {
      EXPECT_TRUE(placeholder(set, "MISSING.TXT"));
    }
    for (const auto& entry : fs::directory_iterator(set.host(""))) {
      const std::string name = entry.path().filename().string();
      if (finished || name == "SAME.TXT" || name == "MISSING.TXT") {
        EXPECT_TRUE(name == "SAME.TXT" || name == "MISSING.TXT") << name;
      } else {
        EXPECT_TRUE(is_temporary_name(name)) << name;
      }
    }
  }

  static int operations_of_a_run() {
    int operations = 0;
    auto set = set_up();
    set->dos.set_operation_observer([&](int drive, platform::Op) { operations += drive == kOriginalsDrive; });
    run(*set);
    expect_whole(*set, -1, true);
    return operations;
  }
};

// A failing operation ends the program or skips the file, and leaves no
// name cut short either.
TEST_F(PlaceholdersStopped, EveryOperationFailing) {
  const int operations = operations_of_a_run();
  ASSERT_GT(operations, 10);
  for (int k = 0; k < operations; ++k) {
    auto set = set_up();
    set->keys.always("", {kEnter});  // every message
    set->dos.inject_fault({'C', platform::Op::any, platform::kCritGeneralFailure, 1, k});
    run(*set);
    set->dos.clear_faults();
    expect_whole(*set, k, false);
  }
}

TEST_F(PlaceholdersStopped, ProcessEndingAtEveryOperation) {
  const int operations = operations_of_a_run();
  ASSERT_GT(operations, 10);
  for (int k = 0; k < operations; ++k) {
    auto set = set_up();
    ASSERT_TRUE(testing::run_stopped_at(set->dos, kOriginalsDrive, k, [&] { run(*set); }))
        << "operation " << k;
    expect_whole(*set, k, false);
    run(*set);
    expect_whole(*set, k, true);
  }
}

// --- from the menu --------------------------------------------------------------------

TEST(UtilitiesMenu, BothUtilitiesAreReachedFromIt) {
  testing::ProgramFixture f;
  f.keys.when("Main Menu", "U");
  f.keys.when("Utilties", "R");
  f.keys.when("Press F10 to begin or ESC to abort", {kEsc});
  f.keys.when("Main Menu", "U");
  f.keys.when("Utilties", "E");
  f.keys.when("Do you want to continue?", "N");
  f.keys.when("Main Menu", "E");
  EXPECT_EQ(f.exit_code_of([&] { run_program(f.program, {"V:\\VELM.EXE", "/NC"}); }), 0);
  EXPECT_EQ(f.keys.keys_left(), 0u);
}

}  // namespace
}  // namespace velm::maintain
