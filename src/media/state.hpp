#pragma once
// What the archive media keep for the whole run: the space left on the
// output volume, the two archive data files, and the mount state.

#include <cstdint>
#include <memory>
#include <vector>

#include "media/format.hpp"
#include "media/label.hpp"
#include "media/pf.hpp"
#include "platform/dos.hpp"

namespace velm::media {

// A volume the archive run wrote, as it left it: what shows, before the
// originals go, that the medium still holds the run's data.
struct WrittenVolume {
  int volume = 0;
  bool labelled = true;  // false on a one-disk archive, which has no label
  uint16_t prev = 0;     // the label's chain and creation date name the set
  uint16_t credate = 0;
  int32_t length = 0;  // where its recorded entries in ARCHIVE.DAT end
};

struct MediaState {
  int32_t ARCSPACE = 0;  // bytes that may still go onto the output volume
  int32_t header_position = 0;  // where ASTART put the last arc header
  platform::FileIdentity source_identity;  // the file ASTART read last

  std::unique_ptr<PfHandle> output_file;  // ARCHIVE.DAT being written
  std::unique_ptr<PfHandle> input_file;   // ARCHIVE.DAT being read
  int archive_direction = 0;              // 1 input, 2 output
  PfHooks pf_hooks;                       // how the two reach the screen and the pump

  LABELFIL label;             // the current volume's label
  int label_handle = -1;      // LBLHAND: open while the volume is current
  int current_volume = 0;     // 0 = none
  int previous_volume = 0;    // the current volume before the last output mount
  bool mount_cancelled = false;
  bool skip_prompt = false;        // /S: the next mount does not ask
  bool prompt_suppressed = false;  // the index restore reads the volume in the drive
  bool format_now = false;         // "Format Immediately" was chosen
  bool index_save_active = false;  // ASTART writes index-save entries
  char clear_answer = 0;  // the deletion question's answer, asked once: 'Y', 'N'
  // With no one there, the volume the mount prompt was last answered for:
  // a second prompt for it means the drive could not bring it.
  int unattended_volume = 0;
  FormatState format;  // the diskette format check of new volumes
  // The volumes written by the run in progress, in the order last mounted.
  std::vector<WrittenVolume> written_volumes;
};

}  // namespace velm::media
