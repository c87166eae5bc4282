#pragma once
// The restore and verify run: the tagged records of the work file, taken in
// the order their data lies on the volumes so that each volume is asked for
// once, each brought back (or read and checked) by the restore of one
// file, with the progress screen, the log, the error dialogue and the
// closing message.

#include <string_view>

namespace velm {
struct Program;
}

namespace velm::restore {

// 0 when every tagged file went through, -1 when none was tagged or the
// user stopped, else the result that ended the run (1, 8, 12) or that of
// the last tagged file (an error on it answered "Continue"), or 8 when a
// file was refused, left read-only as it was or answered "Continue" and
// the files after it went through.
[[nodiscard]] int restore_run(Program& program, std::string_view target);

}  // namespace velm::restore
