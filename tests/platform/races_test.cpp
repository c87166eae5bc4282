// DOS calls racing a process that swaps entries of the drive under them:
// directories exchanged with links to outside, links made and removed, a
// final name exchanged between a link inside and a link outside, a file
// exchanged with a FIFO. Whatever the timing, the tree outside the drive
// stays as it was, no call hangs, and every call answers its normal result
// or a DOS error. Each race runs with the kernel's resolution and with our
// own walk.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "host_snapshot.hpp"
#include "platform/dos.hpp"
#include "platform/host.hpp"
#include "temp_drive.hpp"

namespace velm::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kCalls = 1500;
// A race goes on, past its calls and swaps, until it has proved something
// (a call got through, a link was met): a loaded machine may take long for
// that. The watchdog still catches a call that hangs.
constexpr auto kLongest = 30s;
// Calls go on until the swaps have had their share of the machine too: on
// a loaded one the calls could otherwise all end before the swapper runs.
constexpr int kSwaps = 300;

// The exchange kinds swap two entries in one atomic step, so the name the calls use always exists.
// churn_directory works in several steps and leaves moments when the name is absent.
enum class Swap { exchange_directory, churn_directory, exchange_final_link, exchange_fifo };

// Declared ahead because Call takes a Race and Race in turn holds a Call.
struct Race;
using Call = std::function<uint16_t(Dos&, const Race&, int)>;

struct Race {
  // Becomes part of the gtest test name, so it may hold only letters, digits and underscores.
  std::string name;
  Swap swap;
  std::string dir;   // the directory the calls work in
  std::string file;  // the file they work on
  Call call;
};

void PrintTo(const Race& race, std::ostream* out) { *out << race.name; }

// Gives each iteration its own name: "C:\\D", "F" and 7 make C:\D\F00007. An entry left behind
// when the directory was swapped away mid-call then cannot get in the way of the next call.
std::string numbered(const std::string& dir, const char* prefix, int i) {
  char name[16];
  std::snprintf(name, sizeof name, "%s%05d", prefix, i);
  return dir + "\\" + name;
}

// Closes the handle even when the write failed, so that a long race does not run out of handles.
// The write's error wins over the close's.
uint16_t write_through(Dos& dos, Handle h, const char* text) {
  uint32_t done = 0;
  uint16_t e = dos.write(h, text, uint32_t(std::strlen(text)), done);
  uint16_t c = dos.close(h);
  return e ? e : c;
}

uint16_t create_write(Dos& dos, const Race& r, int i) {
  Handle h = 0;
  if (uint16_t e = dos.create(numbered(r.dir, "F", i) + ".TXT", 0, h)) return e;
  return write_through(dos, h, "new");
}

uint16_t open_write(Dos& dos, const Race& r, int) {
  Handle h = 0;
  if (uint16_t e = dos.open(r.file, Access::read_write, h)) return e;
  return write_through(dos, h, "X");
}

uint16_t create_over(Dos& dos, const Race& r, int) {
  Handle h = 0;
  if (uint16_t e = dos.create(r.file, 0, h)) return e;
  return write_through(dos, h, "rewritten");
}

// Both sides of the swap have a file of this name. Those outside begin with "OUTSIDE" and those
// inside never contain it, so the text read tells which file was reached.
uint16_t read_back(Dos& dos, const Race& r, int) {
  Handle h = 0;
  if (uint16_t e = dos.open(r.file, Access::read, h)) return e;
  char buffer[64] = {};
  uint32_t done = 0;
  uint16_t e = dos.read(h, buffer, sizeof buffer, done);
  EXPECT_EQ(std::string(buffer, done).find("OUTSIDE"), std::string::npos) << "read a file outside the drive";
  (void)dos.close(h);  // read only
  return e;
}

// If the swap falls between the two calls, the remove answers an error and the new directory stays
// where it was made.
uint16_t make_and_remove_directory(Dos& dos, const Race& r, int i) {
  std::string dir = numbered(r.dir, "N", i);
  if (uint16_t e = dos.make_directory(dir)) return e;
  return dos.remove_directory(dir);
}

// V.TXT also exists outside, so a create or remove that went through the link would hit a watched
// file.
uint16_t create_and_remove(Dos& dos, const Race& r, int) {
  Handle h = 0;
  if (uint16_t e = dos.create(r.dir + "\\V.TXT", 0, h)) return e;
  (void)dos.close(h);  // the race is in the create and the remove
  return dos.remove(r.dir + "\\V.TXT");
}

