#pragma once
// Groups as the user meets them: the in-memory group list built from the
// group index, the choice of a group for an archive or a restore, adding a
// group and deleting one from the list.

#include <cstddef>
#include <cstdint>
#include <string>

#include "store/group_index.hpp"
#include "store/state.hpp"

namespace velm {
struct Program;
}

namespace velm::store {

enum GroupListMode { kArchiveGroups = 0, kRestoreGroups = 1 };

// The list never offers more entries than this, its fixed first entry
// included.
inline constexpr std::size_t kMaxGroupEntries = 500;

// Builds the list for `mode` from the group index: 0.
int FILL_GROUP(Program& program, int mode);
// Archive mode: 0 no group, -1 cancelled, else the position chosen.
// Restore mode: 0 no groups exist, -1 cancelled, else the position chosen
// (1 = all groups). The chosen group's id is left in `selected_id`.
int choose_group(Program& program, int mode);
// The group index's add result (0 on success), -1 when cancelled or unnamed.
int add_group(Program& program);
void free_group_array(Program& program);

// The name of list entry `position` (from 1); empty when there is none.
std::string group_list_name(const Program& program, int position);
// Whether a restore keeps only the chosen group's files: groups exist and
// one of them (not all groups) was chosen.
bool group_filter_active(const Program& program);

}  // namespace velm::store
