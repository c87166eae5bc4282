// What the DOS calls refuse to touch: special files, device names, drives
// and media that went away, roots that are not there, links that leave the
// drive; and the stream open the program's own files come through.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include "host_snapshot.hpp"
#include "platform/dos.hpp"
#include "platform/host.hpp"
#include "temp_drive.hpp"

namespace velm::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Refusals = testing::TempDrive;

// Every call that takes a path, each answering its error for `path`.
struct PathCall {
  // More than a label for messages: the tests choose calls and expected answers by this text,
  // through "change directory" and the prefixes "open", "create" and "rename". Changing a name can
  // change what is checked.
  const char* name;
  // Answers only the DOS error. Handles and streams are dropped, which suits tests where the call
  // is expected to fail.
  std::function<uint16_t(Dos&, const std::string&)> call;
};

const std::vector<PathCall>& path_calls() {
  static const std::vector<PathCall> calls = {
      {"open read", [](Dos& d, const std::string& p) { Handle h = 0; return d.open(p, Access::read, h); }},
      {"open write", [](Dos& d, const std::string& p) { Handle h = 0; return d.open(p, Access::write, h); }},
      {"open both", [](Dos& d, const std::string& p) { Handle h = 0; return d.open(p, Access::read_write, h); }},
      {"create", [](Dos& d, const std::string& p) { Handle h = 0; return d.create(p, 0, h); }},
      {"create new", [](Dos& d, const std::string& p) { Handle h = 0; return d.create_new(p, 0, h); }},
      {"get attributes", [](Dos& d, const std::string& p) { uint8_t a = 0; return d.get_attributes(p, a); }},
      {"set attributes", [](Dos& d, const std::string& p) { return d.set_attributes(p, kAttrReadOnly); }},
      {"remove", [](Dos& d, const std::string& p) { return d.remove(p); }},
      {"rename from", [](Dos& d, const std::string& p) { return d.rename(p, "C:\\RENAMED.TXT"); }},
      {"rename to", [](Dos& d, const std::string& p) { return d.rename("C:\\PLAIN.TXT", p); }},
      {"make directory", [](Dos& d, const std::string& p) { return d.make_directory(p); }},
      {"remove directory", [](Dos& d, const std::string& p) { return d.remove_directory(p); }},
      {"change directory", [](Dos& d, const std::string& p) { return d.change_directory(p); }},
      {"host path", [](Dos& d, const std::string& p) { fs::path h; return d.host_path(p, h); }},
      {"stream r", [](Dos& d, const std::string& p) { std::FILE* f = nullptr; return d.open_stream(p, "r", f); }},
      {"stream w+b", [](Dos& d, const std::string& p) { std::FILE* f = nullptr; return d.open_stream(p, "w+b", f); }},
      {"stream a", [](Dos& d, const std::string& p) { std::FILE* f = nullptr; return d.open_stream(p, "a", f); }},
  };
  return calls;
}

// The answer every call but change directory gives, and its own.
uint16_t expected(const PathCall& c, uint16_t answer, uint16_t change_directory_answer) {
  // Comparing with a string_view compares the text; two plain char pointers would compare
  // addresses.
  return c.name == std::string_view("change directory") ? change_directory_answer : answer;
}

// Binding makes the socket's entry in the file system, and closing the descriptor leaves that
// entry in place. The ASSERT returns only from this helper; the calling test goes on.
void bind_socket(const fs::path& path) {
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(s);
}

