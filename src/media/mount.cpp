#include "media/mount.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include "frame/exit.hpp"
#include "frame/paths.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "frame/utilities.hpp"
#include "frame/unattended.hpp"
#include "kit/kit.hpp"
#include "media/archive_file.hpp"
#include "media/format.hpp"
#include "platform/program_end.hpp"
#include "store/data_files.hpp"
#include "store/index_strings.hpp"
#include "store/volume_index.hpp"

namespace velm::media {

namespace {

[[noreturn]] void end_program() { throw ProgramEnd{8}; }

// VOL_nnnn.VOL has room for four digits: a fifth would be cut off by the
// 8.3 name and the label would land on another volume's.
constexpr int kLastLabelledVolume = 9999;

std::string arcpath(const Program& program) { return store::fixed_text(program.options.arcpath); }

int32_t free_bytes(Program& program) {
  const uint64_t free = drive_free_bytes(program.dos, program.options.arcdrive);
  return int32_t(std::min<uint64_t>(free, INT32_MAX));
}

// Whether the medium in the drive carries a label file, and the volume
// number in its name (the four digits after VOL_; 0 when they are not
// digits).
bool label_in_drive(Program& program, int& volume) {
  const std::string pattern = kit::format_text("%c:%sVOL_*.VOL", program.options.arcdrive, arcpath(program).c_str());
  FoundEntry found;
  volume = 0;
  if (find_first(program, pattern, 0, found) != 0) return false;
  const std::string& name = found.name;
  for (std::size_t i = 4; i < 8; ++i) {
    if (i >= name.size() || !std::isdigit(static_cast<unsigned char>(name[i]))) {
      volume = 0;
      return true;
    }
    volume = volume * 10 + (name[i] - '0');
  }
  return true;
}

void require_volume_record(Program& program, int volume, store::VOLINDX& record) {
  int32_t number = 0;
  record = {};
  record.volser = uint16_t(volume);
  if (store::IOMV(program, 'K', number, record) != 0) {
    error_box(program, "Unable to locate vol index record for vol %d", volume);
    end_program();
  }
}

void rewrite_volume_record(Program& program, store::VOLINDX& record) {
  int32_t number = 0;
  if (store::IOMV(program, 'U', number, record) != 0) {
    error_box(program, "Unable to update vol index record for vol %d", int(record.volser));
    end_program();
  }
}

// Reads the label file just opened. 0 with the label in memory; otherwise
// the count that was found (the record is never used).
int read_label(Program& program, platform::Handle handle, uint16_t& error, int& found) {
  // A longer file is a label followed by something else: the label is
  // the first 66 bytes, as it always was.
  uint8_t bytes[kLabelSize];
  uint32_t got = 0;
  error = program.dos.read(handle, bytes, sizeof bytes, got);
  if (error != 0) return -1;
  found = int(got);
  if (got != kLabelSize) return -1;
  // A length word that disagrees is a record of some other kind.
  if ((bytes[0] | bytes[1] << 8) != kLabelBody) return -1;
  program.media.label = *decode_label({bytes, kLabelSize});
  return 0;
}

bool open_label(Program& program, int volume, platform::Handle& handle) {
  return program.dos.open(label_path(program, volume), platform::Access::read_write, handle) == 0;
}

void show_wrong_volume(Program& program, int needed) {
  play_tune(program, 1);
  int mounted = 0;
  label_in_drive(program, mounted);
  const std::string line = mounted > 0 ? kit::format_text("Volume mounted %d, volume needed %d", mounted, needed)
                                       : kit::format_text("Volume needed:  %d", needed);
  program.kit.w_title_message(kit::kCentre, kit::kCentre, "[ Error ]",
                              {"An incorrect volume is mounted.", "", line});
  program.frame.help_context = 55;
  program.media.skip_prompt = false;
}

int mount_for_reading(Program& program) {
  MediaState& m = program.media;
  const int volume = program.indexes.file_record.disknbr;
  if (volume == m.current_volume) return volume;
  if (m.label_handle >= 0 && close_label(program) != 0) {
    error_box_dos(program, "Error %d closing label file...", int(program.dos.last_error()));
    end_program();
  }
  for (;;) {
    if (!m.prompt_suppressed && !m.skip_prompt) {
      if (new_disk(program, kExistingVolume, volume) == -1) {
        m.mount_cancelled = true;
        return -1;
      }
    } else if (m.skip_prompt) {
      note_volume_asked_for(program, volume);
      program.dos.drives().request_volume(program.options.arcdrive, volume, false);
    }
    m.mount_cancelled = false;
    platform::Handle handle = 0;
    if (open_label(program, volume, handle)) {
      uint16_t error = 0;
      int found = 0;
      if (read_label(program, handle, error, found) != 0) {
        (void)program.dos.close(handle);  // read only; the read's error is the one to tell
        if (error != 0) {
          error_box_dos(program, "Error %d reading volume label", int(error));
          end_program();
        }
        error_box(program, "invalid volume length, expected %d chars, read %d", int(kLabelSize), found);
        return -1;
      }
      m.label_handle = handle;
      m.current_volume = volume;
      m.unattended_volume = 0;
      m.skip_prompt = false;
      return volume;
    }
    show_wrong_volume(program, volume);
  }
}

// Links the label still open (the volume written before) to `volume`.
void link_previous(Program& program, int volume) {
  MediaState& m = program.media;
  m.label.next = uint16_t(volume);
  m.label.upddate = today_dos_date(program.dos);
  write_label(program);
  if (close_label(program) != 0) {
    error_box_dos(program, "Error %d closing label handle", int(program.dos.last_error()));
    end_program();
  }
  store::VOLINDX record;
  require_volume_record(program, m.previous_volume, record);
  record.next = uint16_t(volume);
  rewrite_volume_record(program, record);
}

// Step 1 of a writing mount: which volume, and whether it is new. -1 when
// the volume to continue on is not in the index.
int choose_output_volume(Program& program, int mode, bool& is_new) {
  store::AOPTREC& options = program.options;
  is_new = false;
  if (mode == kFirstOutput && options.lastdisk > 0) {
    store::VOLINDX record;
    record.volser = options.lastdisk;
    int32_t number = 0;
    if (store::IOMV(program, 'K', number, record) != 0) {
      error_box(program, "No volume record found for archive volume %d", int(options.lastdisk));
      return -1;
    }
    return options.lastdisk;
  }
  if (options.freevol == 'Y') {
    store::VOLINDX record;
    int32_t number = 0;
    for (int found = store::IOMV(program, 'F', number, record); found == 0;
         found = store::IOMV(program, 'G', number, record)) {
      if (record.status == 0) return record.volser;
    }
  }
  options.freevol = 'N';
  is_new = true;
  return options.volumes + 1;
}

// Asks before a medium of an archive set is overwritten.
bool may_overwrite(Program& program) {
  int mounted = 0;
  if (!label_in_drive(program, mounted)) return true;
  program.frame.help_context = 56;
  play_tune(program, 1);
  const int answer = ask_choice(
      program, 2, kit::kCentre, kit::kCentre,
      {kit::format_text("Volume in drive %c: is labeled archive volume %d", program.options.arcdrive, mounted), " ",
       " All data on this disk will be over-written.  Ok to proceed?"},
      {"Yes", "No"}, 2);
  return answer == 1;
}

bool medium_holds_entries(Program& program) {
  const std::string pattern = kit::format_text("%c:*.*", program.options.arcdrive);
  FoundEntry found;
  const uint16_t all = platform::kAttrHidden | platform::kAttrSystem | platform::kAttrDirectory;
  return find_first(program, pattern, all, found) == 0;
}

void label_new_volume(Program& program, int volume) {
  MediaState& m = program.media;
  const std::string path = label_path(program, volume);
  platform::Handle handle = 0;
  if (program.dos.create(path, 0, handle) != 0) {
    error_box_dos(program, "error write archive volser = %s", path.c_str());
    end_program();
  }
  m.label_handle = handle;
  m.label = fresh_label(uint16_t(volume), uint16_t(m.previous_volume), today_dos_date(program.dos));
  const auto bytes = encode(m.label);
  uint32_t written = 0;
  const uint16_t error = program.dos.write(handle, bytes.data(), kLabelSize, written);
  if (error != 0 || written != kLabelSize) {
    error_box_dos(program, "Error %d writing label record", int(error));
    // A label left half made would stop every later run at this volume:
    // the medium goes back to blank.
    (void)program.dos.close(handle);
    (void)program.dos.remove(path);
    m.label_handle = -1;
    end_program();
  }
  store::VOLINDX record{uint16_t(volume), uint16_t(m.previous_volume), 0, 1, free_bytes(program)};
  int32_t number = 0;
  if (store::IOMV(program, 'A', number, record) != 0) end_program();
  program.options.volumes++;
  if (store::write_options(program) != 0) {
    error_box(program, "Error saving data file in BAKMDSK");
    exit_program(program);
  }
}

enum class Prepared { done, ask_again, give_up };

Prepared prepare_new_volume(Program& program, int volume) {
  const char drive = program.options.arcdrive;
  const int popup = program.kit.w_status(kit::kCentre, kit::kCentre, {"Checking disk format"});
  const int checked = check_disk_format(program);
  program.kit.w_status_close(popup);
  if (checked == -5) return Prepared::ask_again;
  if (checked != 0) return Prepared::give_up;
  ensure_directory(program, kit::format_text("%c:%s", drive, arcpath(program).c_str()));
  if (!may_overwrite(program)) {
    program.media.skip_prompt = false;
    return Prepared::ask_again;
  }
  // A drive that cannot be made current is reported in its own box; the
  // volume is labelled anew over what it holds either way.
  if (drive < 'C' && medium_holds_entries(program)) (void)clear_output_diskette(program, drive);
  label_new_volume(program, volume);
  return Prepared::done;
}

enum class Existing { mounted, ask_again, step_back, give_up };

// An existing volume: its label is read and checked. When the last index
// save began on the volume before, that one is to be mounted instead:
// `volume` names it.
Existing open_existing_volume(Program& program, int& volume) {
  MediaState& m = program.media;
  // Best effort: the volume before is finished with, and its label was
  // written when it was linked.
  if (m.label_handle >= 0) (void)close_label(program);
  platform::Handle handle = 0;
  if (!open_label(program, volume, handle)) {
    program.frame.help_context = 55;
    play_tune(program, 1);
    const int key = program.kit.w_message(
        kit::kCentre, kit::kCentre,
        {kit::format_text("Incorrect volume mounted.  Place volume #%d in drive %c: ", volume,
                          program.options.arcdrive)});
    if (key == kit::kKeyEsc) return Existing::give_up;
    m.skip_prompt = false;
    return Existing::ask_again;
  }
  uint16_t error = 0;
  int found = 0;
  if (read_label(program, handle, error, found) != 0) {
    (void)program.dos.close(handle);  // read only; the read's error is the one to tell
    if (error != 0)
      error_box_dos(program, "Error %d reading volume label.", int(error));
    else
      error_box(program, "invalid volume length, expected %d chars, read %d", int(kLabelSize), found);
    end_program();
  }
  m.label_handle = handle;
  LABELFIL& label = m.label;
  const bool save_began_before = label.indxsave == 'Y' && label.prev != 0 &&
                                 (label.fdisk == label.prev || label.vdisk == label.prev ||
                                  label.gdisk == label.prev || label.odisk == label.prev);
  store::VOLINDX record;
  require_volume_record(program, volume, record);
  if (save_began_before) {
    const uint16_t prev = label.prev;
    label = fresh_label(label.volser, prev, today_dos_date(program.dos));
    write_label(program);
    if (close_label(program) != 0) {
      error_box_dos(program, "LBLHAND close error");
      end_program();
    }
    record.status = 0;
    rewrite_volume_record(program, record);
    program.options.freevol = 'Y';
    volume = prev;
    return Existing::step_back;
  }
  if (record.status != 1) {
    record.status = 1;
    rewrite_volume_record(program, record);
  }
  return Existing::mounted;
}

int mount_for_writing(Program& program, int mode) {
  MediaState& m = program.media;
  for (;;) {
    bool is_new = false;
    int volume = choose_output_volume(program, mode, is_new);
    if (volume < 0) return -1;
    if (volume > kLastLabelledVolume) {
      error_box(program, "Archive volume %d cannot be labeled.  Volume numbers end at %d", volume,
                kLastLabelledVolume);
      return -1;
    }
    // The label still open is the volume written before: it now leads on.
    // Left open while the same volume is asked for again.
    if (m.label_handle >= 0 && m.label.volser != volume) link_previous(program, volume);

    bool start_again = false;
    for (bool mounted = false; !mounted;) {
      m.format_now = false;
      if (m.skip_prompt) {
        // Nobody is asked, but an autoloader still fetches the medium.
        note_volume_asked_for(program, volume);
        program.dos.drives().request_volume(program.options.arcdrive, volume, is_new);
      } else {
        const int answer = new_disk(program, is_new ? kNewVolume : kExistingVolume, volume);
        if (answer == kStartNewDisk) {
          program.options.lastdisk = 0;
          start_again = true;
          break;
        }
        if (answer == -1) {
          m.mount_cancelled = true;
          return -1;
        }
      }
      m.mount_cancelled = false;
      m.skip_prompt = false;
      if (is_new) {
        const Prepared prepared = prepare_new_volume(program, volume);
        // The format check gave up: the run is told by the result alone.
        if (prepared == Prepared::give_up) return -1;
        mounted = prepared == Prepared::done;
        continue;
      }
      const Existing result = open_existing_volume(program, volume);
      if (result == Existing::give_up) {
        m.mount_cancelled = true;
        return -1;
      }
      mounted = result == Existing::mounted;
    }
    if (start_again) continue;
    // A fresh volume may hold no ARCHIVE.DAT yet.
    if (mode == kNextOutput) (void)program.dos.remove(archive_data_path(program));
    m.current_volume = volume;
    m.unattended_volume = 0;
    return volume;
  }
}

}  // namespace

std::string label_path(const Program& program, int volume) {
  return kit::format_text("%c:%sVOL_%04d.VOL", program.options.arcdrive, arcpath(program).c_str(), volume);
}

std::string archive_data_path(const Program& program) {
  return kit::format_text("%c:%s%s", program.options.arcdrive, arcpath(program).c_str(), "ARCHIVE.DAT");
}

int close_label(Program& program) {
  MediaState& m = program.media;
  if (m.label_handle < 0) return 0;
  const uint16_t error = program.dos.close(platform::Handle(m.label_handle));
  m.label_handle = -1;
  return error;
}

int BAKMDSK(Program& program, int mode) {
  if (program.options.arcdtype == kSingleFixedDisk) {
    program.media.ARCSPACE = free_bytes(program);
    program.media.current_volume = 1;  // the one volume there is
    return 1;
  }
  return mode == kReading ? mount_for_reading(program) : mount_for_writing(program, mode);
}

int write_label(Program& program) {
  MediaState& m = program.media;
  if (m.label_handle < 0) {
    error_box(program, "Volume label file not open.  Logic error");
    end_program();
  }
  const auto handle = platform::Handle(m.label_handle);
  uint32_t position = 0;
  if (uint16_t error = program.dos.seek(handle, 0, platform::Whence::set, position)) {
    error_box_dos(program, "LSEEK error %d on label file", int(error));
    end_program();
  }
  const auto bytes = encode(m.label);
  uint32_t written = 0;
  if (uint16_t error = program.dos.write(handle, bytes.data(), kLabelSize, written)) {
    error_box_dos(program, "error %d writing vol label", int(error));
    end_program();
  }
  if (written != kLabelSize) {
    error_box(program, "Error writing labelrec. requested to write %d, wrote %d", int(kLabelSize), int(written));
    end_program();
  }
  return 0;
}

}  // namespace velm::media
