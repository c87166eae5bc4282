// The utilities that remove archived originals or make them placeholders:
// what each does to a file by its state against the record, through the
// whole activity; the list and its keys; a file swapped in between the
// check and the action; the program's own files.

#include "maintain/zorvdel.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <map>

#include "frame/paths.hpp"
#include "frame/utilities.hpp"
#include "maintain/originals.hpp"
#include "restore/restore_fixture.hpp"
#include "restore/state.hpp"
#include "store/file_index.hpp"
#include "store/index_strings.hpp"

namespace velm::maintain {
namespace {

namespace fs = std::filesystem;
using restore::kEnter;
using restore::kEsc;
constexpr int kF10 = -68;
constexpr int kRight = -77;

constexpr const char* kSizeText = "File on disk is different size than when archived... Skipping";
constexpr const char* kDateText = "File on disk has different date than when archived (modified).  Skipping";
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

struct Originals : ::testing::Test, restore::ArchiveSet {
  Originals() {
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
    keys.when("Press F10 to begin or ESC to abort", {kF10});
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
      for (const char* known : {kSizeText, kDateText, kNotTheFile})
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

// --- a file's state against its record ----------------------------------------------

enum class State { missing, placeholder, size_differs, date_differs, time_differs, matches, read_only };

struct StateCase {
  const char* name;
  State state;
};
const StateCase kStates[] = {
    {"MISSING.TXT", State::missing},      {"PLACE.TXT", State::placeholder}, {"SIZE.TXT", State::size_differs},
    {"DATE.TXT", State::date_differs},    {"TIME.TXT", State::time_differs}, {"SAME.TXT", State::matches},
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
        fs::permissions(t.host(c.name), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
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
        // DOS deletes no read-only file, and the failure is not reported.
        {State::read_only, After::as_it_was, nullptr}}},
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

}  // namespace
}  // namespace velm::maintain
