// A disk I/O error during a run: the dialogue, each of its choices, and the
// recovery that archives again what may have been damaged.

#include <gtest/gtest.h>

#include "archive/archive_fixture.hpp"
#include "frame/critical.hpp"

namespace velm::archive {
namespace {

constexpr int kBlock = 2048;       // the output buffer: one DOS write a block
constexpr int kEntryFrame = 94;    // header of a C:\DATA\ file and trailer

struct IoError : ArchiveFixture {
  IoError() {
    answer_prompts();
    program.options.ctype = 'N';
    program.options.delete_ = '1';
    program.options.logging = 'Y';
    program.frame.output_buffer_size = kBlock;
    keys.always("Error writing arc data", {kEnter});
    keys.always("Ok to remove empty directory?", {kit::kKeyRight, kEnter});
  }

  // Four files (or the first `files`); the second has `second` bytes. The
  // write fault strikes the second block write that holds bytes of the
  // third file.
  void choose_files(int second, int files = 4) {
    sizes = {20000, second, 30000, 500};
    sizes.resize(std::size_t(files));
    for (int i = 0; i < files; ++i) {
      contents.push_back(random_bytes(std::size_t(sizes[std::size_t(i)]), unsigned(i + 7)));
      select(name(i), contents.back());
    }
    const int before_third = sizes[0] + sizes[1] + 2 * kEntryFrame;
    // The label of the new volume is the first write on A:.
    dos.inject_fault({'A', platform::Op::write, platform::kCritWriteFault, 1, 1 + before_third / kBlock + 1});
  }
  static std::string name(int i) {
    static const char* names[] = {"ONE.BIN", "TWO.BIN", "THREE.BIN", "FOUR.TXT"};
    return std::string("C:\\DATA\\") + names[i];
  }
  void answer(int choice) {
    std::vector<int> k;
    for (int i = 1; i < choice; ++i) k.push_back(kit::kKeyRight);
    k.push_back(choice == 0 ? kEsc : kEnter);
    keys.when("A disk I/O error has occured during archive processing.", k);
  }
  // The active records' names, in index order, and how many are marked 'D'.
  std::vector<std::string> active(int& deleted) {
    std::vector<std::string> names;
    deleted = 0;
    for (const auto& r : index_records()) {
      if (r.recflag == 'D') {
        ++deleted;
        continue;
      }
      names.push_back(r.directory + store::fixed_text(r.filename));
      EXPECT_EQ(restore_entry(r), on_c_or(names.back(), r.fsize)) << names.back();
    }
    return names;
  }
  std::string on_c_or(const std::string& path, int32_t size) {
    for (int i = 0; i < 4; ++i)
      if (name(i) == path) return contents[std::size_t(i)];
    return std::string(std::size_t(size), '?');
  }

