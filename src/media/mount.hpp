#pragma once
// Mounting archive volumes: the dialogue that asks for a volume, the check
// that the right medium is in the drive, the labelling of new media, and the
// chain of volumes kept in the labels and the volume index.

#include <string>

namespace velm {
struct Program;
}

namespace velm::media {

// BAKMDSK modes.
inline constexpr int kFirstOutput = 0;
inline constexpr int kNextOutput = 1;
inline constexpr int kReading = 3;
inline constexpr int kSingleFixedDisk = 10;  // arcdtype of a one-disk archive

// new_disk kinds and results.
inline constexpr int kNewVolume = 1;
inline constexpr int kExistingVolume = 2;
inline constexpr int kFormatNow = 1;
inline constexpr int kStartNewDisk = -5;

// The volume mounted, or -1 when the user gave up or the label was unusable.
[[nodiscard]] int BAKMDSK(Program& program, int mode);
// Always 0: a label that cannot be written ends the program.
int write_label(Program& program);
[[nodiscard]] int new_disk(Program& program, int kind, int volume);
// The archive run's first and last volume take in a volume asked for, with
// or without the prompt.
void note_volume_asked_for(Program& program, int volume);

// "A:\ARC\VOL_0003.VOL" and "A:\ARC\ARCHIVE.DAT" for the options' archive
// drive and path.
std::string label_path(const Program& program, int volume);
std::string archive_data_path(const Program& program);
// Closes the current volume's label file (0, or the DOS error).
[[nodiscard]] int close_label(Program& program);

}  // namespace velm::media
