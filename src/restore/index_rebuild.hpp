#pragma once
// The indexes rebuilt from the volumes themselves, for when the copy the
// last volume saved is lost or damaged: the volumes are scanned
// (media/volume_scan.hpp) and the file index gets one record for every
// entry found whole, the volume index one for every volume read, chained
// as its label says, and the group index a placeholder name ("Group n")
// for every group the entries name that it lacks. The new files are made
// beside the old ones and only then put in their place, the old ones kept
// as .OLD copies. The options record is left as it is, unless it knows
// fewer volumes than the set (it was lost too): then it learns the set's
// last volume number, so that the next run begins a volume of its own.

#include "media/volume_scan.hpp"

namespace velm {
struct Program;
}

namespace velm::restore {

// Writes the indexes from a scan: 0, or 8 after a reported failure, with
// every index as it was. The data files must be closed.
[[nodiscard]] int write_rebuilt_indexes(Program& program, const media::ScanResult& scan);

// Offered by the index restore when the volume holds no saved indexes, or
// damaged ones: asks whether to read every volume, then scans them from
// volume 1 through the mount prompt (Esc there ends the scan with what was
// read) and writes the indexes. 0 when they were written, -2 when the user
// said No, 8 when nothing usable was found or the writing failed.
[[nodiscard]] int offer_rebuild(Program& program);

// The same scan without the menu, of the volumes in `drive`, with its
// progress on standard error: 0 when the indexes were written, 8 when
// nothing usable was found or the writing failed. The data files must be
// closed.
[[nodiscard]] int rebuild_without_menu(Program& program, char drive);

}  // namespace velm::restore
