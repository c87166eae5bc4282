// No original is lost, whatever fails and wherever: a fault at every write
// and close on the archive volume and at every delete and placeholder,
// answered Fail, answered Retry, or ending the process there. Afterwards
// each chosen file is whole on disk or comes back byte for byte through
// the indexes restored from the last volume, and a fresh run completes.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "archive/archive_fixture.hpp"
#include "frame/exit.hpp"
#include "kit/headless.hpp"
#include "media/arc_records.hpp"
#include "platform/program_end.hpp"
#include "restore/index_restore.hpp"
#include "restore/state.hpp"

namespace velm::archive {
namespace {

enum class Answer { fail, retry, die };

struct FaultPoint {
  char drive;
  platform::Op op;
  char action;  // the after-archive action: '1' delete, '2' placeholder
};

constexpr int kDied = 9;

struct Safety : ArchiveFixture {
  Safety() {
    program.options.ctype = 'N';
    program.frame.output_buffer_size = 2048;  // a write to the volume every 2 K
    keys.always("", {kEnter});                // every question its first answer
  }

  void choose() {
    files = {{"C:\\DATA\\ONE.BIN", random_bytes(9000, 3)},
             {"C:\\DATA\\SUB\\TWO.TXT", std::string(7000, 't')},
             {"C:\\DATA\\THREE.BIN", random_bytes(300, 4)}};
    for (const auto& [path, bytes] : files) select(path, bytes);
  }

  // Runs the archive run with the fault; true when the fault was met.
  bool run_with_fault(const FaultPoint& point, int after, Answer answer) {
    program.options.delete_ = point.action;
    bool met = false;
    dos.set_critical_handler([&, answer](const platform::CriticalError&) {
      met = true;
      program.frame.io_error_seen = true;
      if (answer == Answer::die) _exit(kDied);
      return answer == Answer::retry ? platform::CriticalAnswer::retry : platform::CriticalAnswer::fail;
    });
    dos.inject_fault({point.drive, point.op, platform::kCritWriteFault, 1, after});
    try {
      run();
    } catch (const ProgramEnd&) {
      // Some failures end the program; the next start finds what is left.
      restart();
    }
    dos.clear_faults();
    return met;
  }

  // The program started again: it knows only what the files hold.
  void restart() {
    (void)close_data_files(program);
    program.frame.leaving = false;
    program.indexes = {};
    program.media.input_file.reset();
    program.media.output_file.reset();
    program.media.current_volume = 0;
    program.archive = {};
    ASSERT_EQ(store::open_data_files(program, "V:\\VELM.EXE"), 0);
  }

  // Restores the four data files from the last volume, as the utilities
  // item does between activities.
  void restore_indexes_from_last_volume() {
    (void)close_data_files(program);
    int last = 0;
    for (int v = 1; fs::exists(medium(v)); ++v) last = v;
    if (last == 0) return;
    dos.drives().load_medium('A', medium(last));
    program.restore.action = restore::kIndexRestore;
    const int result = restore::restore_indexes(program);
    ASSERT_EQ(store::open_data_files(program, "V:\\VELM.EXE"), 0);
    saved_indexes_restored = result == 0;
  }

  void expect_nothing_lost(const std::string& where) {
    std::vector<std::pair<std::string, std::string>> gone;
    for (const auto& file : files)
      if (!exists(file.first) || on_c(file.first) != file.second) gone.push_back(file);
    if (gone.empty()) return;
    // Deleted or placeholders: their copies must come back through the
    // indexes restored from the last volume.
    restore_indexes_from_last_volume();
    ASSERT_TRUE(saved_indexes_restored) << where;
    const auto records = index_records();
    for (const auto& [path, bytes] : gone) {
      bool found = false;
      for (const auto& r : records)
        if (r.recflag != 'D' && r.directory + store::fixed_text(r.filename) == path)
          found = found || restore_entry(r) == bytes;
      EXPECT_TRUE(found) << where << " " << path;
    }
  }

  void expect_a_fresh_run_completes(const std::string& where) {
    dos.set_critical_handler([](const platform::CriticalError&) { return platform::CriticalAnswer::fail; });
    program.frame.diskscan_mode = false;
    program.archive.count = 0;
    program.archive.pr_array.clear();
    program.options.delete_ = '4';
    const std::size_t before = index_records().size();
    select("C:\\DATA\\FRESH.TXT", "fresh");
    program.archive.archive_state = kNothingUnsaved;
    try {
      EXPECT_EQ(run(), 0) << where;
    } catch (const ProgramEnd& end) {
      ADD_FAILURE() << where << ": fresh run ended the program with " << end.exit_code;
    }
    EXPECT_EQ(index_records().size(), before + 1) << where;
  }

  std::vector<std::pair<std::string, std::string>> files;
  bool saved_indexes_restored = false;
};

// One archive set for one fault point; the test makes a fresh one each time.
struct World final : Safety {
  void TestBody() override {}
};

struct EveryFault : ::testing::TestWithParam<std::tuple<FaultPoint, Answer>> {};

TEST_P(EveryFault, NothingIsLost) {
  const auto [point, answer] = GetParam();
  int points = 0;
  for (int after = 0;; ++after) {
    const std::string where = kit::format_text("%c op %d action %c answer %d after %d", point.drive,
                                               int(point.op), point.action, int(answer), after);
    World f;
    f.choose();
    bool met = false;
    if (answer == Answer::die) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        f.run_with_fault(point, after, answer);
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status)) << where;
      met = WEXITSTATUS(status) == kDied;
      // The parent's program knows nothing the child did.
      f.restart();
    } else {
      met = f.run_with_fault(point, after, answer);
    }
    try {
      f.expect_nothing_lost(where);
      f.expect_a_fresh_run_completes(where);
    } catch (const ProgramEnd& end) {
      ADD_FAILURE() << where << ": the program ended with " << end.exit_code << "\n" << f.screen();
    } catch (const kit::NoMoreKeys& stuck) {
      ADD_FAILURE() << where << ": " << stuck.what();
    }
    if (!met || HasFailure()) break;
    ++points;
  }
  EXPECT_GT(points, 0) << "the fault was never met";
}

const FaultPoint kPoints[] = {{'A', platform::Op::write, '1'},  {'A', platform::Op::close, '1'},
                              {'A', platform::Op::create, '2'}, {'C', platform::Op::remove, '1'},
                              {'C', platform::Op::create, '2'}, {'C', platform::Op::attributes, '2'}};

INSTANTIATE_TEST_SUITE_P(AtEveryStep, EveryFault,
                         ::testing::Combine(::testing::ValuesIn(kPoints),
                                            ::testing::Values(Answer::fail, Answer::retry, Answer::die)));

}  // namespace
}  // namespace velm::archive
