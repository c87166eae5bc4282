// The restore and verify run: tagged files from three volumes, each volume
// asked for once and in order, back byte for byte; verify touching
// nothing; the error dialogue and the endings.

#include "restore/restore_run.hpp"

#include <gtest/gtest.h>

#include "restore/restore_fixture.hpp"
#include "restore/state.hpp"
#include "restore/work_file.hpp"
#include "restore/zorvr.hpp"

namespace velm::restore {
namespace {

struct RestoreRun : ::testing::Test, ArchiveSet {
  // Name order differs from volume order: ABC is on volume 3, BEE on 1,
  // CAT on 2.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"BEE.TXT", std::string(7000, 'b')}, {"CAT.TXT", "a cat " + std::string(300, 'c')}, {"ABC.TXT", "abc"}};
  std::vector<std::string> prompts;

  void SetUp() override {
    keys.always("  Waiting  ", {kEnter});
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (i > 0) {
        ASSERT_EQ(media::ZORVOARC(program, media::kNextVolume), 0);
      }
      archive(files[i].first, files[i].second, i == 0 ? 0x21 : 0x20);
    }
    ASSERT_EQ(media::pf_close(program, program.media.output_file), 0);
    for (const auto& [name, bytes] : files) fs::remove(c_dir() / "DATA" / name);
    program.run.overlay_mode = 'Y';
    program.options.resetattr = 'N';
    ASSERT_EQ(keys.keys_left(), 0u);
    keys.on_present = [this](const kit::Screen&) {
      const std::string text = keys.screen_text();
      const auto at = text.find("Insert archive disk");
      if (at == std::string::npos) return;
      const std::string prompt = text.substr(at, 21);
      if (prompts.empty() || prompts.back() != prompt) prompts.push_back(prompt);
    };
  }

  void select_all() {
    ASSERT_EQ(GET_FILES(program), 0);
    sort_after_get_files(program, kDirectoryNameOrder);
    ASSERT_EQ(tag_latest_versions(program, false), 0);
  }
};

TEST_F(RestoreRun, EachVolumeOnceAndEveryFileBack) {
  select_all();
  keys.when("Restore request has been completed successfully.", {kEnter});
  EXPECT_EQ(restore_run(program, ""), 0);
  EXPECT_EQ(prompts, (std::vector<std::string>{"Insert archive disk 1", "Insert archive disk 2",
                                               "Insert archive disk 3"}));
  for (const auto& [name, bytes] : files) EXPECT_EQ(testing::read_file(c_dir() / "DATA" / name), bytes) << name;
  uint8_t attributes = 0;
  ASSERT_EQ(dos.get_attributes("C:\\DATA\\BEE.TXT", attributes), 0);
  EXPECT_EQ(attributes, 0x21);
  EXPECT_EQ(program.run.overlay_mode, 'Y');
  EXPECT_EQ(keys.keys_left(), 0u);
}

TEST_F(RestoreRun, TargetDirectoryAndAttributesReset) {
  select_all();
  program.options.resetattr = 'Y';
  program.run.overlay_mode = 'A';
  keys.when("Restore request has been completed successfully.", {kEnter});
  EXPECT_EQ(restore_run(program, "C:\\NEW"), 0);
  for (const auto& [name, bytes] : files) EXPECT_EQ(testing::read_file(c_dir() / "NEW" / name), bytes) << name;
  uint8_t attributes = 0;
  ASSERT_EQ(dos.get_attributes("C:\\NEW\\BEE.TXT", attributes), 0);
  EXPECT_EQ(attributes, 0x01);
  EXPECT_EQ(program.run.overlay_mode, 'A');
}

TEST_F(RestoreRun, AnsweredRuleLastsTheRunOnly) {
  for (const auto& [name, bytes] : files) testing::write_file(c_dir() / "DATA" / name, "old");
  select_all();
  program.run.overlay_mode = 'A';
  keys.when("already exists.  Ok to replace?", {'O'});  // cont. nO replace: no more questions
  keys.when("Restore request has been completed successfully.", {kEnter});
  EXPECT_EQ(restore_run(program, ""), 0);
  for (const auto& [name, bytes] : files) EXPECT_EQ(testing::read_file(c_dir() / "DATA" / name), "old") << name;
  EXPECT_EQ(program.run.overlay_mode, 'A');
}

TEST_F(RestoreRun, VerifyTouchesNothingAndReportsAnErrorAfterContinue) {
  program.frame.verify_mode = true;
  auto damage_second = [this] {
    int32_t number = 1;
    store::FILEINDX record;
    ASSERT_EQ(store::IOMF(program, 'G', number, record), 0);
    record.checksum ^= 1;
    ASSERT_EQ(store::IOMF(program, 'U', number, record), 0);
  };
  damage_second();
  select_all();
  keys.always("CRC error on file", {kEnter});
  keys.when("A DOS I/O or CRC error has occured during the processing.", {'C'});
  keys.when("Verification process ended with errors.", {kEnter});
  EXPECT_NE(restore_run(program, ""), 0);
  for (const auto& [name, bytes] : files) EXPECT_FALSE(fs::exists(c_dir() / "DATA" / name)) << name;
  EXPECT_EQ(keys.keys_left(), 0u) << screen();

  damage_second();  // mended again
  select_all();
  keys.when("Verification complete.  All files confirmed OK", {kEnter});
  EXPECT_EQ(restore_run(program, ""), 0);
  EXPECT_EQ(keys.keys_left(), 0u) << screen();
}

TEST_F(RestoreRun, NothingTagged) {
  ASSERT_EQ(GET_FILES(program), 0);
  sort_after_get_files(program, kDirectoryNameOrder);
  keys.when("No files selected for restore", {kEnter});
  EXPECT_EQ(restore_run(program, ""), -1);
  EXPECT_EQ(keys.keys_left(), 0u);
}

}  // namespace
}  // namespace velm::restore
