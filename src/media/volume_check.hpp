#pragma once
// The volumes an archive run writes, remembered as the run leaves each one,
// and the check, before the originals go, that every one the program can
// still reach holds what the run put on it. A medium taken away during the
// run (a diskette pulled, a disk unplugged, a share dropped) must never
// cost the files whose only copy it held.

namespace velm {
struct Program;
}

namespace velm::media {

// After a volume is mounted for output: it joins the run's volumes, at
// the end as the one mounted last. The first mount of a run starts the
// list afresh.
void note_output_volume(Program& program, bool first_of_run);
// Before the output file is closed: what its volume must hold from now on.
void note_output_length(Program& program);
// 0 when every volume of the run that can be reached still holds its
// label and data: on a fixed drive all of them, on a shelf each medium it
// loads, on a drive fed by hand the one in the drive. 8 after a message
// and a log line naming the first that is gone. The list is used up.
[[nodiscard]] int check_written_volumes(Program& program);

}  // namespace velm::media
