// The index save at the end of a run: the four data files always reach the
// last volume whole, however little room the run's last file left there.

#include <gtest/gtest.h>

#include "archive/archive_fixture.hpp"
#include "restore/index_restore.hpp"
#include "restore/state.hpp"

namespace velm::archive {
namespace {

// One fresh archive set a case, outside gtest's own fixture loop, so that a
// sweep over sizes can run in one test.
struct OneRun : ArchiveFixture {
  void TestBody() override {}

  // Archives one stored file of `size` bytes; answers the run's result.
  int archive_file_of(std::size_t size) {
    program.options.ctype = 'N';
    answer_prompts();
    select("C:\\DATA\\BIG.BIN", random_bytes(size, unsigned(size)));
    try {
      return run();
    } catch (const ProgramEnd& end) {
      return 1000 + end.exit_code;
    }
  }
  int last_volume() const {
    int last = 0;
    for (int v = 1; v < 100 && fs::exists(medium(v)); ++v) last = v;
    return last;
  }
  // The index restore from the last volume brings back the data files as
  // they are now.
  void expect_indexes_restore(std::size_t size) {
    std::map<std::string, std::string> now;
    // The volume index is saved as it stood then: a volume begun for a part
    // after it is not in that copy.
    for (const char* name : {"VLXGRPIX.DAT", "VLXFILIX.DAT"}) now[name] = data_file(name);
    (void)close_data_files(program);
    dos.drives().load_medium('A', medium(last_volume()));
    program.restore.action = restore::kIndexRestore;
    keys.always("Press <Enter> when diskette is ready", {kEnter});
    EXPECT_EQ(restore::restore_indexes(program), 0) << size << screen();
    for (const auto& [name, bytes] : now) EXPECT_EQ(data_file(name), bytes) << size << " " << name;
  }
};

// A stored file of 896,275 to 896,380 bytes on 900,000-byte volumes leaves
// room for the volume index's data but not for its header and trailer too.
TEST(IndexSave, EverySizeNearTheEndOfTheVolumeCompletesAndRestores) {
  for (std::size_t size = 896270; size <= 896385; ++size) {
    OneRun set;
    ASSERT_EQ(set.archive_file_of(size), 0) << size << set.screen();
    const media::LABELFIL label = set.label_on_shelf(set.last_volume());
    EXPECT_EQ(label.indxsave, 'Y') << size;
    EXPECT_EQ(label.next, 0) << size;
    set.expect_indexes_restore(size);
  }
}

}  // namespace
}  // namespace velm::archive
