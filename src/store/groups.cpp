/*
 * Builds an in-memory list of the active groups, lets the user pick, add or delete one, and leaves
 * the answer in program.groups for the archive or restore that follows. choose_group drives the
 * work: it settles whether a group is wanted, calls FILL_GROUP to read the index through IOMG and
 * sort by name, then loops over the pick list until an entry is chosen or Esc ends it. Adding a
 * group frees and rebuilds the list, while deleting one only marks its entry, so positions hold as
 * long as the list stands. After a choice the list is kept, because group_list_name and
 * group_filter_active still read it.
 */
#include "store/groups.hpp"

#include <algorithm>
#include <new>

#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "frame/unattended.hpp"
#include "kit/kit.hpp"
#include "platform/program_end.hpp"
#include "store/index_strings.hpp"

namespace velm::store {

namespace {

constexpr int kHelpNoMemory = 17;
constexpr int kHelpGroupQuestion = 18;
constexpr int kHelpArchiveList = 19;
constexpr int kHelpRestoreList = 20;
constexpr int kHelpAddGroup = 21;

constexpr char kDeletedName[] = "** Deleted **";
constexpr char kAllGroups[] = "  (All groups)";

// The record id stays 0 in both modes, so choosing this entry for a restore puts 0, meaning no
// group, into selected_id. Its recflag stays 0 as well, so deleted_from_list never takes it for a
// deleted group.
GroupRecord first_entry(int mode) {
  GroupRecord entry;
  if (mode == kArchiveGroups) {
    set_fixed_text(entry.name, "   ");
    entry.description = "Press <ENTER> over this entry to add a group";
  } else {
    set_fixed_text(entry.name, kAllGroups);
    entry.description = " Restore all files in all groups";
  }
  return entry;
}

// Running out of memory here leaves the program nothing sensible to do.
[[noreturn]] void out_of_memory(Program& program, const char* text) {
  program.frame.help_context = kHelpNoMemory;
  error_box(program, "%s", text);
  throw ProgramEnd{8};
}

// The sort key: the name with ASCII a to z raised to capitals, so "alpha" and "ALPHA" compare
// equal. Other bytes keep their value and sort by it.
std::string name_key(const GroupRecord& record) {
  std::string name = fixed_text(record.name);
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return name;
}

// The list's own mark, not the name: a group the user named "** Deleted"
// is a group like any other.
bool deleted_from_list(const GroupRecord& entry) { return entry.recflag == 'D'; }

// The loop does not change id itself: it starts below the first possible id, 1, and relies on IOMG
// to move id on through the reference. Without that step the same group would be read again and
// again.
void read_groups(Program& program) {
  std::vector<GroupRecord>& list = program.groups.list;
  GroupRecord record;
  for (int32_t id = 0; IOMG(program, 'G', id, record) == 0;) {
    try {
      // The vector's own space was reserved by FILL_GROUP, but copying the record's two strings
      // can still allocate and throw.
      list.push_back(record);
    } catch (const std::bad_alloc&) {
      out_of_memory(program, "FILL_GROUP: Insuffcient memory for generating GROUP list (#2)");
    }
    // The fixed first entry counts towards the 500, so the list holds at most 499 groups. Reaching
    // the limit is not a failure: the groups read so far are sorted and offered.
    if (list.size() >= kMaxGroupEntries) {
      error_box(program, "Maximum number of groups encountered.");
      return;
    }
  }
}

// The fixed first entry stays first whatever a group is called.
void sort_by_name(std::vector<GroupRecord>& list) {
  // Sorting starts at the second element, so FILL_GROUP must have put the fixed entry in before
  // this runs; on an empty list begin() + 1 would be invalid. The stable sort leaves groups with
  // equal keys in the order IOMG delivered them.
  std::stable_sort(list.begin() + 1, list.end(),
                   [](const GroupRecord& a, const GroupRecord& b) { return name_key(a) < name_key(b); });
}

// Writes through window 0 and then selects the earlier window again, so the caller's window is
// still the current one afterwards.
void put_help_row(Program& program, int row, std::string_view text) {
  kit::Kit& kit = program.kit;
  const int previous = kit.selected();
  kit.w_select(0);
  kit.w_put_string(row, 0, kit.colours().normal, text);
  kit.w_select(previous);
}

// Called before each showing of the pick list, since ask_new_group overwrites both help rows and
// the help context.
void show_help_lines(Program& program, int mode) {
  FrameState& frame = program.frame;
  if (mode == kArchiveGroups) {
    frame.help_context = kHelpArchiveList;
    put_help_row(program, 23, "  Select a group for archive processing.  All files will be archived in the     ");
    put_help_row(program, 24, "  selected group.                                                               ");
    return;
  }
  frame.help_context = kHelpRestoreList;
  if (frame.verify_mode) {
    put_help_row(program, 24, "     Files will be selected to be listed if they match the specified group.     ");
    return;
  }
  put_help_row(program, 23, "  Select a group for restore processing.  Files will be selected for restore    ");
  put_help_row(program, 24, "  if they match the specified group.  Enter accepts.                            ");
}

// 1 for a group archive, 0 for none, -1 for Esc.
int group_archive_wanted(Program& program) {
  const char setting = program.options.grouparc;
  if (setting == 'N') return 0;
  // This test comes before the setting is looked at further: an unattended run gets no group
  // whatever the setting, as nobody could pick one from the list.
  if (no_one_there(program)) {
    note_unattended_answer(program, "Do you want this to be group archive?", "No");
    return 0;
  }
  // Only 'A' leads to the question; a setting other than 'N' or 'A' counts as yes.
  if (setting != 'A') return 1;
  program.frame.help_context = kHelpGroupQuestion;
  const int answer = program.kit.w_choice(
      kit::kCentre, kit::kCentre,
      {"           Do you want this to be group archive?", " ",
       "Select whether you want files to be archived as a single group  ",
       "or individually.  Files archived as a group can restored        ",
       "individually, or as an entire group.   If yes, you will be asked",
       "select an existing group to add these files to or to enter a new", "group name and description."},
      {"Yes", "No"}, 1);
  // w_choice answers 0 for Esc and otherwise the button's number from 1, so 1 is Yes and 2 is No.
  return answer == 0 ? -1 : answer == 1 ? 1 : 0;
}

// Marks the group deleted in the index and then in the list. The entry is kept in place rather
// than erased, so the entries after it do not shift while the pick list is showing them.
void delete_entry(Program& program, GroupRecord& entry) {
  const int answer =
      program.kit.w_choice(kit::kCentre, kit::kCentre, {"Are you sure you want to delete this group?"}, {"Yes", "No"}, 1);
  // An entry already marked stops here, so pressing D on it again does not reach the index a
  // second time.
  if (answer != 1 || deleted_from_list(entry)) return;
  // IOMG takes its record and id by reference, so it is given copies and the list entry cannot be
  // changed by the call.
  GroupRecord stored = entry;
  int32_t id = entry.groupid;
  // -1: the group had already gone from the index; the list says so too.
  (void)IOMG(program, 'D', id, stored);
  entry.recflag = 'D';
  set_fixed_text(entry.name, kDeletedName);
}

// Enter on a deleted entry is reported as handled, which keeps it from being chosen; on other
// entries it is left to the pick list. D is consumed everywhere, but on entry 0 it deletes nothing
// because that entry is no group.
kit::PickHook group_list_key(Program& program, int key, int current) {
  std::vector<GroupRecord>& list = program.groups.list;
  if (current < 0 || current >= int(list.size())) return kit::PickHook::unhandled;
  GroupRecord& entry = list[std::size_t(current)];
  if (key == kit::kKeyEnter) return deleted_from_list(entry) ? kit::PickHook::handled : kit::PickHook::unhandled;
  if (key != 'D' && key != 'd') return kit::PickHook::unhandled;
  if (current > 0) delete_entry(program, entry);
  return kit::PickHook::redraw;
}

// The 0-based entry chosen, or -1 for Esc.
int pick_group(Program& program) {
  const std::vector<GroupRecord>& list = program.groups.list;
  kit::PickList pick;
  pick.count = int(list.size());
  // The list is captured by reference, so after a deletion the redraw shows the new name. It must
  // not be rebuilt while the pick list is open, which is why adding a group waits until pick_group
  // has returned.
  pick.format = [&list](int i) {
    const GroupRecord& entry = list[std::size_t(i)];
    return kit::format_text("%-15s %-45s", fixed_text(entry.name).c_str(), entry.description.c_str());
  };
  pick.title = "Select a group";
  pick.rect = {5, 6, 19, 74};
  pick.exit_keys = {kit::kKeyEsc};
  // initial_position counts from 1 and the pick list from 0: 4 highlights entry 3, while 0,
  // meaning none, is raised from -1 to entry 0.
  pick.start = std::max(program.groups.initial_position - 1, 0);
  pick.key_hook = [&program](int key, int& current) { return group_list_key(program, key, current); };
  return program.kit.w_pick_list(pick);
}

// Asks for a new group; 0 and the record as added, or -1.
int ask_new_group(Program& program, GroupRecord& record) {
  program.frame.help_context = kHelpAddGroup;
  put_help_row(program, 23, "Add a group.  Enter a group name and description here.  Press F10 when complete.");
  put_help_row(program, 24, std::string(kit::kColumns, ' '));
  // The name is limited to 14 characters, one less than the 15 of GroupRecord::name, and the
  // description to 44, which fits the 45 columns pick_group gives it.
  std::vector<kit::FormField> fields = {{2, 23, kit::FieldKind::text, 14, "Group name", ""},
                                        {4, 23, kit::FieldKind::text, 44, "Description for group", ""}};
  const int ended = program.kit.w_form(6, kit::kCentre, fields, {}, nullptr, "Press F10 to save");
  // A form left with Esc or without a name adds nothing to the index.
  if (ended == 0 || fields[0].text.empty()) return -1;
  // Starting from an empty record also zeroes the reserved bytes, so the group's file and byte
  // totals begin at 0.
  record = {};
  set_fixed_text(record.name, fields[0].text);
  record.description = fields[1].text;
  int32_t id = 0;
  return IOMG(program, 'A', id, record);
}

// Adds a group from the archive list and builds the list again with the
// new group highlighted.
void add_from_list(Program& program) {
  GroupRecord added;
  const bool was_added = ask_new_group(program, added) == 0;
  // The old list goes whether or not a group was added; the rebuild also drops entries that were
  // marked deleted.
  free_group_array(program);
  FILL_GROUP(program, kArchiveGroups);
  if (!was_added) return;
  const std::vector<GroupRecord>& list = program.groups.list;
  // The sort decides where the new group lands, so it is looked up by name and description. If
  // several entries match on both, the first is highlighted.
  const auto found = std::find_if(list.begin(), list.end(), [&added](const GroupRecord& entry) {
    return fixed_text(entry.name) == fixed_text(added.name) && entry.description == added.description;
  });
  // This has to follow FILL_GROUP, which resets initial_position to 0. A match at index 3 is
  // stored as 4, and pick_group turns it back into 3.
  if (found != list.end()) program.groups.initial_position = int(found - list.begin()) + 1;
}

}  // namespace

// Resets the selected id and the highlight, then fills the list in a fixed order: first entry,
// groups, sort. Reserving the full 500 entries up front means the vector does not move while
// groups are added.
int FILL_GROUP(Program& program, int mode) {
  GroupState& groups = program.groups;
  groups.initial_position = 0;
  groups.selected_id = 0;
  groups.list.clear();
  try {
    groups.list.reserve(kMaxGroupEntries);
    groups.list.push_back(first_entry(mode));
  } catch (const std::bad_alloc&) {
    out_of_memory(program, "Insuffcient memory for group processing");
  }
  read_groups(program);
  sort_by_name(groups.list);
  return 0;
}

int choose_group(Program& program, int mode) {
  GroupState& groups = program.groups;
  draw_background(program);
  set_screen_title(program, "Group processing");
  if (mode == kArchiveGroups) {
    const int wanted = group_archive_wanted(program);
    if (wanted < 0) {
      groups.selected_position = 0;
      return -1;
    }
    if (wanted == 0) {
      groups.selected_id = 0;
      groups.selected_position = 0;
      return 0;
    }
  }
  FILL_GROUP(program, mode);
  // A size of 1 means just the "All groups" entry, so there is nothing to choose between. Archive
  // mode goes on with such a list, because its first entry is how the first group gets added.
  if (mode == kRestoreGroups && groups.list.size() <= 1) {
    free_group_array(program);
    return 0;
  }
  // With no one to answer, the restore takes entry 0, stored as position 1 with id 0, which
  // group_filter_active treats as no filter.
  if (mode == kRestoreGroups && no_one_there(program)) {
    note_unattended_answer(program, "Select a group", kAllGroups);
    groups.selected_position = 1;
    groups.selected_id = 0;
    return 1;
  }
  for (;;) {
    show_help_lines(program, mode);
    const int picked = pick_group(program);
    if (picked < 0) {
      free_group_array(program);
      groups.selected_position = 0;
      groups.selected_id = 0;
      return -1;
    }
    // Entry 0 in archive mode is a command, not a choice: after the add, or a cancelled form, the
    // rebuilt list is shown again.
    if (mode == kArchiveGroups && picked == 0) {
      add_from_list(program);
      continue;
    }
    // Positions count from 1, so picking index 2 stores 3. In restore mode index 0 gives position
    // 1 and id 0, meaning all groups.
    groups.selected_position = picked + 1;
    groups.selected_id = groups.list[std::size_t(picked)].groupid;
    return groups.selected_position;
  }
}

int add_group(Program& program) {
  GroupRecord record;
  return ask_new_group(program, record);
}

// clear() alone would keep the space reserved for 500 entries; shrink_to_fit asks for it to be
// given back. The selection fields are left as they are.
void free_group_array(Program& program) {
  program.groups.list.clear();
  program.groups.list.shrink_to_fit();
}

std::string group_list_name(const Program& program, int position) {
  const std::vector<GroupRecord>& list = program.groups.list;
  if (position < 1 || position > int(list.size())) return {};
  return fixed_text(list[std::size_t(position - 1)].name);
}

// Position 1 is the "All groups" entry, so filtering starts at 2. The size test makes the answer
// false once the list has been freed, whatever position is still stored.
bool group_filter_active(const Program& program) {
  return program.groups.list.size() > 1 && program.groups.selected_position > 1;
}

}  // namespace velm::store
