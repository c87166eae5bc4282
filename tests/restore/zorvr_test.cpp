// The restore of one file: where it goes, what becomes of a file already
// there, and that a restore which goes wrong never costs that file.

#include "restore/zorvr.hpp"

#include <gtest/gtest.h>

#include "frame/utilities.hpp"
#include "restore/restore_fixture.hpp"
#include "restore/state.hpp"

namespace velm::restore {
namespace {

constexpr uint16_t kArchivedDate = 0x5B8D;
constexpr uint16_t kArchivedTime = 0x53C0;

struct Zorvr : ::testing::Test, ArchiveSet {
  const std::string content = "a memo worth keeping, " + std::string(5000, 'k');

  void SetUp() override {
    answer_mount();
    program.indexes.file_record = archive("MEMO.TXT", content, 0x21);
    ASSERT_EQ(media::pclose(program, program.media.output_file), 0);
    program.restore.action = kRestoreRun;
    program.run.overlay_mode = 'Y';
  }

  fs::path original() const { return c_dir() / "DATA" / "MEMO.TXT"; }

  // A file of the memo's name that is there before the restore.
  void put_existing(const std::string& bytes, uint16_t date, uint16_t time, uint8_t attributes) {
    testing::write_file(original(), bytes);
    platform::Handle handle = 0;
    ASSERT_EQ(dos.open("C:\\DATA\\MEMO.TXT", platform::Access::read_write, handle), 0);
    ASSERT_EQ(dos.set_file_time(handle, date, time), 0);
    ASSERT_EQ(dos.close(handle), 0);
    ASSERT_EQ(dos.set_attributes("C:\\DATA\\MEMO.TXT", attributes), 0);
  }

  void stamp_of(const std::string& path, uint16_t& date, uint16_t& time) {
    platform::Handle handle = 0;
    ASSERT_EQ(dos.open(path, platform::Access::read, handle), 0);
    ASSERT_EQ(dos.get_file_time(handle, date, time), 0);
    ASSERT_EQ(dos.close(handle), 0);
  }

  int run(std::string_view target = "", const std::vector<std::string>& messages = {}) {
    for (const std::string& text : messages) keys.when(text, {kEnter});
    const int result = ZORVR(program, target);
    EXPECT_EQ(keys.keys_left(), 0u) << screen();
    return result;
  }

  std::vector<std::string> temporaries(const fs::path& directory) const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(directory))
      if (entry.path().extension() == ".$$$") found.push_back(entry.path().filename().string());
    return found;
  }
};

TEST_F(Zorvr, RestoresIntoAnotherDirectoryAsArchived) {
  ASSERT_EQ(run("C:\\NEW"), kDone);
  EXPECT_EQ(testing::read_file(c_dir() / "NEW" / "MEMO.TXT"), content);
  uint16_t date = 0, time = 0;
  stamp_of("C:\\NEW\\MEMO.TXT", date, time);
  EXPECT_EQ(date, kArchivedDate);
  EXPECT_EQ(time, kArchivedTime);
  uint8_t attributes = 0;
  ASSERT_EQ(dos.get_attributes("C:\\NEW\\MEMO.TXT", attributes), 0);
  EXPECT_EQ(attributes, 0x21);
  EXPECT_TRUE(temporaries(c_dir() / "NEW").empty());
  EXPECT_EQ(program.pump.source_handle, -1);
}

struct ExistingCase {
  char rule;
  uint16_t date, time;  // of the file already there
  bool replaced;
};

struct ExistingFile : Zorvr, ::testing::WithParamInterface<ExistingCase> {};

TEST_P(ExistingFile, OverwriteRuleDecides) {
  const ExistingCase c = GetParam();
  put_existing("what was there", c.date, c.time, platform::kAttrReadOnly);
  program.run.overlay_mode = c.rule;
  ASSERT_EQ(run(), kDone);
  const std::string now = testing::read_file(original());
  EXPECT_EQ(now == content, c.replaced);
  if (!c.replaced) EXPECT_EQ(now, "what was there");
  uint8_t attributes = 0;
  ASSERT_EQ(dos.get_attributes("C:\\DATA\\MEMO.TXT", attributes), 0);
  EXPECT_EQ(attributes & platform::kAttrReadOnly, platform::kAttrReadOnly) << "read-only either way";
  EXPECT_TRUE(temporaries(c_dir() / "DATA").empty());
}

INSTANTIATE_TEST_SUITE_P(Rules, ExistingFile,
                         ::testing::Values(ExistingCase{'Y', kArchivedDate, kArchivedTime, true},
                                           ExistingCase{'N', 0x4000, 0, false},
                                           ExistingCase{'U', kArchivedDate, kArchivedTime - 0x20, true},
                                           ExistingCase{'U', kArchivedDate - 1, 0xBF7D, true},
                                           ExistingCase{'U', kArchivedDate, kArchivedTime, false},
                                           ExistingCase{'U', kArchivedDate + 1, 0, false}));

TEST_F(Zorvr, CheckValueThatDiffersKeepsTheFileThere) {
  put_existing("what was there", 0x4000, 0, 0);
  program.indexes.file_record.checksum ^= 1;
  EXPECT_EQ(run("", {"CRC error on file C:\\DATA\\MEMO.TXT"}), kCheckFailed);
  EXPECT_EQ(testing::read_file(original()), "what was there");
  EXPECT_TRUE(temporaries(c_dir() / "DATA").empty());
  EXPECT_EQ(program.frame.help_context, 53);
}

TEST_F(Zorvr, DataCutShortKeepsTheFileThere) {
  put_existing("what was there", 0x4000, 0, 0);
  const store::FILEINDX& memo = program.indexes.file_record;
  cut_entry_data(1, memo.offset, memo.csize);
  EXPECT_EQ(run("", {"error decompressing/reading archive data", "CRC error on file C:\\DATA\\MEMO.TXT"}),
            kCheckFailed);
  EXPECT_EQ(testing::read_file(original()), "what was there");
  EXPECT_TRUE(temporaries(c_dir() / "DATA").empty());
}

TEST_F(Zorvr, VerifyModeReadsAndChecksWithoutWriting) {
  program.frame.verify_mode = true;
  fs::remove_all(c_dir() / "DATA");
  EXPECT_EQ(run(), kDone);
  EXPECT_EQ(program.pump.check.value, program.indexes.file_record.checksum);
  program.indexes.file_record.checksum ^= 1;
  EXPECT_EQ(run("", {"CRC error on file C:\\DATA\\MEMO.TXT"}), kCheckFailed);
  EXPECT_FALSE(fs::exists(c_dir() / "DATA"));
}

TEST_F(Zorvr, EmptyEntryMakesAnEmptyStampedFile) {
  answer_mount();
  program.indexes.file_record = archive("EMPTY.DAT", "");
  ASSERT_EQ(media::pclose(program, program.media.output_file), 0);
  fs::remove(c_dir() / "DATA" / "EMPTY.DAT");
  ASSERT_EQ(run(), kDone);
  EXPECT_EQ(fs::file_size(c_dir() / "DATA" / "EMPTY.DAT"), 0u);
  uint16_t date = 0, time = 0;
  stamp_of("C:\\DATA\\EMPTY.DAT", date, time);
  EXPECT_EQ(date, kArchivedDate);
}

TEST_F(Zorvr, UnknownActionEndsTheProgram) {
  program.restore.action = 'Q';
  keys.when("ZORVR invalid action of Q", {kEnter});
  EXPECT_EQ(exit_code_of([&] { ZORVR(program, ""); }), 8);
}

}  // namespace
}  // namespace velm::restore