// Opens of watched files, as inotify reports them. A look-up with O_PATH
// is no open to it (Linux 6.5 on).
class OpenWatch {
 public:
  // Non-blocking, so that opens() can read until the queue is empty and then stop instead of
  // waiting for another event.
  OpenWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  // IN_DONT_FOLLOW puts the watch on the entry itself, even when it is a symbolic link.
  void watch(const fs::path& path) {
    ASSERT_GE(inotify_add_watch(fd_.get(), path.c_str(), IN_OPEN | IN_DONT_FOLLOW), 0);
  }
  // Drains the queue, so each call counts only the opens since the one before. The loop ends when
  // read gives nothing more, which on an empty queue is an error and not a zero.
  int opens() {
    int n = 0;
    // The events are read in place through a cast pointer, so the buffer needs the alignment of
    // the event structure.
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = read(fd_.get(), buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        n += (event->mask & IN_OPEN) != 0;
        // Records vary in size: the fixed header is followed by len bytes of name. Stepping by the
        // header alone would land inside a name.
        at += ssize_t(sizeof(inotify_event) + event->len);
      }
    }
    return n;
  }
  // Whether it tells an open from an O_PATH look-up on this kernel.
  static bool tells_opens(const fs::path& fifo) {
    OpenWatch w;
    w.watch(fifo);
    // An O_PATH descriptor only names the entry. If this alone yields an event, the kernel cannot
    // tell looking from opening and the watch is of no use.
    Fd looked(open(fifo.c_str(), O_PATH | O_CLOEXEC));
    if (w.opens() != 0) return false;
    // Without O_NONBLOCK, opening a FIFO for reading would wait for a writer. Exactly one event is
    // expected, because the check before has already emptied the queue.
    Fd opened(open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    return w.opens() == 1;
  }

 private:
  Fd fd_;
};

