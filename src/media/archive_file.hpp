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
int ZORVOARC(Program& program, int mode);
// Empties a new output diskette after asking once: 0, or 1 when the drive
// could not be made the default drive.
int clear_output_diskette(Program& program, char drive);

}  // namespace velm::media
