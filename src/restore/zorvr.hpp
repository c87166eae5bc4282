#pragma once
// ZORVR: brings one archived file back from the volumes, or in verify mode
// reads and checks it without touching the disk.
//
// The caller leaves the entry's file index record in
// program.indexes.file_record (disknbr, offset, csize, checksum), the
// action letter and the ID rename in program.restore, and the overwrite
// rule in program.run.overlay_mode. Every file is written whole beside its
// target under a temporary name, given its stamp and attributes, synced,
// and only once its check value agrees put in the target's place in one
// step: a failed or stopped restore never costs the file it would have
// replaced, nor leaves a cut one. A file already there gives way only if
// it is still the one the overwrite rule was applied to. Links are not
// followed on the way. A new file, and the directories made for it, get
// the host names the entry carries (restore/host_restore.hpp); a replaced
// file keeps the name it has. An entry that keeps a host status gives the
// file its mode, modification time and, when the program runs as root,
// owner and group; its directory's status is noted in
// program.restore.directory_statuses for the end of the run.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos.hpp"

namespace velm {
struct Program;
}

namespace velm::restore {

// Results.
inline constexpr int kDone = 0;          // also when an existing file was left alone
inline constexpr int kStampFailed = 1;   // the file is whole and in place, without its date and time
inline constexpr int kFailed = 8;        // already reported
inline constexpr int kCheckFailed = 12;  // the check value differs (reported)
inline constexpr int kRefused = 16;      // the volume names no plain DOS path (reported); others may follow

// A restored file held back under its temporary name, so that a caller can
// put several in place together (the index restore does).
struct HeldFile {
  std::string name_ending;  // in: the entry must name a file ending so
  std::string temporary;    // out: the whole file, beside its target
  std::string target;
  uint16_t attributes = 0;          // the archived attributes
  platform::FileIdentity replaced;  // the file there when the restore was decided on
  // What the file takes of one it replaces: what the restore did not give it.
  platform::StandIn stand_in = platform::StandIn::owner_and_mode;
};

// target_directory empty: the directory the file was archived from. With
// `held`, a restored file stays under its temporary name.
[[nodiscard]] int ZORVR(Program& program, std::string_view target_directory, HeldFile* held = nullptr);

// Puts a whole restored file in the place of its target in one step: 0,
// or 8 after a reported failure (a file there that is no longer the one
// the restore was decided on stays). The temporary file is gone
// afterwards either way.
[[nodiscard]] int put_in_place(Program& program, const HeldFile& held);
// Deletes a held file that is not to be used.
void drop(Program& program, const HeldFile& held);

}  // namespace velm::restore