// Runs every path call on a FIFO, a socket, a link to the FIFO and, where one can be made, a
// character device. Each must be refused within the watchdog's time, leave the drive as it was
// and, if inotify can tell, never open the FIFO or the device.
TEST_F(Refusals, SpecialFilesAreRefusedWithoutHangingOrChanging) {
  host_file("PLAIN.TXT", "plain");
  ASSERT_EQ(mkfifo((root / "FIFO.TXT").c_str(), 0644), 0);
  bind_socket(root / "SOCK.TXT");
  // Shows that the kind of file is judged after the link is followed: the link lies inside the
  // drive and so does its target, yet the answer is the same refusal.
  fs::create_symlink("FIFO.TXT", root / "TOFIFO.TXT");
  bool devices = mknod((root / "CHR.TXT").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
  if (!devices) std::fprintf(stderr, "note: no character device made (mknod needs root); FIFO and socket only\n");
  // Made beside the drive's root and not in it, so that it shows neither in the snapshots nor in
  // the search.
  ASSERT_EQ(mkfifo((base / "calibrate").c_str(), 0644), 0);
  const bool watched = OpenWatch::tells_opens(base / "calibrate");
  if (!watched) std::fprintf(stderr, "note: inotify counts O_PATH look-ups here; opens not watched\n");
  OpenWatch watch;
  for (const char* name : {"FIFO.TXT", "CHR.TXT"}) {
    // symlink_status looks at the entry without following it. The device is passed over when mknod
    // could not make it.
    if (fs::exists(fs::symlink_status(root / name))) watch.watch(root / name);
  }
  // The watches are already running here and are read only after the second snapshot. Taking a
  // snapshot must therefore not open a FIFO or device itself, or the count below would not be
  // zero.
  const auto before = testing::snapshot(root);
  testing::Watchdog watchdog(2s);
  for (const char* name : {"FIFO.TXT", "SOCK.TXT", "TOFIFO.TXT", "CHR.TXT"}) {
    if (!devices && std::string_view(name) == "CHR.TXT") continue;
    for (const auto& c : path_calls()) {
      watchdog.pet(c.name);
      std::string path = std::string("C:\\") + name;
      EXPECT_EQ(c.call(*dos, path), expected(c, kErrAccessDenied, kErrPathNotFound)) << c.name << " " << name;
    }
  }
  SearchArea area{};
  ASSERT_EQ(dos->find_first("C:\\*.*", 0x37, area), 0);
  // PLAIN.TXT still being there also shows that the refused "rename to" calls left their source
  // alone.
  EXPECT_STREQ(reinterpret_cast<char*>(area + 30), "PLAIN.TXT");
  EXPECT_EQ(dos->find_next(area), kErrNoMoreFiles) << "find shows none of them";
  EXPECT_EQ(testing::snapshot(root), before) << "no mode, name or byte changed";
  if (watched) {
    EXPECT_EQ(watch.opens(), 0) << "looked at, never opened";
  }
}

TEST_F(Refusals, WithoutProcFilesStillOpenAndSpecialFilesStayShut) {
  host_file("PLAIN.TXT", "plain");
  ASSERT_EQ(mkfifo((root / "FIFO.TXT").c_str(), 0644), 0);
  // The child gets its own process so that the changed mounts stay with it. A gtest failure
  // recorded there would not reach the parent, so the outcome travels as an exit status: 0 for
  // good, 1 for bad, 77 for no namespace.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // An empty /proc, in a mount namespace of the child's own.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
      // _exit leaves without the exit handlers and buffered output the child inherited from the
      // test program.
      _exit(77);
    }
    Handle h = 0;
    const bool fifo_refused = dos->open("C:\\FIFO.TXT", Access::read, h) == kErrAccessDenied;
    _exit(read_file("C:\\PLAIN.TXT") == "plain" && fifo_refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit status to read, so this is settled before the status is
  // looked at.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace of our own here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "read through the name again, the FIFO refused";
}

// Host entries named like devices are put in the drive, in both cases of letters, and must come
// through untouched. Some of the names tried have an extension, since DOS takes CON.TXT for the
// device CON as well.
TEST_F(Refusals, DeviceNamesNeverReachHostEntriesOfThatName) {
  host_file("PLAIN.TXT", "plain");
  host_file("con.txt", "host file named like a device");
  host_file("NUL/INNER.TXT", "in a host directory named like a device");
  host_file("aux", "another");
  const auto before = testing::snapshot(root);
  for (const char* name : {"C:\\CON.TXT", "C:\\NUL", "C:\\AUX", "C:\\PRN.DAT", "C:\\COM1", "C:\\LPT2", "C:\\CLOCK$"}) {
    for (const auto& c : path_calls()) {
      std::string_view call = c.name;
      // The prefixes skip five entries. The stream calls begin with "stream", so they are still
      // checked and must refuse a device name.
      if (call.starts_with("open") || call.starts_with("create")) continue;  // these open the device itself
      EXPECT_EQ(c.call(*dos, name), expected(c, kErrAccessDenied, kErrPathNotFound)) << c.name << " " << name;
    }
  }
  // Here the opens and creates are included: with a device as the directory part every call
  // answers path not found, even though NUL/INNER.TXT exists on the host.
  for (const auto& c : path_calls()) {
    EXPECT_EQ(c.call(*dos, "C:\\NUL\\INNER.TXT"), kErrPathNotFound) << c.name << ": a device holds no files";
  }
  EXPECT_EQ(testing::snapshot(root), before);
  std::string cwd;
  // DOS counts drives from 1 for A, so 3 is C. None of the refused directory changes may have
  // moved it from its root.
  EXPECT_EQ(dos->get_current_directory(3, cwd), 0);
  EXPECT_EQ(cwd, "");
}

// Covers a fixed drive with an empty root path and a removable one loaded with an empty path.
// Joining an empty path with a file name gives a relative name, which the host would look up in
// the test's working directory; the last check shows that none of the creating calls did so.
TEST_F(Refusals, EmptyRootsRefuseEverything) {
  dos->drives().set('E', DriveSpec{.kind = DriveKind::fixed, .root = ""});
  dos->drives().set('A', DriveSpec{.kind = DriveKind::removable});
  dos->drives().load_medium('A', fs::path());
  const std::string name = "EMPTYRT.TXT";
  for (const char* drive : {"E:\\", "A:\\"}) {
    for (const auto& c : path_calls()) {
      uint16_t e = c.call(*dos, drive + name);
      // The two renames reach over to C:, hence kErrNotSameDevice beside the two answers for a
      // drive without a root.
      EXPECT_TRUE(e == kErrPathNotFound || e == kErrNotReady || e == kErrNotSameDevice) << c.name << " " << drive << e;
    }
    SearchArea area{};
    EXPECT_NE(dos->find_first(std::string(drive) + "*.*", 0x37, area), 0);
  }
  EXPECT_FALSE(fs::exists(fs::current_path() / name)) << "an empty root is not the working directory";
}

// Adds a fixed drive D and a removable drive A, each on a directory of its own, so that a test can
// take either away while a handle on it is open.
class LostDrives : public testing::TempDrive {
 protected:
  void SetUp() override {
    TempDrive::SetUp();
    fs::create_directories(base / "d");
    fs::create_directories(base / "m1");
    fs::create_directories(base / "m2");
    dos->drives().set('D', DriveSpec{.kind = DriveKind::fixed, .root = base / "d"});
    dos->drives().set('A', DriveSpec{.kind = DriveKind::removable, .root = base / "m1"});
  }
  // Creates the file and hands its open handle to the test. EXPECT is used because ASSERT does not
  // compile in a function that returns a value.
  Handle made(const char* path) {
    Handle h = 0;
    EXPECT_EQ(dos->create(path, 0, h), 0);
    return h;
  }
};

// Each handle call must notice that the drive is gone. Close reports the error too but still frees
// the slot: the create that follows receives the very same handle number, which it could not if
// the slot had leaked.
TEST_F(LostDrives, HandlesOfARemovedDriveAnswerInvalidHandle) {
  Handle h = made("D:\\F.TXT");
  dos->drives().remove('D');
  char byte = 'x';
  uint32_t done = 0, position = 0, size = 0;
  uint16_t date = 0, time = 0;
  EXPECT_EQ(dos->write(h, &byte, 1, done), kErrInvalidHandle);
  EXPECT_EQ(dos->read(h, &byte, 1, done), kErrInvalidHandle);
  EXPECT_EQ(dos->seek(h, 0, Whence::set, position), kErrInvalidHandle);
  EXPECT_EQ(dos->file_size(h, size), kErrInvalidHandle);
  EXPECT_EQ(dos->get_file_time(h, date, time), kErrInvalidHandle);
  EXPECT_EQ(dos->set_file_time(h, date, time), kErrInvalidHandle);
  EXPECT_EQ(dos->close(h), kErrInvalidHandle);
  Handle again = 0;
  EXPECT_EQ(dos->create("C:\\G.TXT", 0, again), 0);
  EXPECT_EQ(again, h) << "closing gave the handle back";
  EXPECT_EQ(dos->close(again), 0);
}

TEST_F(LostDrives, AHandlerThatRemovesTheDriveAndSaysRetry) {
  Handle h = made("D:\\F.TXT");
  // The handler changes the drive table while a call is in progress, so the call may not keep
  // using what it looked up before asking. The retry has to look the drive up afresh.
  dos->set_critical_handler([&](const CriticalError&) {
    dos->drives().remove('D');
    return CriticalAnswer::retry;
  });
  dos->inject_fault({'D', Op::write, kCritWriteFault, 1});
  uint32_t done = 0;
  EXPECT_EQ(dos->write(h, "x", 1, done), kErrInvalidHandle);
  // The drive is put back so that the open gets as far as the injected fault; the handler, still
  // installed, then removes it once more. A call by path answers invalid drive where the call by
  // handle answered invalid handle.
  dos->drives().set('D', DriveSpec{.kind = DriveKind::fixed, .root = base / "d"});
  dos->inject_fault({'D', Op::open, kCritNotReady, 1});
  Handle other = 0;
  EXPECT_EQ(dos->open("D:\\F.TXT", Access::read, other), kErrInvalidDrive) << "the retry finds no drive";
}

// A handle belongs to the medium it was opened on. With m2 in the slot it is refused and no file
// appears there; with m1 back the same handle writes again. An empty slot is a different matter
// and goes to the critical error handler.
TEST_F(LostDrives, AnotherMediumMakesTheHandleInvalidTheSameOneBringsItBack) {
  Handle h = made("A:\\F.TXT");
  uint32_t done = 0;
  dos->drives().load_medium('A', base / "m2");
  EXPECT_EQ(dos->write(h, "x", 1, done), kErrInvalidHandle);
  EXPECT_FALSE(fs::exists(base / "m2" / "F.TXT"));
  dos->drives().load_medium('A', base / "m1");
  EXPECT_EQ(dos->write(h, "x", 1, done), 0);
  // nullopt takes the medium out, unlike a path, which puts another one in.
  dos->drives().load_medium('A', std::nullopt);
  std::vector<CriticalError> seen;
  dos->set_critical_handler([&](const CriticalError& e) {
    seen.push_back(e);
    return CriticalAnswer::fail;
  });
  // The handler's answer of fail becomes this error. It must have been asked just once, as the
  // size check confirms.
  EXPECT_EQ(dos->write(h, "x", 1, done), kErrFailOnInt24);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].error_value, kCritNotReady) << "an empty slot is the missing-medium error";
}

