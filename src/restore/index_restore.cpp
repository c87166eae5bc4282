#include "restore/index_restore.hpp"

#include <array>
#include <cctype>
#include <string>

#include "frame/paths.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "kit/keys.hpp"
#include "kit/kit.hpp"
#include "media/label.hpp"
#include "media/mount.hpp"
#include "platform/program_end.hpp"
#include "restore/index_rebuild.hpp"
#include "restore/zorvr.hpp"
#include "store/index_check.hpp"
#include "store/index_strings.hpp"
#include "store/options.hpp"

namespace velm::restore {

namespace {

constexpr int kParts = 4;
constexpr int kEscaped = -2;
constexpr int kNothingRestored = 8;

// One part of the index save as the label records it.
struct Part {
  char letter;         // what the label must carry for it
  const char* ending;  // its file name after the set's three letters
  char recorded;
  int32_t offset;
  int32_t size;
  int16_t volume;
  int16_t order;
};

// In the order the parts are looked at for each order number.
std::array<Part, kParts> parts_of(const media::LABELFIL& l) {
  return {{{'F', "FILIX.DAT", l.findex, l.foffset, l.fsize, l.fdisk, l.fseq},
           {'V', "VOLIX.DAT", l.vindex, l.voffset, l.vsize, l.vdisk, l.vseq},
           {'G', "GRPIX.DAT", l.gindex, l.goffset, l.gsize, l.gdisk, l.gseq},
           {'O', "MORIX.DAT", l.ofile, l.ooffset, l.osize, l.odisk, l.oseq}}};
}

std::string file_name_of(const Program& program, const Part& part) {
  return std::string(program.frame.id) + part.ending;
}

std::string archive_directory(const Program& program) {
  return kit::format_text("%c:%s", program.options.arcdrive,
                          store::fixed_text(program.options.arcpath).c_str());
}

bool user_is_ready(Program& program) {
  const int key = program.kit.w_title_message(
      kit::kCentre, kit::kCentre, " Restoring Archive Indexes ",
      {"  Attempting to restore archive indexes from archive diskettes.  ", " ",
       kit::format_text("          Place the last archive disk used in drive %c: ", program.options.arcdrive),
       " ", "  Press <Enter> when diskette is ready. Press <Escape> to exit.  "});
  return key != kit::kKeyEsc;
}

// The volume number in a label file's name (VOL_0003.VOL), -1 when the
// name carries none.
int volume_in_name(const std::string& name) {
  if (name.size() < 8) return -1;
  int volume = 0;
  for (std::size_t i = 4; i < 8; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
    volume = volume * 10 + (name[i] - '0');
  }
  return volume;
}

// Reads the first 66 bytes of the label file: a longer file is the label
// followed by something else.
void read_label_bytes(Program& program, platform::Handle handle, uint8_t (&bytes)[media::kLabelSize]) {
  uint32_t got = 0;
  const uint16_t error = program.dos.read(handle, bytes, media::kLabelSize, got);
  (void)program.dos.close(handle);
  if (error != 0) {
    program.dos.set_last_error(error);
    error_box_dos(program, "Error %d reading volume label", int(error));
    throw ProgramEnd{8};
  }
  if (got != media::kLabelSize) {
    error_box(program, "invalid volume length, expected %d chars, read %d", int(media::kLabelSize), int(got));
    throw ProgramEnd{8};
  }
}

// The label of the medium in the drive: 0 with it, or the result to give.
int read_drive_label(Program& program, media::LABELFIL& label) {
  const std::string directory = archive_directory(program);
  const std::string pattern = directory + "VOL_*.VOL";
  FoundEntry found;
  if (find_first(program, pattern, 0, found) != 0) {
    error_box(program, "No (%s) volume file on disk", pattern.c_str());
    return kNothingRestored;
  }
  platform::Handle handle = 0;
  if (program.dos.open(directory + found.name, platform::Access::read_write, handle) != 0) {
    error_box(program, "Incorrect volume");
    return kNothingRestored;
  }
  uint8_t bytes[media::kLabelSize];
  read_label_bytes(program, handle, bytes);
  // The reading mount finds the volume by the name its label says; a
  // label that names another volume than its file cannot be mounted.
  auto decoded = media::decode_label(bytes);
  if (!decoded || decoded->volser != volume_in_name(found.name)) {
    error_box(program, "Incorrect volume");
    return kNothingRestored;
  }
  label = *decoded;
  return 0;
}

bool in_range(const Part& part, const media::LABELFIL& label) {
  return part.recorded == part.letter && part.offset >= 0 && part.size >= 0 && part.volume >= 1 &&
         part.volume <= label.volser && part.order >= 1 && part.order <= kParts;
}

// The first part whose record makes no sense (out of range, or an order
// number another part has too), or none.
const Part* first_bad_part(const std::array<Part, kParts>& parts, const media::LABELFIL& label) {
  for (const Part& part : parts) {
    if (!in_range(part, label)) return &part;
    for (const Part& other : parts)
      if (&other != &part && other.order == part.order) return &part;
  }
  return nullptr;
}

// The options file is read as one record: a shorter copy would stop every
// later start.
int check_restored_options(Program& program, const HeldFile& held) {
  platform::Dos& dos = program.dos;
  platform::Handle handle = 0;
  uint32_t size = 0;
  uint16_t error = dos.open(held.temporary, platform::Access::read, handle);
  if (error == 0) {
    error = dos.file_size(handle, size);
    (void)dos.close(handle);  // opened for reading only
  }
  if (error != 0) {
    error_box(program, "Error %d reading the restored options file %s", int(error), held.target.c_str());
    return kNothingRestored;
  }
  if (size >= store::kOptionsSize) return 0;
  error_box(program, "Invalid options file %s on the archive volume.  %d characters, %d expected",
            held.target.c_str(), int(size), int(store::kOptionsSize));
  return kNothingRestored;
}

int report(Program& program, const Part& part, int result) {
  error_box(program, "Restore of index (%s) failed with rc=%d", file_name_of(program, part).c_str(), result);
  return result;
}

// A part on the volume whose label was read belongs to the set in use and
// takes its ID; the mount asks for nothing while that volume is still in
// the drive, and for any other volume as it always does.
int restore_part(Program& program, const media::LABELFIL& label, const Part& part, HeldFile& held) {
  store::FILEINDX& entry = program.indexes.file_record;
  entry.disknbr = uint16_t(part.volume);
  entry.ldisknbr = label.volser;  // the save never runs past its label's volume
  entry.offset = part.offset;
  entry.csize = part.size;
  entry.checksum = 0;
  const bool on_labelled_volume = part.volume == label.volser;
  const int mounted = program.media.current_volume;
  program.restore.id_rename = on_labelled_volume;
  program.media.prompt_suppressed = on_labelled_volume && (mounted == 0 || mounted == label.volser);
  held.name_ending = part.ending;
  return ZORVR(program, program.files.directory, &held);
}

// Restored files not yet in place; whatever way the restore ends, none is
// left behind in the data directory.
struct HeldParts {
  Program& program;
  std::array<HeldFile, kParts> files;

