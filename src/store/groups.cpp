#include "store/groups.hpp"

#include "frame/program.hpp"

namespace velm::store {

// Until the group screens exist every run goes without a group.
int FILL_GROUP(Program& program, int) {
  program.groups = {};
  return 0;
}

int choose_group(Program& program, int) {
  program.groups.selected_id = 0;
  program.groups.selected_position = 0;
  return 0;
}

int add_group(Program&) { return -1; }

void free_group_array(Program& program) {
  program.groups.list.clear();
  program.groups.list.shrink_to_fit();
}

}  // namespace velm::store