// Four ways of losing the directory under a fixed drive, each tried with 20 names and 17 path
// calls, 1360 calls in all. Every one must be refused, with the tree now at the root's path and
// the one outside left unchanged.
TEST_F(LostDrives, ARootSwappedOutIsNotReadyAndNothingElseIsReached) {
  const fs::path d = base / "d", away = base / "d.away", outside = base / "outside";
  fs::create_directories(outside);
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) {
    names.push_back("FILE" + std::to_string(i) + ".TXT");
    // The same names exist outside, so a call that followed the planted link would find a file and
    // succeed or change it, which the checks would show.
    std::ofstream(outside / names.back()) << "outside";
  }
  struct Swap {
    const char* name;
    std::function<void()> swap;
  } swaps[] = {
      {"removed, a link in its place", [&] { fs::remove_all(d); fs::create_directory_symlink(outside, d); }},
      {"moved away, a link in its place", [&] { fs::rename(d, away); fs::create_directory_symlink(outside, d); }},
      {"moved away, another directory in its place", [&] { fs::rename(d, away); fs::create_directory(d); }},
      {"removed", [&] { fs::remove_all(d); }},
  };
  for (const auto& s : swaps) {
    // remove_all deletes a symbolic link itself and not what it points to, so clearing up after a
    // round that left a link does not empty the outside tree.
    fs::remove_all(d);
    fs::remove_all(away);
    fs::create_directories(d);
    // Set anew in each round, after the directory is made, since the last round took the drive's
    // former root away.
    dos->drives().set('D', DriveSpec{.kind = DriveKind::fixed, .root = d});
    Handle held = made("D:\\HELD.TXT");
    s.swap();
    // Taken after the swap, because the swap itself changes what lies at d. When d was removed
    // there is nothing at the path, and the snapshot has to cope with that.
    const auto outside_before = testing::snapshot(outside), d_before = testing::snapshot(d);
    for (const auto& name : names) {
      for (const auto& c : path_calls()) {
        const uint16_t e = c.call(*dos, "D:\\" + name);
        // Both rename entries have their other name on C:, and different drives are reported
        // before the state of the root. The rename within D: below shows the not ready answer for
        // renames.
        const bool other_drive = std::string_view(c.name).starts_with("rename");
        EXPECT_EQ(e, other_drive ? kErrNotSameDevice : kErrNotReady)
            << s.name << ": " << c.name << " " << name;
      }
    }
    SearchArea area{};
    EXPECT_EQ(dos->find_first("D:\\*.*", 0x37, area), kErrNotReady) << s.name;
    EXPECT_EQ(dos->rename("D:\\FILE1.TXT", "D:\\FILE2.TXT"), kErrNotReady) << s.name;
    uint32_t done = 0;
    EXPECT_EQ(dos->write(held, "x", 1, done), kErrNotReady) << s.name;
    (void)dos->close(held);  // the handle goes whatever its medium
    EXPECT_EQ(testing::snapshot(outside), outside_before) << s.name;
    EXPECT_EQ(testing::snapshot(d), d_before) << s.name;
  }
}

