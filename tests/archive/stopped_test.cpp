// A run whose process ends at any file operation on the drive of the
// originals, while they are archived, deleted or turned into placeholders;
// then a run again over what is on disk, as the next batch job would make,
// and a restore of everything: every original is whole on disk, or its
// newest copy brings it back byte for byte.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "archive/archive_fixture.hpp"
#include "platform/program_end.hpp"
#include "support/stopped_run.hpp"

namespace velm::archive {
namespace {

struct Stopped : ArchiveFixture {
  Stopped() {
    program.options.ctype = 'N';
    program.frame.output_buffer_size = 2048;
    keys.always("", {kEnter});
  }

  void write_originals() {
    originals = {{"C:\\DATA\\ONE.BIN", random_bytes(9000, 3)},
                 {"C:\\DATA\\SUB\\TWO.TXT", std::string(7000, 't')},
                 {"C:\\DATA\\THREE.BIN", random_bytes(300, 4)}};
    for (const auto& [path, bytes] : originals) {
      fs::create_directories((c_dir() / host_part(path)).parent_path());
      testing::write_file(c_dir() / host_part(path), bytes);
    }
  }

  // What the selection takes of the originals as they are now: not a
  // placeholder (0 bytes at 00:00:00), nor a file that is gone.
  void choose_what_is_there() {
    program.archive.count = 0;
    program.archive.pr_array.clear();
    program.archive.chosen.clear();
    for (const auto& [path, bytes] : originals) {
      FoundEntry found;
      if (find_first(program, path, 0x07, found) != 0) continue;
      if (found.fsize == 0 && found.ftime == 0) continue;
      select_existing(path);
    }
  }

  void run_with(char action) {
    program.options.delete_ = action;
    try {
      run();
    } catch (const ProgramEnd&) {
      restart();
    }
  }

  // The program started again: it knows only what its files hold, as the
  // process that ended left them (closing ours would write what this
  // process knew over them).
  void restart() {
    const fs::path left = temp.path() / "as-left";
    fs::remove_all(left);
    fs::copy(data_dir(), left, fs::copy_options::recursive);
    (void)close_data_files(program);
    for (const auto& entry : fs::directory_iterator(data_dir())) fs::remove_all(entry.path());
    fs::copy(left, data_dir(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    program.frame.leaving = false;
    program.indexes = {};
    program.media.input_file.reset();
    program.media.output_file.reset();
    program.media.current_volume = 0;
    program.archive = {};
    ASSERT_EQ(store::open_data_files(program, "V:\\VELM.EXE"), 0);
  }

  // Every original on disk as it was, or restored from its newest copy.
  void expect_nothing_lost(const std::string& where) {
    const auto records = index_records();
    for (const auto& [path, bytes] : originals) {
      if (exists(path) && on_c(path) == bytes) continue;
      const store::FILEINDX* newest = nullptr;
      for (const auto& r : records)
        if (r.recflag != 'D' && r.directory + store::fixed_text(r.filename) == path) newest = &r;
      ASSERT_NE(newest, nullptr) << where << ": " << path << " lost, no copy";
      EXPECT_EQ(restore_entry(*newest), bytes) << where << ": " << path << " newest copy";
    }
  }

  std::map<std::string, std::string> originals;
};

struct StoppedWorld final : Stopped {
  void TestBody() override {}
};

// File operations on C: an archive run with the action makes.
int operations_of_a_run(char action) {
  StoppedWorld w;
  w.write_originals();
  w.choose_what_is_there();
  int count = 0;
  w.dos.set_operation_observer([&](int drive, platform::Op) { count += drive == 'C' - 'A'; });
  w.run_with(action);
  return count;
}

struct EveryOperation : ::testing::TestWithParam<char> {};

TEST_P(EveryOperation, NothingIsLostWhereverTheProcessEnds) {
  const char action = GetParam();
  const int operations = operations_of_a_run(action);
  ASSERT_GT(operations, 10);
  for (int k = 0; k <= operations; ++k) {
    const std::string where = kit::format_text("action %c, ended at operation %d", action, k);
    StoppedWorld w;
    w.write_originals();
    w.choose_what_is_there();
    ASSERT_TRUE(testing::run_stopped_at(w.dos, 'C' - 'A', k, [&] { w.run_with(action); })) << where;
    w.restart();
    w.choose_what_is_there();
    w.run_with(action);
    w.expect_nothing_lost(where);
    if (::testing::Test::HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(DeleteAndPlaceholders, EveryOperation, ::testing::Values('1', '2'));

}  // namespace
}  // namespace velm::archive
