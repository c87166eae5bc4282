// Directory listings that hostile trees cannot make endless or expensive:
// an alias space filled on purpose, and a big directory whose times keep
// moving.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_snapshot.hpp"
#include "platform/dos.hpp"
#include "platform/host.hpp"
#include "platform/listing.hpp"
#include "platform/names.hpp"
#include "temp_drive.hpp"

namespace velm::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A name without a single DOS name character: its aliases are all "~XXXX".
const std::string kNameless = "\xc3\xa9";  // é

// Every alias the search would try for kNameless, as plain host names.
std::set<std::string> aliases_tried(unsigned tries) {
  std::set<std::string> out;
  for (unsigned salt = 0; salt < tries; ++salt) out.insert(alias_for(kNameless, salt));
  return out;
}

TEST(AliasSearch, GivesUpOnASpaceFilledOnPurposeAndLeavesTheNameOut) {
  std::set<std::string> taken = aliases_tried(kAliasTries);
  std::vector<std::string> names(taken.begin(), taken.end());
  names.push_back(kNameless);
  testing::Watchdog watchdog(10s);  // generous: the machine may be busy, a hang is endless
  DirListing full = DirListing::build(names);
  EXPECT_EQ(full.left_out, std::vector<std::string>{kNameless});
  EXPECT_EQ(full.entries.size(), taken.size()) << "every plain name keeps its own";

  // With the last try free the name takes it.
  const std::string last = alias_for(kNameless, kAliasTries - 1);
  std::erase(names, last);
  DirListing one_free = DirListing::build(names);
  EXPECT_TRUE(one_free.left_out.empty());
  ASSERT_NE(one_free.find(last), nullptr);
  EXPECT_EQ(one_free.find(last)->host, kNameless);
}

TEST(AliasSearch, ACrowdedHonestSpaceStillNamesEveryone) {
  std::vector<std::string> names;
  for (int i = 0; i < 60'000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "long name %05d.text", i);  // all LON~xxxx.TEX
    names.emplace_back(name);
  }
  DirListing listing = DirListing::build(names);
  EXPECT_TRUE(listing.left_out.empty());
  EXPECT_EQ(listing.entries.size(), names.size());
  EXPECT_EQ(listing.find(alias_for("long name 00000.text"))->host, "long name 00000.text")
      << "a name met by no earlier alias keeps its first";
}

class Listings : public testing::TempDrive {
 protected:
  void SetUp() override {
    TempDrive::SetUp();
    // No simulated capacity: these directories hold thousands of files.
    dos->drives().set('C', DriveSpec{.kind = DriveKind::fixed, .root = root});
  }
  // A directory of `count` files, and a descriptor for it.
  Fd directory(const char* name, int count) {
    dir = root / name;
    fs::create_directories(dir);
    for (int i = 0; i < count; ++i) add(i);
    return Fd(open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  void add(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "entry number %05d.txt", i);
    Fd made(open((dir / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    ASSERT_TRUE(made);
  }

  fs::path dir;
  ListingCache cache;
};

TEST_F(Listings, ABigDirectoryIsBuiltOncePerChangeOfItsNames) {
  constexpr int kFiles = 5000;
  Fd fd = directory("BIG", kFiles);
  auto first = cache.get(fd.get());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->entries.size(), std::size_t(kFiles));
  for (int call = 0; call < 50; ++call) {  // its times move on every call, its names do not
    ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), nullptr, 0), 0);
    EXPECT_EQ(cache.get(fd.get()), first);
  }
  EXPECT_EQ(cache.builds(), 1u);

  add(kFiles);
  auto grown = cache.get(fd.get());
  EXPECT_EQ(grown->entries.size(), std::size_t(kFiles) + 1);
  for (int call = 0; call < 20; ++call) EXPECT_EQ(cache.get(fd.get()), grown);
  EXPECT_EQ(cache.builds(), 2u) << "one change, one build";
}

TEST_F(Listings, AChangeRightAfterAListingIsSeen) {
  // Where directory times move in ticks, a change in the tick of the
  // listing before it leaves the times as they were.
  Fd fd = directory("SMALL", 0);
  for (int i = 0; i < 200; ++i) {
    ASSERT_NE(cache.get(fd.get()), nullptr);
    add(i);
    ASSERT_EQ(cache.get(fd.get())->entries.size(), std::size_t(i + 1)) << "entry " << i << " unseen";
  }
}

TEST_F(Listings, DosCallsOnAFilledAliasSpaceComeBack) {
  fs::path crafted = root / "CRAFTED";
  fs::create_directories(crafted);
  for (const auto& name : aliases_tried(kAliasTries)) std::ofstream(crafted / name) << "plain";
  std::ofstream(crafted / kNameless) << "nameless";
  testing::Watchdog watchdog(10s);  // generous: the machine may be busy, a hang is endless
  int found = 0;
  SearchArea area{};
  watchdog.pet("find first");
  for (uint16_t e = dos->find_first("C:\\CRAFTED\\*.*", 0, area); e == 0; e = dos->find_next(area)) {
    watchdog.pet("find next");
    ++found;
  }
  EXPECT_EQ(found, int(aliases_tried(kAliasTries).size())) << "all but the nameless one";
  watchdog.pet("create");
  EXPECT_EQ(write_file("C:\\CRAFTED\\NEW.TXT", "new"), 0);
  EXPECT_EQ(read_file("C:\\CRAFTED\\NEW.TXT"), "new");
}

}  // namespace
}  // namespace velm::platform