// A rename keeps the directory's identity, so once it is back under its old name it counts as the
// same root. Both the path and the handle opened before work again without the drive being set
// anew.
TEST_F(LostDrives, ARootPutBackAnswersAgain) {
  Handle held = made("D:\\HELD.TXT");
  fs::rename(base / "d", base / "d.away");
  uint8_t attributes = 0;
  EXPECT_EQ(dos->get_attributes("D:\\HELD.TXT", attributes), kErrNotReady);
  fs::rename(base / "d.away", base / "d");
  EXPECT_EQ(dos->get_attributes("D:\\HELD.TXT", attributes), 0);
  uint32_t done = 0;
  EXPECT_EQ(dos->write(held, "x", 1, done), 0) << "the same root, the same medium";
  EXPECT_EQ(dos->close(held), 0);
}

// On a removable drive a different directory at the same path counts as a changed medium: its
// files can be read, and handles of the old one turn invalid. A fixed drive answers not ready in
// that case. A link at the path is refused here as well.
TEST_F(LostDrives, AHandFedSlotTakesAnotherDirectoryAsANewMediumButNoLink) {
  Handle held = made("A:\\OLD.TXT");
  fs::rename(base / "m1", base / "m1.old");
  fs::create_directories(base / "m1");
  std::ofstream(base / "m1" / "NEW.TXT") << "new medium";
  EXPECT_EQ(read_file("A:\\NEW.TXT"), "new medium");
  uint32_t done = 0;
  EXPECT_EQ(dos->write(held, "x", 1, done), kErrInvalidHandle) << "a handle of the medium taken out";

  // The link leads to a directory that would serve as a medium by itself, so the refusals come
  // from the link and not from its target.
  fs::rename(base / "m1", base / "m1.new");
  fs::create_directory_symlink(base / "m2", base / "m1");
  std::ofstream(base / "m2" / "OTHER.TXT") << "elsewhere";
  const auto before = testing::snapshot(base / "m2");
  uint8_t attributes = 0;
  EXPECT_EQ(dos->get_attributes("A:\\OTHER.TXT", attributes), kErrNotReady);
  EXPECT_EQ(dos->remove("A:\\OTHER.TXT"), kErrNotReady);
  EXPECT_EQ(write_file("A:\\OTHER.TXT", "over"), kErrNotReady);
  EXPECT_EQ(testing::snapshot(base / "m2"), before);
}

