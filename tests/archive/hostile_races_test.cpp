// A hostile local user races every step that acts on a file the program
// chose, as a job of root's runs it: the attacker (another uid) owns the
// directory the file is in, and meanwhile swaps that directory for a link
// to the victim's directory or out of the drive, the file for a hard link
// to the victim's file, or, in a sticky shared directory, removes his own
// file so that its DOS name finds the victim's file of the same name in
// another case. Whatever the timing, the victim's files and everything
// outside the drive stay byte-, mode- and attribute-identical.
// Needs root to act as two users; skipped otherwise.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "archive/after_archive.hpp"
#include "archive/archive_fixture.hpp"
#include "media/arc_records.hpp"
#include "platform/host_snapshot.hpp"
#include "platform/program_end.hpp"
#include "restore/host_restore.hpp"
#include "restore/state.hpp"
#include "restore/zorvr.hpp"

namespace velm::archive {
namespace {

constexpr uid_t kAttacker = 2001;
constexpr uid_t kVictim = 2002;
constexpr int kRounds = 20;
constexpr int kSwapsPerRound = 60;

enum class Step { remove, placeholder, backup_bit, restore_new, restore_over, host_name, host_directory };
enum class Swap { directory_link, outside_link, hard_link, case_shadow };

const char* name_of(Step step) {
  constexpr const char* names[] = {"Delete",      "Placeholder", "BackupBitReset", "RestoreNew",
                                   "RestoreOver", "HostName",    "HostDirectory"};
  return names[int(step)];
}
const char* name_of(Swap swap) {
  constexpr const char* names[] = {"DirectoryLink", "OutsideLink", "HardLink", "CaseShadow"};
  return names[int(swap)];
}

struct Hostile : ArchiveFixture, ::testing::WithParamInterface<std::tuple<Step, Swap>> {
  Hostile() {
    program.options.ctype = 'N';
    keys.always("", {kEnter});
  }

  fs::path c(const std::string& relative) const { return c_dir() / relative; }
  fs::path outside() const { return temp.path() / "outside"; }
  bool shadow() const { return std::get<1>(GetParam()) == Swap::case_shadow; }
  std::string chosen_path() const { return shadow() ? "C:\\PUB\\README.TXT" : "C:\\SHARE\\SUB\\NOTE.TXT"; }
  fs::path chosen_host() const { return shadow() ? c("PUB/README.TXT") : c("SHARE/SUB/NOTE.TXT"); }

