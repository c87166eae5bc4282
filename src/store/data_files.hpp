#pragma once
// The data files of one archive set, open between activities (their handles
// are kept in store/state.hpp).

#include <string_view>

#include "store/state.hpp"

namespace velm {
struct Program;
}

namespace velm::store {

// Opens (creating what is missing) every data file of the set; 0, or 8
// after a reported failure.
[[nodiscard]] int open_data_files(Program& program, std::string_view program_path);
// Writes the options record back: 0, or 8 after a reported failure.
[[nodiscard]] int write_options(Program& program);
// The same while the data files are closed (an activity that replaces them
// under their handles): the file is written whole and left closed.
[[nodiscard]] int write_options_while_closed(Program& program);

}  // namespace velm::store