  ~HeldParts() {
    for (const HeldFile& file : files) drop(program, file);
  }
  int put_all_in_place() {
    int result = 0;
    for (HeldFile& file : files) {
      // The data file there now is the one that gives way (none: a new one).
      file.replaced = {};
      (void)program.dos.identify(file.target, file.replaced);
      if (int placed = put_in_place(program, file)) result = placed;
      file.temporary.clear();
    }
    return result;
  }
};

// A part read back whole from the volume may still be a copy of a damaged
// file: it is looked at as the set-up would read it before it takes the
// place of anything.
int check_held(Program& program, const Part& part, const HeldFile& held) {
  switch (part.letter) {
    case 'F':
      return store::check_restored_index(program, held.temporary, store::kFileIndexShape, held.target);
    case 'V':
      return store::check_restored_index(program, held.temporary, store::kVolumeIndexShape, held.target);
    case 'G':
      return store::check_restored_index(program, held.temporary, store::kGroupIndexShape, held.target);
    default: return check_restored_options(program, held);
  }
}

int restore_parts(Program& program, const media::LABELFIL& label) {
  if (label.indxsave != 'Y') return kNothingRestored;
  const auto parts = parts_of(label);
  if (const Part* bad = first_bad_part(parts, label)) return report(program, *bad, kNothingRestored);
  HeldParts held{program, {}};
  for (int order = 1; order <= kParts; ++order) {
    for (const Part& part : parts) {
      if (part.order != order) continue;
      if (int result = restore_part(program, label, part, held.files[std::size_t(order - 1)]))
        return report(program, part, result);
    }
  }
  for (const Part& part : parts)
    if (int result = check_held(program, part, held.files[std::size_t(part.order - 1)]))
      return report(program, part, result);
  return held.put_all_in_place();
}

// When the volume holds no saved indexes, or damaged ones, the volumes
// themselves can still tell what they hold.
int rebuild_instead(Program& program, int failure) {
  program.media.prompt_suppressed = false;
  program.restore.id_rename = false;
  if (program.media.label_handle >= 0) (void)media::close_label(program);  // opened for reading only
  program.media.current_volume = 0;
  const int result = offer_rebuild(program);
  return result == kEscaped ? failure : result;
}

int restore_from_last_volume(Program& program) {
  if (!user_is_ready(program)) return kEscaped;
  media::LABELFIL label;
  int result = read_drive_label(program, label);
  if (result == 0) result = restore_parts(program, label);
  return result == 0 ? 0 : rebuild_instead(program, result);
}

}  // namespace

int restore_indexes(Program& program) {
  char& rule = program.run.overlay_mode;
  const char kept_rule = rule;
  rule = 'Y';
  const int result = restore_from_last_volume(program);
  rule = kept_rule;
  program.media.prompt_suppressed = false;
  program.restore.id_rename = false;
  return result;
}

}  // namespace velm::restore