// Asking for the same volume number again gives a blank medium at the same path. The old file must
// be gone, which it would not be if the drive still read through the directory it held before.
TEST_F(LostDrives, AShelfVolumeMadeAgainIsAnotherMedium) {
  dos->drives().set('A', DriveSpec{.kind = DriveKind::removable, .shelf = base / "shelf"});
  dos->drives().request_volume('A', 1, true);
  ASSERT_EQ(write_file("A:\\OLD.VOL", "old"), 0);
  dos->drives().request_volume('A', 1, true);  // the same path, a blank medium
  EXPECT_EQ(read_file("A:\\OLD.VOL"), "<error>") << "the held root of the old medium was let go";
}

// Links inside a drive, resolved by the kernel and by our own walk.
class Links : public testing::TempDrive, public ::testing::WithParamInterface<bool> {
 protected:
  // Sets the resolver before the test body makes a link or a call, so that each test runs once
  // with either.
  void SetUp() override {
    TempDrive::SetUp();
    dos->set_walk_resolution(GetParam());
  }
};

TEST_P(Links, FollowedWhileTheyStayInside) {
  host_file("IN/FILE.TXT", "inside");
  fs::create_directories(base / "outside");
  std::ofstream(base / "outside" / "FILE.TXT") << "outside";
  // Each row gives a link's name, its target as stored and what reading it must give; "<error>"
  // stands for a refused read. Absolute targets are allowed when they lie under the root: ABS.TXT
  // reads, OUT.TXT does not. UP.TXT may use ".." because IN/.. climbs no higher than the root, and
  // CHAIN.TXT passes through REL.TXT to the same file.
  struct Case {
    const char* link;
    fs::path target;
    const char* read;
  } cases[] = {
      {"REL.TXT", "IN/FILE.TXT", "inside"},
      {"ABS.TXT", root / "IN" / "FILE.TXT", "inside"},
      {"UP.TXT", "IN/../IN/./FILE.TXT", "inside"},
      {"CHAIN.TXT", "REL.TXT", "inside"},
      {"OUT.TXT", base / "outside" / "FILE.TXT", "<error>"},
      {"UPOUT.TXT", "../outside/FILE.TXT", "<error>"},
      {"BACKIN.TXT", "../c/IN/FILE.TXT", "<error>"},  // leaves the drive on the way: refused
      {"LOOP.TXT", "LOOP.TXT", "<error>"},
      {"PROC.TXT", "/proc/self/cwd", "<error>"},
  };
  for (const auto& c : cases) fs::create_symlink(c.target, root / c.link);
  // Here the absolute link is a directory in the middle of a path, not the final name, so the walk
  // has to go on after it.
  fs::create_directory_symlink(root / "IN", root / "ABSDIR");
  for (const auto& c : cases) EXPECT_EQ(read_file(std::string("C:\\") + c.link), c.read) << c.link;
  EXPECT_EQ(read_file("C:\\ABSDIR\\FILE.TXT"), "inside");
}

