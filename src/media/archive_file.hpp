#pragma once
// The archive data files: ARCHIVE.DAT on the output volume being written
// and on the input volume being read, moved from volume to volume.

namespace velm {
struct Program;
}

namespace velm::media {

// ZORVOARC modes.
inline constexpr int kOpenOutput = 0;
inline constexpr int kOpenInput = 1;
inline constexpr int kNextVolume = 2;

// 0 when the archive file asked for is open, 8 when the mount was given up.
[[nodiscard]] int ZORVOARC(Program& program, int mode);
// Closes the archive data file of the last direction and the label file,
// as the close of all data files at the end of an activity does: 0, or 8
// when the output file could not be closed (already reported).
[[nodiscard]] int close_archive_files(Program& program);
// Closes the output archive file and opens it again for update, placed at
// its end, so that the index save reads back what the volume holds: 0, or
// 8 when the close failed (reported). A file that cannot be opened again
// leaves through the exit path.
[[nodiscard]] int reopen_output_for_update(Program& program);
// Empties a new output diskette after asking once: 0, or 1 when the drive
// could not be made the default drive.
[[nodiscard]] int clear_output_diskette(Program& program, char drive);

}  // namespace velm::media
