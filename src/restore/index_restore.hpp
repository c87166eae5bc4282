#pragma once
// The index restore: brings the options file and the three indexes back
// into the data directory from the index save that the last volume's label
// records. The data files must be closed and the action letter set to the
// index restore's.

namespace velm {
struct Program;
}

namespace velm::restore {

// 0 when all four files were restored and put in place; -2 when the user
// pressed Esc at the first prompt; another nonzero value on failure, with
// every existing file left as it was. When the volume holds no saved
// indexes, or damaged ones, the rebuild from every volume is offered
// (restore/index_rebuild.hpp): 0 then when it wrote the indexes.
[[nodiscard]] int restore_indexes(Program& program);

}  // namespace velm::restore
