// The group list and the choice of a group: the question before it, the
// pick list with its add, delete and ignore keys, and the answers given
// while no one is at the terminal.

#include "store/groups.hpp"

#include <gtest/gtest.h>

#include "kit/keys.hpp"
#include "store/index_fixture.hpp"

namespace velm::store {
namespace {

using kit::kKeyDown;
using kit::kKeyEnter;
using kit::kKeyEsc;
using kit::kKeyF10;

// Two views of the groups are compared: indexed() reads them back from the index file through
// IOMG, while list_names() shows the list in memory, its fixed first entry included.
struct Groups : IndexFixture {
  int32_t add(const char* name, const char* description = "") {
    auto record = group_record(name, description);
    int32_t id = 0;
    // IOMG takes the record by reference and puts the new group's id into it, so the id is read
    // after the call and is not the 0 passed in.
    EXPECT_EQ(IOMG(program, 'A', id, record), 0);
    return record.groupid;
  }
  // The active groups the index lists, by name.
  std::vector<std::string> indexed() {
    std::vector<std::string> names;
    GroupRecord record;
    // The walk starts from id 0 and relies on IOMG to move id on; the first answer other than 0
    // ends it. Deleted groups do not come back from 'G'.
    for (int32_t id = 0; IOMG(program, 'G', id, record) == 0;) names.push_back(fixed_text(record.name));
    return names;
  }
  std::vector<std::string> list_names() const {
    std::vector<std::string> names;
    for (const auto& entry : program.groups.list) names.push_back(fixed_text(entry.name));
    return names;
  }
  // Notes whether `text` was ever on the screen.
  void watch_for(std::string text, bool& seen) {
    // The text is moved into the hook but seen is held by reference, so the caller's flag must
    // outlive the last screen shown. It is set and never cleared, so a test can ask about a screen
    // that has since gone.
    keys.on_present = [text = std::move(text), &seen](const kit::Screen& screen) {
      if (kit::dump(screen).find(text) != std::string::npos) seen = true;
    };
  }
};

TEST_F(Groups, ArchivingWithoutAGroup) {
  const int32_t earlier = add("LETTERS");
  struct Case {
    const char* what;
    char grouparc;
    std::vector<int> keys;
    int result;
  };
  for (const Case& c : {Case{"grouparc N asks nothing", 'N', {}, 0},
                        Case{"No to the question", 'A', {'N'}, 0},
                        Case{"Esc to the question", 'A', {kKeyEsc}, -1}}) {
    SCOPED_TRACE(c.what);
    // A group chosen by an earlier archive run counts for nothing now.
    program.groups.selected_id = earlier;
    program.groups.selected_position = 2;
    program.options.grouparc = c.grouparc;
    // With grouparc N no answer is scripted. In the other two cases the later check that no keys
    // are left shows that the question came up and took its key.
    if (!c.keys.empty()) keys.when("Do you want this to be group archive?", c.keys);
    EXPECT_EQ(choose_group(program, kArchiveGroups), c.result);
    EXPECT_EQ(program.groups.selected_position, 0);
    // After Esc the answer is -1 and only the position is checked; the id is not promised to be 0
    // then.
    if (c.result == 0) {
      EXPECT_EQ(program.groups.selected_id, 0);
    }
    EXPECT_EQ(keys.keys_left(), 0u);
  }
}

// With no groups there is nothing to choose from, so not even the fixed entry is put in the list.
TEST_F(Groups, ARestoreWithoutGroupsSkipsTheList) {
  EXPECT_EQ(choose_group(program, kRestoreGroups), 0);
  EXPECT_EQ(program.groups.selected_id, 0);
  EXPECT_TRUE(program.groups.list.empty());
}

TEST_F(Groups, AGroupAddedFromTheListIsHighlightedAndChosenWithEnter) {
  add("alpha");
  add("Beta");
  program.options.grouparc = 'A';
  keys.when("Do you want this to be group archive?", {kKeyEnter});
  keys.when("Select a group", {kKeyEnter});  // over the entry that adds a group
  keys.when("Group name", "Tax 1993");
  // Down moves from the name to the description, and F10 there accepts the form.
  keys.when("Group name", {kKeyDown});
  keys.when("Description for group", "Returns");
  keys.when("Description for group", {kKeyF10});
  // Enter without a Down before it works only if the highlight already stands on the new group.
  keys.when("Tax 1993", {kKeyEnter});

  // The answer is the row counted from 1, so 4 is list[3]. The id is separate: it is 3 because
  // this was the third group added, while the fixed entry takes row 1 and has no group.
  EXPECT_EQ(choose_group(program, kArchiveGroups), 4);
  EXPECT_EQ(program.groups.selected_id, 3);
  EXPECT_EQ(list_names(), (std::vector<std::string>{"   ", "alpha", "Beta", "Tax 1993"}));
  EXPECT_EQ(program.groups.list[3].description, "Returns");
  EXPECT_EQ(indexed(), (std::vector<std::string>{"alpha", "Beta", "Tax 1993"}));
}

TEST_F(Groups, AddingCancelledOrUnnamedAddsNothing) {
  add("alpha");
  program.options.grouparc = 'Y';
  // Esc drops the form and F10 accepts it with an empty name. Both must lead back to the list,
  // where Down and Enter take alpha in row 2.
  for (const std::vector<int>& form : {std::vector<int>{kKeyEsc}, std::vector<int>{kKeyF10}}) {
    keys.when("Select a group", {kKeyEnter});
    keys.when("Group name", form);
    keys.when("Select a group", {kKeyDown, kKeyEnter});
    EXPECT_EQ(choose_group(program, kArchiveGroups), 2);
    EXPECT_EQ(indexed(), std::vector<std::string>{"alpha"});
  }
}

TEST_F(Groups, DeletingFromTheList) {
  add("alpha");
  const int32_t beta = add("Beta");
  bool marked = false;
  watch_for("** Deleted **", marked);
  // D on the first entry does nothing; on alpha it asks and deletes; Enter
  // on the deleted row is ignored.
  keys.when("Select a group", {'d', kKeyDown, 'D'});
  keys.when("Are you sure you want to delete this group?", {kKeyEnter});
  keys.when("** Deleted **", {kKeyEnter, kKeyDown, kKeyEnter});

  // The deleted row keeps its place until the list is left, so Beta is still row 3 and not row 2.
  EXPECT_EQ(choose_group(program, kRestoreGroups), 3);
  EXPECT_EQ(program.groups.selected_id, beta);
  EXPECT_TRUE(marked);
  EXPECT_EQ(indexed(), std::vector<std::string>{"Beta"});
  EXPECT_EQ(keys.keys_left(), 0u);
}

TEST_F(Groups, NoToTheDeleteQuestionKeepsTheGroup) {
  add("alpha");
  keys.when("Select a group", {kKeyDown, 'd'});
  keys.when("Are you sure you want to delete this group?", {'N'});
  // No Down is needed: after the refusal the highlight is still on alpha.
  keys.when("Select a group", {kKeyEnter});
  EXPECT_EQ(choose_group(program, kRestoreGroups), 2);
  EXPECT_EQ(indexed(), std::vector<std::string>{"alpha"});
}

TEST_F(Groups, ListedByNameInAnyCaseAfterTheFixedEntry) {
  add("Beta");
  const int32_t named_deleted = add("** Deleted", "a name like any other");
  add("alpha");
  FILL_GROUP(program, kRestoreGroups);
  // The fixed entry comes first whatever its text. A comparison by plain character codes would put
  // Beta before alpha, as capitals have the lower codes.
  EXPECT_EQ(list_names(), (std::vector<std::string>{"  (All groups)", "** Deleted", "alpha", "Beta"}));

  // A group the user named so is chosen like any other.
  keys.when("Select a group", {kKeyDown, kKeyEnter});
  EXPECT_EQ(choose_group(program, kRestoreGroups), 2);
  EXPECT_EQ(program.groups.selected_id, named_deleted);

  keys.when("Select a group", {kKeyEnter});
  EXPECT_EQ(choose_group(program, kRestoreGroups), 1);
  EXPECT_EQ(program.groups.selected_id, 0);
}

TEST_F(Groups, AnUnterminatedNameAndDescriptionStayWithinTheirFields) {
  // The body is 4 bytes of id, 12 zero bytes, a zero flag, 15 name bytes and 5 of description: 37
  // in all, with no terminator after either text. The explicit length 4 keeps the zeros of the id.
  std::string body = std::string("\x01\0\0\0", 4) + std::string(12, '\0') + '\0' + std::string(15, 'N') + "ABCDE";
  std::string stored = std::string(1, char(body.size())) + '\0' + body;
  store(kGroupIndexName, stored);
  keys.when("Select a group", {kKeyDown, 'd'});
  keys.when("Are you sure you want to delete this group?", {kKeyEnter});
  keys.when("** Deleted **", {kKeyEsc});
  EXPECT_EQ(choose_group(program, kRestoreGroups), -1);
  // Deleting may change the flag byte alone; a record decoded and written out again would gain
  // terminators and differ.
  stored[kGroupRecflagOffset] = 'D';
  EXPECT_EQ(contents(kGroupIndexName), stored);

  store(kGroupIndexName, std::string(1, char(body.size())) + '\0' + body);
  // The reading state is cleared because the file was replaced behind IOMG's back.
  program.indexes.iomg = {};
  FILL_GROUP(program, kRestoreGroups);
  ASSERT_EQ(program.groups.list.size(), 2u);
  EXPECT_EQ(fixed_text(program.groups.list[1].name), std::string(15, 'N'));
  EXPECT_EQ(program.groups.list[1].description, "ABCDE");
}

TEST_F(Groups, EscLeavesWithNoGroup) {
  add("alpha");
  keys.when("Select a group", {kKeyEsc});
  EXPECT_EQ(choose_group(program, kRestoreGroups), -1);
  EXPECT_EQ(program.groups.selected_position, 0);
  // Leaving with Esc empties the list, whereas after a choice it stays filled.
  EXPECT_TRUE(program.groups.list.empty());
}

TEST_F(Groups, TheListHoldsAtMostFiveHundredEntries) {
  for (int i = 0; i < 500; ++i) add(kit::format_text("G%03d", i).c_str());
  keys.when("Maximum number of groups encountered.", {kKeyEnter});
  // The fixed entry takes one of the 500 places, so 499 groups fit, G000 to G498. G499 is left out
  // and the message is shown.
  FILL_GROUP(program, kArchiveGroups);
  ASSERT_EQ(program.groups.list.size(), kMaxGroupEntries);
  EXPECT_EQ(fixed_text(program.groups.list.back().name), "G498");
  EXPECT_EQ(keys.keys_left(), 0u);
}

TEST_F(Groups, NoOneThereTakesNoGroupToArchiveAndAllGroupsToRestore) {
  program.frame.no_one_there = true;
  program.options.logging = 'N';
  program.options.grouparc = 'Y';
  EXPECT_EQ(choose_group(program, kRestoreGroups), 0);  // no groups at all
  add("alpha");
  EXPECT_EQ(choose_group(program, kArchiveGroups), 0);
  EXPECT_EQ(program.groups.selected_id, 0);
  // The answer 1 is the row of the fixed entry, which stands for all groups and so carries id 0.
  EXPECT_EQ(choose_group(program, kRestoreGroups), 1);
  EXPECT_EQ(program.groups.selected_id, 0);
  EXPECT_EQ(program.groups.list.size(), 2u);
}

}  // namespace
}  // namespace velm::store
