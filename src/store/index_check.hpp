#pragma once
// The index files checked as wholes: a record cut short at the end (an
// append the disk could not hold, or a process that ended inside one) is
// dropped before anything is appended after it, a copy read back from a
// volume is looked at before it takes an index's place, and the archive
// run's own records are read back, and synced, before any original goes.

#include <cstdint>
#include <string>

#include "platform/dos.hpp"
#include "store/index_io.hpp"

namespace velm {
struct Program;
}

namespace velm::store {

// The data-file set-up: an index file (open through `handle`, named `path`)
// whose last record runs past its end is cut back to its last whole record,
// with a log line and a message naming the bytes dropped. A length word out
// of bounds is left for the readers to report. Leaves the file at its start.
// 0, or 8 after a reported failure.
[[nodiscard]] int mend_cut_index(Program& program, platform::Handle handle, const IndexShape& shape,
                                 const std::string& path);

// The index restore: the copy at `path` of the index `target` is refused
// (with a message) when a length word is out of bounds or it cannot be read,
// and loses a last record cut short. 0, or 8 after a reported failure.
[[nodiscard]] int check_restored_index(Program& program, const std::string& path, const IndexShape& shape,
                                       const std::string& target);

// The end of an archive run, before the after-archive action: the three
// index files read back as whole records, the file index ends with the
// `added` records this run appended, each as it was encoded, and every
// index file is on the device. 0, or 8 after a reported failure.
[[nodiscard]] int check_indexes_before_deletes(Program& program, int32_t added);

}  // namespace velm::store