  std::vector<int> sizes;
  std::vector<std::string> contents;
};

struct Recovery : IoError, ::testing::WithParamInterface<std::pair<int, int>> {};

// The second file's entry ends 10,000 or 20,000 bytes before the third
// file's header: the recovery goes back to the first or the second file.
TEST_P(Recovery, TryAgainArchivesAgainWhatLiesWithinReach) {
  const auto [second, first_again] = GetParam();
  choose_files(second);
  answer(3);
  EXPECT_EQ(run(), 0);
  EXPECT_NE(log().find("ARCHIVE:IOERROR:C:\\DATA\\THREE.BIN,3"), std::string::npos) << log();
  int deleted = 0;
  const auto names = active(deleted);
  EXPECT_EQ(deleted, 2 - first_again);
  EXPECT_EQ(names, (std::vector<std::string>{name(0), name(1), name(2), name(3)}));
  int32_t raised = 0;
  for (int i = first_again; i < 2; ++i) raised += sizes[std::size_t(i)];
  EXPECT_NE(log().find(kit::format_text("TF:4 TB:%d\n", 20000 + second + 30000 + 500 + raised)), std::string::npos)
      << log();
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(exists(name(i))) << i;  // all archived, then deleted
}

INSTANTIATE_TEST_SUITE_P(TheExampleVolume, Recovery,
                         ::testing::Values(std::pair{10000, 0}, std::pair{20000, 1}));

TEST_F(IoError, QuitEndsWithoutCompletionListOrDeletion) {
  choose_files(20000);
  answer(1);
  keys.when("Processing ended abnormally", {kEnter});
  EXPECT_EQ(run(), 0);
  EXPECT_NE(log().find("ARCHIVE:IOERROR:C:\\DATA\\THREE.BIN,1"), std::string::npos);
  EXPECT_EQ(log().find("COMPLETED"), std::string::npos);
  EXPECT_FALSE(fs::exists(data_dir() / "VELMORIX.DEL"));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(exists(name(i))) << i;
  EXPECT_EQ(program.archive.archive_state, kNothingUnsaved);
}

TEST_F(IoError, ContinueNormallyKeepsTheFailedFile) {
  choose_files(20000);
  answer(2);
  EXPECT_EQ(run(), 0);
  EXPECT_NE(log().find("COMPLETED"), std::string::npos);
  EXPECT_FALSE(exists(name(0)));
  EXPECT_FALSE(exists(name(1)));
  EXPECT_EQ(on_c(name(2)), contents[2]);  // it may not be whole on the volume
  EXPECT_FALSE(exists(name(3)));
  EXPECT_FALSE(fs::exists(data_dir() / "VELMORIX.DEL"));  // gone once acted on
}

TEST_F(IoError, ContinueNormallyOnTheLastFileLeavesTheRunIncomplete) {
  choose_files(20000, 3);
  answer(2);
  keys.when("Processing ended abnormally", {kEnter});
  EXPECT_EQ(run(), 0);
  EXPECT_NE(log().find("ARCHIVE:IOERROR:C:\\DATA\\THREE.BIN,2"), std::string::npos) << log();
  EXPECT_NE(log().find("ARCHIVE:ERROR 8"), std::string::npos) << log();
  EXPECT_EQ(log().find("COMPLETED"), std::string::npos) << log();
  EXPECT_FALSE(fs::exists(data_dir() / "VELMORIX.DEL"));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(exists(name(i))) << i;
  EXPECT_EQ(program.archive.archive_state, kUnsaved);  // the caller saves what was archived
}

TEST_F(IoError, EscEndsTheRunAsAFailedFile) {
  choose_files(20000);
  answer(0);
  keys.when("Processing ended abnormally", {kEnter});
  EXPECT_EQ(run(), 0);
  EXPECT_NE(log().find("ARCHIVE:IOERROR:C:\\DATA\\THREE.BIN,0"), std::string::npos);
  EXPECT_NE(log().find("ARCHIVE:ERROR 8"), std::string::npos);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(exists(name(i))) << i;
}

TEST_F(IoError, ForceNewDiskGoesOnFromTheRecoveredFileOnTheNextVolume) {
  choose_files(20000);
  answer(4);
  EXPECT_EQ(run(), 0);
  int deleted = 0;
  const auto names = active(deleted);
  EXPECT_EQ(names, (std::vector<std::string>{name(0), name(1), name(2), name(3)}));
  const auto records = index_records();
  EXPECT_EQ(records[0].disknbr, 1);
  EXPECT_EQ(records[1].recflag, 'D');
  for (std::size_t i = 2; i < records.size(); ++i) EXPECT_EQ(records[i].disknbr, 2) << i;
  EXPECT_EQ(label_on_shelf(2).indxsave, 'Y');
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(exists(name(i))) << i;
}

// Nothing recorded before the failing file: the run goes on from it.
struct FirstFile : IoError, ::testing::WithParamInterface<int> {};

TEST_P(FirstFile, RetryGoesOnFromTheFailingFile) {
  const int choice = GetParam();
  dos.inject_fault({'A', platform::Op::write, platform::kCritWriteFault, 1, 1});
  contents = {random_bytes(9000, 1), random_bytes(700, 2)};
  select(name(0), contents[0]);
  select(name(1), contents[1]);
  answer(choice);
  EXPECT_EQ(run(), 0);
  EXPECT_NE(log().find(kit::format_text("ARCHIVE:IOERROR:C:\\DATA\\ONE.BIN,%d", choice)), std::string::npos);
  EXPECT_NE(log().find("ARCHIVE:COMPLETED"), std::string::npos) << log();
  int deleted = 0;
  EXPECT_EQ(active(deleted), (std::vector<std::string>{name(0), name(1)}));
  EXPECT_EQ(deleted, 0);
  for (const auto& r : index_records()) EXPECT_EQ(r.disknbr, choice == 3 ? 1 : 2);
  EXPECT_FALSE(exists(name(0)));
  EXPECT_FALSE(exists(name(1)));
}

INSTANTIATE_TEST_SUITE_P(TryAgainAndForceNewDisk, FirstFile, ::testing::Values(3, 4));

TEST_F(IoError, RecoveryWhoseFileIsNotInTheListLeaves) {
  choose_files(20000);
  keys.on_present = [&](const kit::Screen&) {
    if (keys.shows("A disk I/O error has occured")) program.archive.pr_array[1].name[8] = 'X';
  };
  answer(3);
  keys.when("Unable to recover from I/O error - file not found (4 2)", {kEnter});
  EXPECT_EQ(exit_code_of([&] { run(); }), 0);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(exists(name(i))) << i;
}

TEST_F(IoError, TheDosErrorPopUpLeadsToTheDialogue) {
  install_critical_handler(program);
  choose_files(20000);
  std::string advice;
  keys.when(" DOS Error ", {'F'});
  keys.on_present = [&](const kit::Screen&) {
    if (advice.empty() && keys.shows("We recommend that you Fail the request")) advice = "shown";
  };
  answer(1);
  keys.when("Processing ended abnormally", {kEnter});
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(advice, "shown");
  EXPECT_NE(log().find("ARCHIVE:IOERROR:C:\\DATA\\THREE.BIN,1"), std::string::npos) << log();
}

}  // namespace
}  // namespace velm::archive
