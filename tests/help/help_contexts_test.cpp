// F1 on screens that borrow a panel from the screen before them: each sets
// the panel that describes it while it waits for the user.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "archive/archive_fixture.hpp"
#include "maintain/maintenance.hpp"
#include "restore/archived_list.hpp"
#include "restore/restore_fixture.hpp"

namespace velm::help {
namespace {

using restore::kEnter;
using restore::kEsc;
constexpr int kF10 = -68;

// The help context in force the first time each text was on the screen.
struct ContextsSeen {
  std::map<std::string, int> seen;
  void watch(kit::HeadlessBackend& keys, const Program& program, const std::vector<std::string>& texts) {
    keys.on_present = [this, &program, texts](const kit::Screen& screen) {
      const std::string shown = kit::dump(screen);
      for (const std::string& text : texts)
        if (!seen.count(text) && shown.find(text) != std::string::npos)
          seen[text] = program.frame.help_context;
    };
  }
};

struct AfterArchiveQuestion : archive::ArchiveFixture {};

TEST_F(AfterArchiveQuestion, ShowsTheActionPanel) {
  ContextsSeen contexts;
  contexts.watch(keys, program, {"Action to perfrom on archived files:"});
  program.options.delete_ = '3';
  answer_prompts();
  keys.when("Action to perfrom on archived files:", {'N'});
  select("C:\\DATA\\A.TXT", "some text");
  run();
  EXPECT_EQ(contexts.seen["Action to perfrom on archived files:"], 12);
}

struct ArchivedFiles : restore::ArchiveSet, ::testing::Test {};

TEST_F(ArchivedFiles, TheDeleteRecordsListShowsTheDeleteRecordsPanel) {
  archive_some_files();
  ContextsSeen contexts;
  contexts.watch(keys, program, {" scrolls, F10 accepts, ESC exits"});
  keys.type({kF10});                      // the form as it comes
  keys.when("Select a group", {kEnter});  // all groups
  keys.when(" scrolls, F10 accepts, ESC exits", {kEsc});
  EXPECT_EQ(maintain::delete_index_records(program), 0);
  EXPECT_EQ(contexts.seen[" scrolls, F10 accepts, ESC exits"], 62);
}

TEST_F(ArchivedFiles, ThePrinterQuestionShowsThePrintingPanelAndGivesTheListsBack) {
  ContextsSeen contexts;
  contexts.watch(keys, program, {"Select which printer you would like to use."});
  program.frame.help_context = 73;
  keys.type({kEsc});
  restore::print_list(program);
  EXPECT_EQ(contexts.seen["Select which printer you would like to use."], 75);
  EXPECT_EQ(program.frame.help_context, 73);
}

}  // namespace
}  // namespace velm::help
