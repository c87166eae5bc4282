// An archive run with Delete on a data drive too small for its index
// records: each run completes or stops with its originals, the indexes it
// leaves open whole at the next start, also when the process stops dead at
// any operation on the data drive, and a run with room then brings every
// file safely onto the volumes.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "archive/archive_fixture.hpp"
#include "frame/exit.hpp"
#include "kit/headless.hpp"
#include "platform/program_end.hpp"
#include "store/index_io.hpp"
#include "support/stopped_run.hpp"

namespace velm::archive {
namespace {

constexpr uint32_t kCluster = 512;

struct TightDataDrive : ArchiveFixture {
  explicit TightDataDrive(int count = 24) {
    program.options.delete_ = '1';
    keys.always("", {kEnter});  // every question its first answer
    for (int i = 0; i < count; ++i) {
      const std::string path = kit::format_text("C:\\DATA\\F%02d.TXT", i);
      files.emplace_back(path, random_bytes(200 + 37 * std::size_t(i), unsigned(i)));
    }
  }
  void TestBody() override {}

  void limit_data_drive(uint64_t capacity) {
    platform::DriveSpec* drive = dos.drives().find(kDataDrive);
    drive->capacity = capacity;
    drive->cluster_size = kCluster;
  }

  // Archives every file still there; false when the run ended the program.
  bool run_over_what_is_left() {
    program.archive.count = 0;
    program.archive.pr_array.clear();
    program.archive.archive_state = kNothingUnsaved;
    for (const auto& [path, bytes] : files)
      if (exists(path)) select_existing(path);
    try {
      (void)run();
      return true;
    } catch (const ProgramEnd&) {
      return false;
    }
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
    ASSERT_EQ(store::open_data_files(program, "V:\\VELM.EXE"), 0) << screen();
  }

  // Every record of the file index, read as the program reads it; a
  // damaged index fails the test instead of ending it.
  std::vector<store::FILEINDX> readable_records(const std::string& where) {
    try {
      return index_records();
    } catch (const ProgramEnd&) {
      ADD_FAILURE() << where << ": " << program.indexes.messages.back();
      return {};
    }
  }

  void expect_originals_kept(const std::string& where) {
    for (const auto& [path, bytes] : files) {
      ASSERT_TRUE(exists(path)) << where << " " << path;
      EXPECT_EQ(on_c(path), bytes) << where << " " << path;
    }
  }

  // Each file is there as it was, or its newest active record brings it
  // back byte for byte.
  void expect_nothing_lost(const std::string& where) {
    const auto records = readable_records(where);
    for (const auto& [path, bytes] : files) {
      if (exists(path) && on_c(path) == bytes) continue;
      const store::FILEINDX* newest = nullptr;
      for (const auto& r : records)
        if (r.recflag != 'D' && r.directory + store::fixed_text(r.filename) == path) newest = &r;
      ASSERT_NE(newest, nullptr) << where << " " << path;
      EXPECT_EQ(restore_entry(*newest), bytes) << where << " " << path;
    }
  }

  // After a failed or stopped run: the next start finds whole indexes, a
  // run with room completes, and nothing is lost.
  void expect_recovery(const std::string& where) {
    limit_data_drive(0);
    restart();
    (void)readable_records(where);
    EXPECT_TRUE(run_over_what_is_left()) << where << "\n" << screen();
    for (const auto& [path, bytes] : files) EXPECT_FALSE(exists(path)) << where << " " << path;
    expect_nothing_lost(where);
  }