// The cwd, root and exe entries of /proc/self are jumps made by the kernel and not stored paths;
// following their text would not be the same thing. With /proc/self as the drive's root, the calls
// must stop at them and answer access denied, while changing directory answers path not found.
TEST_P(Links, MagicLinksAreNeverFollowed) {
  dos->drives().set('P', DriveSpec{.kind = DriveKind::fixed, .root = "/proc/self"});
  for (const char* path : {"P:\\CWD", "P:\\ROOT", "P:\\EXE"}) {
    uint8_t a = 0;
    EXPECT_EQ(dos->get_attributes(path, a), kErrAccessDenied) << path;
  }
  EXPECT_EQ(dos->change_directory("P:\\ROOT"), kErrPathNotFound);
}

TEST_P(Links, EachDriveSaysWhichResolverItUses) {
  const bool walk = GetParam();
  Fd top(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  open_how how{.flags = O_PATH, .mode = 0, .resolve = RESOLVE_BENEATH};
  // Asks the kernel directly, so that the expected resolver does not come from the code under
  // test. Without openat2 the kernel variant has nothing to show and is skipped.
  Fd probe(int(syscall(SYS_openat2, top.get(), ".", &how, sizeof how)));
  if (!probe && !walk) GTEST_SKIP() << "no openat2 here: every drive walks";
  fs::create_directories(base / "m");
  dos->drives().set('A', DriveSpec{.kind = DriveKind::removable, .root = base / "m"});
  // Both drives get a file and a link to it, because plain names alone need not involve the
  // resolver that is being counted.
  for (const fs::path& drive_root : {root, base / "m"}) {
    std::ofstream(drive_root / "IN.TXT") << "inside";
    fs::create_symlink("IN.TXT", drive_root / "REL.TXT");
  }
  for (char drive : {'C', 'A'}) {
    const auto before = dos->resolution(drive);
    EXPECT_EQ(before.kernel, !walk) << drive;
    EXPECT_EQ(read_file(std::string(1, drive) + ":\\REL.TXT"), "inside");
    // Reading through the link must raise the count in kernel mode and leave it alone in walk
    // mode. The flag alone would not show which of the two did the work.
    const uint64_t asked = dos->resolution(drive).kernel_lookups - before.kernel_lookups;
    if (walk) {
      EXPECT_EQ(asked, 0u) << drive;
    } else {
      EXPECT_GT(asked, 0u) << drive << ": the link was followed by the walk";
    }
  }
  // The drive is not set again here, so the switch has to take effect on a root already in use.
  dos->set_walk_resolution(!walk);
  EXPECT_EQ(dos->resolution('C').kernel, walk) << "switched on the root held";
}

INSTANTIATE_TEST_SUITE_P(Both, Links, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Walk" : "Kernel"; });

// A hard link is an ordinary entry: nothing in its path shows that the same file is also reachable
// outside the drive. Only the count tells, 2 for SHARED.TXT against 1 for ONE.TXT, and a missing
// file answers an error.
TEST_F(Refusals, HardLinksAreCountedSoThatTheyCanBeLeftAlone) {
  host_file("ONE.TXT", "one");
  fs::create_directories(base / "outside");
  std::ofstream(base / "outside" / "SHARED.TXT") << "shared";
  fs::create_hard_link(base / "outside" / "SHARED.TXT", root / "SHARED.TXT");
  uint32_t links = 0;
  ASSERT_EQ(dos->link_count("C:\\ONE.TXT", links), 0);
  EXPECT_EQ(links, 1u);
  ASSERT_EQ(dos->link_count("C:\\SHARED.TXT", links), 0);
  EXPECT_EQ(links, 2u);
  EXPECT_EQ(dos->link_count("C:\\NONE.TXT", links), kErrFileNotFound);
}

// Takes one file through the modes in turn: w+b makes it, a adds to the end, w+b cuts it to
// nothing. The later steps depend on that order, the read-only one being last because it closes
// the file to writing.
TEST_F(Refusals, StreamsOpenLikeFopenOnRegularFilesOnly) {
  std::FILE* f = nullptr;
  ASSERT_EQ(dos->open_stream("C:\\work.fil", "w+b", f), 0);
  std::fputs("first", f);
  std::fclose(f);
  ASSERT_EQ(dos->open_stream("C:\\WORK.FIL", "a", f), 0);
  std::fputs(" more", f);
  std::fclose(f);
  EXPECT_EQ(read_file("C:\\WORK.FIL"), "first more") << "made in upper case, appended to";
  ASSERT_EQ(dos->open_stream("C:\\WORK.FIL", "w+b", f), 0);
  std::fclose(f);
  EXPECT_EQ(fs::file_size(root / "WORK.FIL"), 0u) << "w cuts";
  EXPECT_EQ(dos->open_stream("C:\\NONE.FIL", "r", f), kErrFileNotFound);
  fs::create_directories(root / "DIR");
  EXPECT_EQ(dos->open_stream("C:\\DIR", "a", f), kErrAccessDenied);
  // A mode string that open_stream does not take is a wrong access code, not a file error; the
  // file exists at this point.
  EXPECT_EQ(dos->open_stream("C:\\WORK.FIL", "x", f), kErrInvalidAccess);
  ASSERT_EQ(dos->set_attributes("C:\\WORK.FIL", kAttrReadOnly), 0);
  EXPECT_EQ(dos->open_stream("C:\\WORK.FIL", "a", f), kErrAccessDenied) << "read-only, as DOS sees it";
  // The pointer last held the stream closed above. Finding it null shows that a failed open clears
  // it, so a caller is not left with a closed stream.
  EXPECT_EQ(f, nullptr);
}

}  // namespace
}  // namespace velm::platform