uint16_t rename_in_and_out(Dos& dos, const Race& r, int) {
  if (uint16_t e = dos.rename("C:\\X.TXT", r.dir + "\\X.TXT")) return e;
  // The directory may be swapped away before the way out: the file is
  // brought back once it is there again, or no later call finds it.
  uint16_t e = 0;
  // The tries are bounded so that a file which cannot be brought back ends in an error, not in an
  // endless loop.
  for (int tries = 0; tries < 10000; ++tries) {
    if ((e = dos.rename(r.dir + "\\X.TXT", "C:\\X.TXT")) == 0) break;
    std::this_thread::yield();
  }
  return e;
}

// Odd iterations set both attributes and even ones clear them, so successive calls keep asking for
// a change.
uint16_t set_attributes(Dos& dos, const Race& r, int i) {
  return dos.set_attributes(r.file, i % 2 ? uint8_t(kAttrReadOnly | kAttrHidden) : uint8_t(0));
}

uint16_t find_all(Dos& dos, const Race& r, int) {
  SearchArea area{};
  uint16_t e = dos.find_first(r.dir + "\\*.*", 0x37, area);
  for (; e == 0; e = dos.find_next(area)) {
    // The found name is read as a C string at byte 30 of the search area. Only OUTONLY.TXT proves
    // an escape, since SECRET.TXT is found on both sides.
    EXPECT_STRNE(reinterpret_cast<char*>(area + 30), "OUTONLY.TXT") << "listed a directory outside the drive";
  }
  // The loop leaves only on a nonzero answer, and running out of entries is the normal one, so it
  // counts as success.
  return e == kErrNoMoreFiles ? 0 : e;
}

uint16_t append_stream(Dos& dos, const Race& r, int) {
  std::FILE* stream = nullptr;
  if (uint16_t e = dos.open_stream(r.file, "a", stream)) return e;
  std::fputs("appended", stream);
  std::fclose(stream);
  return 0;
}

std::vector<Race> races() {
  const std::pair<const char*, Call> file_calls[] = {
      {"OpenWrite", open_write},         {"CreateOver", create_over},     {"Read", read_back},
      {"SetAttributes", set_attributes}, {"AppendStream", append_stream},
  };
  const std::pair<const char*, Call> directory_calls[] = {
      {"CreateWrite", create_write},
      {"MakeRemoveDirectory", make_and_remove_directory},
      {"Remove", create_and_remove},
      {"RenameInto", rename_in_and_out},
      {"Find", find_all},
  };
  std::vector<Race> out;
  for (auto [swap, name, dir] : {std::tuple{Swap::exchange_directory, "ExchangedDirectory", "C:\\D"},
                                 std::tuple{Swap::churn_directory, "ChurnedDirectory", "C:\\L"}}) {
    for (const auto& [call_name, call] : directory_calls) {
      out.push_back({std::string(name) + call_name, swap, dir, std::string(dir) + "\\SECRET.TXT", call});
    }
    for (const auto& [call_name, call] : file_calls) {
      out.push_back({std::string(name) + call_name, swap, dir, std::string(dir) + "\\SECRET.TXT", call});
    }
  }
  for (const auto& [call_name, call] : file_calls) {
    out.push_back(
        {std::string("ExchangedFinalLink") + call_name, Swap::exchange_final_link, "C:", "C:\\F.TXT", call});
    out.push_back({std::string("ExchangedFifo") + call_name, Swap::exchange_fifo, "C:", "C:\\P.TXT", call});
  }
  return out;
}

class Races : public testing::TempDrive, public ::testing::WithParamInterface<std::tuple<Race, bool>> {
 protected:
  // Lays out one pair for each swap: D and the link DALT, LREAL for the churned L, the links F.TXT
  // and FALT.TXT, and P.TXT with PFIFO. A failed ASSERT here makes gtest skip the test body.
  void SetUp() override {
    TempDrive::SetUp();
    // No simulated capacity: the races make many files.
    dos->drives().set('C', DriveSpec{.kind = DriveKind::fixed, .root = root});
    outside = base / "outside";
    fs::create_directories(outside);
    // The first three names are the ones the calls work on, so a call that strays outside finds a
    // real file to damage.
    for (const char* name : {"SECRET.TXT", "V.TXT", "X.TXT", "OUTONLY.TXT"}) {
      std::ofstream(outside / name) << "OUTSIDE " << name;
    }
    setxattr((outside / "SECRET.TXT").c_str(), "user.velmorix.dos", "outside", 7, 0);
    for (const char* dir : {"D", "LREAL"}) host_file(fs::path(dir) / "SECRET.TXT", "INSIDE");
    fs::create_directory_symlink(outside, root / "DALT");
    host_file("IN.TXT", "INSIDE");
    host_file("X.TXT", "inside x");
    fs::create_symlink("IN.TXT", root / "F.TXT");
    fs::create_symlink(outside / "SECRET.TXT", root / "FALT.TXT");
    host_file("P.TXT", "INSIDE");
    ASSERT_EQ(mkfifo((root / "PFIFO").c_str(), 0666), 0);
  }

