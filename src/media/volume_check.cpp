#include "media/volume_check.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "frame/log.hpp"
#include "frame/program.hpp"
#include "kit/kit.hpp"
#include "media/mount.hpp"

namespace velm::media {

namespace {

using platform::Handle;

std::optional<LABELFIL> label_on_medium(platform::Dos& dos, const std::string& path) {
  Handle handle = 0;
  if (dos.open(path, platform::Access::read, handle) != 0) return std::nullopt;
  uint8_t bytes[kLabelSize];
  uint32_t got = 0;
  const uint16_t error = dos.read(handle, bytes, sizeof bytes, got);
  (void)dos.close(handle);  // read only: nothing to lose
  if (error != 0) return std::nullopt;
  return decode_label({bytes, got});
}

bool archive_holds(platform::Dos& dos, const std::string& path, int32_t length) {
  Handle handle = 0;
  if (dos.open(path, platform::Access::read, handle) != 0) return false;
  uint32_t size = 0;
  const uint16_t error = dos.file_size(handle, size);
  (void)dos.close(handle);  // read only: nothing to lose
  return error == 0 && size >= uint32_t(length);
}

// Whether the medium in the drive now is the volume as the run left it.
bool holds_volume(Program& program, const WrittenVolume& written) {
  // An empty slot is looked at no further: it would only meet the
  // critical-error handler.
  if (!program.dos.drives().medium(program.options.arcdrive)) return false;
  if (written.labelled) {
    const auto label = label_on_medium(program.dos, label_path(program, written.volume));
    if (!label || label->volser != written.volume || label->prev != written.prev ||
        label->credate != written.credate)
      return false;
  }
  return archive_holds(program.dos, archive_data_path(program), written.length);
}

// A shelf loads each medium in turn; the drive is left holding what it
// held before.
const WrittenVolume* first_gone_from_shelf(Program& program, const std::vector<WrittenVolume>& volumes) {
  platform::DriveTable& drives = program.dos.drives();
  const char drive = program.options.arcdrive;
  const auto loaded = drives.medium(drive);
  const WrittenVolume* gone = nullptr;
  for (const WrittenVolume& written : volumes) {
    drives.request_volume(drive, written.volume, false);
    if (!holds_volume(program, written)) {
      gone = &written;
      break;
    }
  }
  drives.load_medium(drive, loaded);
  return gone;
}

const WrittenVolume* first_gone(Program& program, const std::vector<WrittenVolume>& volumes) {
  const platform::DriveSpec* spec = program.dos.drives().find((program.options.arcdrive & ~0x20) - 'A');
  if (!spec) return &volumes.back();
  if (spec->shelf) return first_gone_from_shelf(program, volumes);
  if (spec->kind == platform::DriveKind::fixed) {
    for (const WrittenVolume& written : volumes)
      if (!holds_volume(program, written)) return &written;
    return nullptr;
  }
  // Fed by hand: only the volume mounted last can be in the drive.
  return holds_volume(program, volumes.back()) ? nullptr : &volumes.back();
}

WrittenVolume* find_volume(std::vector<WrittenVolume>& volumes, int volume) {
  const auto found = std::find_if(volumes.begin(), volumes.end(),
                                  [&](const WrittenVolume& v) { return v.volume == volume; });
  return found == volumes.end() ? nullptr : &*found;
}

}  // namespace

void note_output_volume(Program& program, bool first_of_run) {
  MediaState& m = program.media;
  if (first_of_run) m.written_volumes.clear();
  const bool labelled = program.options.arcdtype != kSingleFixedDisk;
  WrittenVolume written{m.current_volume, labelled, labelled ? m.label.prev : uint16_t(0),
                        labelled ? m.label.credate : uint16_t(0), 0};
  auto& volumes = m.written_volumes;
  if (WrittenVolume* again = find_volume(volumes, written.volume)) {
    written.length = again->length;
    volumes.erase(volumes.begin() + (again - volumes.data()));
  }
  volumes.push_back(written);
}

void note_output_length(Program& program) {
  MediaState& m = program.media;
  WrittenVolume* written = find_volume(m.written_volumes, m.current_volume);
  // The bytes of recorded entries are the ones that must stay: what an
  // aborted transfer gives up was never theirs.
  if (m.output_file && written) written->length = m.output_file->committed;
}

int check_written_volumes(Program& program) {
  std::vector<WrittenVolume> volumes;
  volumes.swap(program.media.written_volumes);
  if (volumes.empty()) return 0;
  const WrittenVolume* gone = first_gone(program, volumes);
  if (gone == nullptr) return 0;
  const char drive = program.options.arcdrive;
  log_write(program, kLogEntry, "ARCHIVE:VOLUME %d MISSING FROM %c:\n", gone->volume, drive);
  program.kit.w_message(
      kit::kCentre, kit::kCentre,
      {kit::format_text("Archive volume %d can no longer be found in drive %c:.", gone->volume, drive), " ",
       "No files will be removed from your hard disk at this time."});
  return 8;
}

}  // namespace velm::media