  std::vector<std::pair<std::string, std::string>> files;
};

TEST(ArchiveOnAFullDataDrive, EachRunCompletesOrKeepsItsOriginals) {
  int stopped = 0;
  int completed = 0;
  for (uint64_t clusters = 1; completed == 0 || clusters < 20; ++clusters) {
    const std::string where = "data drive of " + std::to_string(clusters) + " clusters";
    TightDataDrive f;
    for (const auto& [path, bytes] : f.files) f.select(path, bytes);
    f.limit_data_drive(clusters * kCluster);
    bool ended = false;
    try {
      (void)f.run();
    } catch (const ProgramEnd&) {
      ended = true;
    }
    bool all_gone = true;
    for (const auto& file : f.files) all_gone = all_gone && !f.exists(file.first);
    if (ended || !all_gone) {
      ++stopped;
      f.expect_originals_kept(where);
      f.expect_recovery(where);
    } else {
      ++completed;
      f.expect_nothing_lost(where);
    }
    if (::testing::Test::HasFailure()) break;
    ASSERT_LT(clusters, 60u) << "no run completed";
  }
  EXPECT_GT(stopped, 3);
}

// The run stopped dead at each operation on a data drive that fills inside
// a file index record.
TEST(ArchiveOnAFullDataDrive, ProcessEndingAtEveryOperation) {
  constexpr int kFiles = 12;
  constexpr uint64_t kTight = 4 * kCluster;
  int operations = 0;
  {
    TightDataDrive f(kFiles);
    for (const auto& [path, bytes] : f.files) f.select(path, bytes);
    f.limit_data_drive(kTight);
    f.dos.set_operation_observer([&](int drive, platform::Op) { operations += drive == kDataDrive; });
    EXPECT_FALSE(f.run_over_what_is_left()) << "the data drive must fill during the run";
  }
  ASSERT_GT(operations, 10);
  for (int k = 0; k <= operations; ++k) {
    const std::string where = "operation " + std::to_string(k);
    TightDataDrive f(kFiles);
    for (const auto& [path, bytes] : f.files) f.select(path, bytes);
    f.limit_data_drive(kTight);
    ASSERT_TRUE(testing::run_stopped_at(f.dos, kDataDrive, k, [&] { (void)f.run(); })) << where;
    f.expect_originals_kept(where);
    f.expect_recovery(where);
    if (::testing::Test::HasFailure()) break;
  }
}

// The indexes that cannot be put on the device stop the deletes: the last
// commit before the first original would go fails.
TEST(ArchiveDeletes, AnIndexThatCannotBeSyncedKeepsEveryOriginal) {
  int writes_before_delete = -1;
  {
    TightDataDrive f(3);
    for (const auto& [path, bytes] : f.files) f.select(path, bytes);
    int writes = 0;
    f.dos.set_operation_observer([&](int drive, platform::Op op) {
      if (drive == kDataDrive && op == platform::Op::write) ++writes;
      if (drive == 'C' - 'A' && op == platform::Op::remove && writes_before_delete < 0)
        writes_before_delete = writes;
    });
    ASSERT_EQ(f.run(), 0);
  }
  ASSERT_GT(writes_before_delete, 0);
  TightDataDrive f(3);
  for (const auto& [path, bytes] : f.files) f.select(path, bytes);
  f.dos.inject_fault({'V', platform::Op::write, platform::kCritWriteFault, 1, writes_before_delete - 1});
  try {
    (void)f.run();
  } catch (const ProgramEnd&) {}
  f.expect_originals_kept("commit failing");
  const auto& shown = f.program.indexes.messages;
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(shown.back().find("committing group index V:\\VLXGRPIX.DAT"), std::string::npos) << shown.back();
}

constexpr const char* kHelperVariable = "VELM_INDEX_SYNC_HELPER";

// Run by the test below under strace only.
TEST(ArchiveDeletes, HelperArchivesWithDelete) {
  if (!std::getenv(kHelperVariable))
    GTEST_SKIP() << "run under strace by ArchiveDeletes.IndexesReachTheDeviceFirst";
  TightDataDrive f(3);
  for (const auto& [path, bytes] : f.files) f.select(path, bytes);
  ASSERT_EQ(f.run(), 0);
  for (const auto& file : f.files) ASSERT_FALSE(f.exists(file.first)) << file.first;
}

// Each index is synced after its last write, and the data directory after
// the index files were made, before the first original is unlinked.
TEST(ArchiveDeletes, IndexesReachTheDeviceFirst) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  testing::TempDir temp;
  const std::string log = (temp.path() / "trace.log").string();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command =
      std::string(kHelperVariable) +
      "=1 strace -f -qq -y -e trace=openat,write,pwrite64,fsync,fdatasync,unlinkat -o " + log + " " + self +
      " --gtest_filter=ArchiveDeletes.HelperArchivesWithDelete >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  std::vector<std::string> lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (lines.empty()) GTEST_SKIP() << "strace could not trace here";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the helper failed";

  auto first = [&](auto matches) {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (matches(lines[i])) return int(i);
    return -1;
  };
  auto last_before = [&](int end, auto matches) {
    for (int i = end - 1; i >= 0; --i)
      if (matches(lines[std::size_t(i)])) return i;
    return -1;
  };
  auto has = [](const std::string& line, const std::string& a, const std::string& b) {
    return line.find(a) != std::string::npos && line.find(b) != std::string::npos;
  };
  const int unlink = first([&](const std::string& l) { return has(l, "unlinkat(", "F0"); });
  ASSERT_GE(unlink, 0) << "no original was unlinked";
  // The three indexes, and the volume's archive file with their copies.
  for (const std::string fd_of :
       {"/data/VLXFILIX.DAT>", "/data/VLXVOLIX.DAT>", "/data/VLXGRPIX.DAT>", "/0001/ARCHIVE.DAT>"}) {
    const int written = last_before(unlink, [&](const std::string& l) { return has(l, "write(", fd_of); });
    const int synced = last_before(
        unlink, [&](const std::string& l) { return has(l, "fsync(", fd_of) || has(l, "fdatasync(", fd_of); });
    EXPECT_GE(synced, 0) << fd_of << " never synced";
    EXPECT_GT(synced, written) << fd_of << " not synced after its last write";
  }
  const int made = last_before(unlink, [&](const std::string& l) { return has(l, "O_CREAT", "/data/VLX"); });
  const int directory = last_before(unlink, [&](const std::string& l) { return has(l, "fsync(", "/data>"); });
  EXPECT_GT(directory, made) << "the data directory was not synced after its files were made";
}

}  // namespace
}  // namespace velm::archive