  void swap_until(Swap swap, const std::atomic<bool>& stop, std::atomic<int>& swaps) {
    auto at = [&](const char* name) { return (root / name).string(); };
    for (; !stop; ++swaps) {
      switch (swap) {
        case Swap::exchange_directory:
          renameat2(AT_FDCWD, at("D").c_str(), AT_FDCWD, at("DALT").c_str(), RENAME_EXCHANGE);
          break;
        case Swap::churn_directory:
          symlink(outside.c_str(), at("L").c_str());
          unlink(at("L").c_str());
          rename(at("LREAL").c_str(), at("L").c_str());
          std::this_thread::sleep_for(50us);  // long enough for some calls to get through
          rename(at("L").c_str(), at("LREAL").c_str());
          break;
        case Swap::exchange_final_link:
          renameat2(AT_FDCWD, at("F.TXT").c_str(), AT_FDCWD, at("FALT.TXT").c_str(), RENAME_EXCHANGE);
          break;
        case Swap::exchange_fifo:
          renameat2(AT_FDCWD, at("P.TXT").c_str(), AT_FDCWD, at("PFIFO").c_str(), RENAME_EXCHANGE);
          break;
      }
    }
  }

  fs::path outside;
};

TEST_P(Races, NothingOutsideTheDriveChanges) {
  const auto& [race, walk] = GetParam();
  dos->set_walk_resolution(walk);
  const auto before = testing::snapshot(outside);
  ASSERT_EQ(before.size(), 5u) << "the tree outside is there to be watched";
  const std::set<uint16_t> dos_answers = {0, kErrFileNotFound, kErrPathNotFound, kErrAccessDenied,
                                          kErrFileExists};
  std::set<uint16_t> odd_answers;
  int done = 0;
  const Dos::Resolution resolution = dos->resolution('C');
  EXPECT_EQ(resolution.kernel, !walk && best_resolver() == Resolver::kernel);
  // Links the calls cannot miss (the churn's lives too briefly to be sure of).
  const bool links_met =
      resolution.kernel && (race.swap == Swap::exchange_directory || race.swap == Swap::exchange_final_link);
  const auto kernel_asked = [&] { return dos->resolution('C').kernel_lookups - resolution.kernel_lookups; };
  const auto proved = [&] { return done > 0 && (!links_met || kernel_asked() > 0); };
  std::atomic<bool> stop{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] { swap_until(race.swap, stop, swaps); });
  {
    testing::Watchdog watchdog(2s);
    auto end = std::chrono::steady_clock::now() + kLongest;
    for (int i = 0; (i < kCalls || swaps < kSwaps || !proved()) && std::chrono::steady_clock::now() < end;
         ++i) {
      watchdog.pet(race.name.c_str());
      uint16_t e = race.call(*dos, race, i);
      if (!dos_answers.count(e)) odd_answers.insert(e);
      done += e == 0;
    }
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(testing::snapshot(outside), before);
  EXPECT_TRUE(odd_answers.empty()) << "answers outside the DOS set, first " << *odd_answers.begin();
  EXPECT_GT(done, 0) << "the calls never got through: the race proved nothing";
  if (!resolution.kernel) {
    EXPECT_EQ(kernel_asked(), 0u);
  }
  if (links_met) {
    EXPECT_GT(kernel_asked(), 0u) << "the links met were all followed by the walk";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Races, ::testing::Combine(::testing::ValuesIn(races()), ::testing::Bool()),
                         [](const auto& info) {
                           return std::get<0>(info.param).name +
                                  (std::get<1>(info.param) ? "Walk" : "Kernel");
                         });

}  // namespace
}  // namespace velm::platform