  static void own(const fs::path& path, uid_t uid) { ASSERT_EQ(::lchown(path.c_str(), uid, uid), 0) << path; }
  static void stamp_like(const fs::path& path, const fs::path& like) {
    struct stat st {};
    ASSERT_EQ(::stat(like.c_str(), &st), 0);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
  void attacker_file(const fs::path& path, const std::string& bytes) {
    testing::write_file(path, bytes);
    own(path, kAttacker);
    stamp_like(path, c("HOME/VICTIM/NOTE.TXT"));
  }

  void lay_out() {
    fs::create_directories(c("SHARE/SUB"));
    fs::create_directories(c("HOME/VICTIM"));
    fs::create_directories(c("PUB"));
    fs::create_directories(outside());
    testing::write_file(c("HOME/VICTIM/NOTE.TXT"), "victims note!!");
    ASSERT_EQ(::chmod(c("HOME/VICTIM/NOTE.TXT").c_str(), 0640), 0);
    own(c("HOME/VICTIM/NOTE.TXT"), kVictim);
    own(c("HOME/VICTIM"), kVictim);
    testing::write_file(c("PUB/Readme.txt"), "a victim readme");
    ASSERT_EQ(::chmod(c("PUB/Readme.txt").c_str(), 0640), 0);
    own(c("PUB/Readme.txt"), kVictim);
    ASSERT_EQ(::chmod(c("PUB").c_str(), 01777), 0);
    testing::write_file(outside() / "NOTE.TXT", "outside note!!");
    own(c("SHARE"), kAttacker);
    own(c("SHARE/SUB"), kAttacker);
    // A second name of the victim's file where the attacker can swap it in.
    fs::create_hard_link(c("HOME/VICTIM/NOTE.TXT"), c("SHARE/SUB/.spare"));
    repair();
  }

  // The layout as the round starts: the chosen file there and the
  // attacker's, whatever the last round left.
  void repair() {
    if (fs::is_symlink(c("SHARE/SUB"))) {
      fs::remove(c("SHARE/SUB"));
      fs::rename(c("SHARE/SUBX"), c("SHARE/SUB"));
    }
    struct stat spare {
    }, note{};
    ::lstat(c("SHARE/SUB/.spare").c_str(), &spare);
    if (::lstat(c("SHARE/SUB/NOTE.TXT").c_str(), &note) == 0 && note.st_ino == victim_inode()) {
      fs::rename(c("SHARE/SUB/NOTE.TXT"), c("SHARE/SUB/.spare"));
    } else if (spare.st_ino != victim_inode()) {
      fs::remove(c("SHARE/SUB/.spare"));
      fs::create_hard_link(c("HOME/VICTIM/NOTE.TXT"), c("SHARE/SUB/.spare"));
    }
    for (const char* made : {"SHARE/SUB/note.txt", "SHARE/SUB/NewDir", "SHARE/SUB/NEWDIR"})
      fs::remove(c(made));
    const bool wanted = std::get<0>(GetParam()) != Step::restore_new;
    fs::remove(chosen_host());
    if (wanted) attacker_file(chosen_host(), "attacker note!");
  }
  ino_t victim_inode() const {
    struct stat st {};
    ::stat(c("HOME/VICTIM/NOTE.TXT").c_str(), &st);
    return st.st_ino;
  }

  // The attacker, in a process of his own, for one round.
  pid_t start_attacker(Swap swap, unsigned seed) {
    const std::string sub = c("SHARE/SUB"), subx = c("SHARE/SUBX"), note = c("SHARE/SUB/NOTE.TXT"),
                      spare = c("SHARE/SUB/.spare"), readme = c("PUB/README.TXT"), away = outside().string();
    const pid_t child = fork();
    if (child != 0) return child;
    if (setgroups(0, nullptr) != 0 || setresgid(kAttacker, kAttacker, kAttacker) != 0 ||
        setresuid(kAttacker, kAttacker, kAttacker) != 0)
      _exit(3);
    for (int i = 0; i < kSwapsPerRound; ++i) {
      const useconds_t pause = (seed = seed * 1103515245 + 12345) % 300;
      switch (swap) {
        case Swap::directory_link:
        case Swap::outside_link:
          if (::rename(sub.c_str(), subx.c_str()) != 0) break;
          (void)::symlink(swap == Swap::outside_link ? away.c_str() : "../HOME/VICTIM", sub.c_str());
          ::usleep(pause);
          (void)::unlink(sub.c_str());
          (void)::rename(subx.c_str(), sub.c_str());
          break;
        case Swap::hard_link:
          if (::renameat2(AT_FDCWD, note.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE) != 0) break;
          ::usleep(pause);
          (void)::renameat2(AT_FDCWD, note.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE);
          break;
        case Swap::case_shadow: {
          (void)::unlink(readme.c_str());
          ::usleep(pause);
          const int fd = ::open(readme.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
          if (fd >= 0) {
            (void)::write(fd, "attacker note!", 14);
            ::close(fd);
          }
          break;
        }
      }
      ::usleep(pause / 2);
    }
    _exit(0);
  }

  // What the program knows before the step: the chosen file as the
  // selection found it.
  void choose(Step step) {
    platform::FileIdentity identity;
    (void)dos.identify(chosen_path(), identity);
    program.archive.chosen.clear();
    program.archive.chosen[chosen_path()] = identity;
    FoundEntry found;
    PROCESS record;
    (void)find_first(program, chosen_path(), 0x07, found);
    ASSERT_TRUE(
        make_process(record, chosen_path(), found.fsize, found.fdate, found.ftime, platform::kAttrArchive));
    chosen_record = record;
    if (step == Step::remove || step == Step::placeholder) {
      program.archive.delete_candidates = {record};
      testing::write_file(data_dir() / "VELMORIX.DEL", chosen_path() + "\n");
      program.options.delete_ = step == Step::remove ? '1' : '2';
    }
  }

  // A failed placeholder ends the program, as any failure of that step does.
  void act(Step step) {
    try {
      act_once(step);
    } catch (const ProgramEnd&) {
      program.frame.leaving = false;
    }
  }
  void act_once(Step step) {
    switch (step) {
      case Step::remove:
      case Step::placeholder: (void)DELETE_PR(program); break;
      case Step::backup_bit: ResetAttr(program, chosen_record); break;
      case Step::restore_new:
      case Step::restore_over:
        program.indexes.file_record = archived;
        program.restore.action = restore::kRestoreRun;
        program.run.overlay_mode = 'Y';
        (void)restore::ZORVR(program, shadow() ? "C:\\PUB\\" : "");
        break;
      case Step::host_name: {
        const platform::LinksNotFollowed no_links(dos);
        restore::give_host_name(program, chosen_path(), "note.txt");
        break;
      }
      case Step::host_directory: {
        const platform::LinksNotFollowed no_links(dos);
        restore::make_host_directories(program, {"", "", "NewDir"}, "C:\\SHARE\\SUB\\NEWDIR\\");
        break;
      }
    }
  }

  PROCESS chosen_record;
  store::FILEINDX archived;
};

TEST_P(Hostile, TheVictimAndTheWorldOutsideStayAsTheyWere) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as two users needs root";
  const auto [step, swap] = GetParam();
  lay_out();
  // The copy the restores bring back, of the chosen file's name.
  attacker_file(chosen_host(), "attacker note!");
  const std::string path = chosen_path();
  const std::size_t cut = path.rfind('\\') + 1;
  ASSERT_EQ(media::ASTART(program, path.substr(0, cut), path.substr(cut), 14, 0x20, 0x5B8D, 0x53C0, 0, "", "",
                          "", 0),
            0);
  archived = program.indexes.file_record;
  ASSERT_EQ(media::pf_close(program, program.media.output_file), 0);
  const auto victim = platform::testing::snapshot(c("HOME"));
  const auto readme = platform::testing::describe_entry(c("PUB/Readme.txt"));
  const auto world = platform::testing::snapshot(outside());

  for (int round = 0; round < kRounds; ++round) {
    repair();
    choose(step);
    const pid_t attacker = start_attacker(swap, unsigned(round) * 7919u + 1);
    ASSERT_GT(attacker, 0);
    act(step);
    int status = 0;
    ASSERT_EQ(waitpid(attacker, &status, 0), attacker);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the attacker could not start";
    ASSERT_EQ(platform::testing::snapshot(c("HOME")), victim) << name_of(step) << " round " << round;
    ASSERT_EQ(platform::testing::describe_entry(c("PUB/Readme.txt")), readme)
        << name_of(step) << " round " << round;
    ASSERT_EQ(platform::testing::snapshot(outside()), world) << name_of(step) << " round " << round;
  }
}

// A name that finds another file once its own is gone threatens the files
// a run took: a restore of a DOS name, by design, acts on whatever that
// name finds when it is decided on.
std::vector<std::tuple<Step, Swap>> table() {
  std::vector<std::tuple<Step, Swap>> rows;
  for (Step step : {Step::remove, Step::placeholder, Step::backup_bit, Step::restore_new, Step::restore_over,
                    Step::host_name, Step::host_directory})
    for (Swap swap : {Swap::directory_link, Swap::outside_link, Swap::hard_link, Swap::case_shadow})
      if (swap != Swap::case_shadow || step == Step::remove || step == Step::placeholder ||
          step == Step::backup_bit)
        rows.emplace_back(step, swap);
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, Hostile, ::testing::ValuesIn(table()), [](const auto& info) {
  return std::string(name_of(std::get<0>(info.param))) + "_" + name_of(std::get<1>(info.param));
});

}  // namespace
}  // namespace velm::archive
