#include "media/archive_file.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "frame/exit.hpp"
#include "frame/program.hpp"
#include "frame/progress.hpp"
#include "frame/screen.hpp"
#include "frame/unattended.hpp"
#include "frame/utilities.hpp"
#include "kit/kit.hpp"
#include "media/mount.hpp"
#include "media/pf.hpp"
#include "media/volume_check.hpp"
#include "platform/program_end.hpp"
#include "store/index_strings.hpp"
#include "transfer/pump.hpp"

namespace velm::media {

namespace {

// Where the index save that the label records begins: its part saved first.
bool index_save_start(const LABELFIL& label, int32_t& offset) {
  const std::pair<int16_t, int32_t> parts[] = {
      {label.fseq, label.foffset}, {label.vseq, label.voffset}, {label.gseq, label.goffset}, {label.oseq, label.ooffset}};
  for (auto [sequence, at] : parts)
    if (sequence == 1) {
      offset = at;
      return true;
    }
  return false;
}

// After a failed close the handle is given up, so that nobody tries it a
// second time on the way out.
void forget(Program& program, std::unique_ptr<PfHandle>& pf) {
  if (!pf) return;
  (void)program.dos.close(pf->dos_handle);  // already failed once; reported
  pf.reset();
}

void close_output_volume(Program& program, const std::string& path) {
  MediaState& m = program.media;
  if (m.output_file) {
    note_output_length(program);
    if (pf_close(program, m.output_file) != 0) {
      error_box_dos(program, "Error %d closing output archive file...", int(program.dos.last_error()));
      forget(program, m.output_file);
      exit_program(program);
    }
    show_volume_gauge(program, program.options.arcdrive, 0, 0, 0);
    if (transfer::verify_volume(program, path) == -1) {
      error_box_dos(program, "Error on archive volume.  Archive processing ended");
      exit_program(program);
    }
  }
  m.previous_volume = m.current_volume;
  m.current_volume = 0;
}

void open_output(Program& program, const std::string& path) {
  MediaState& m = program.media;
  uint8_t attributes = 0;
  const bool exists = program.dos.get_attributes(path, attributes) == 0;
  m.output_file = pf_open(program, path, exists ? "rb+" : "wb", program.frame.output_buffer_size);
  if (!m.output_file) {
    error_box_dos(program, "Error %d accessing archive file...", int(program.dos.last_error()));
    throw ProgramEnd{8};
  }
  if (!exists) return;
  int32_t offset = 0;
  if (m.label.indxsave == 'Y' && index_save_start(m.label, offset)) {
    // The previous run's index save is written over: the label stops
    // pointing at it first, so that a run that ends before its own save
    // leaves no label claiming entries that are gone.
    m.label.indxsave = 'N';
    if (m.label_handle >= 0) write_label(program);
    if (pf_seek(program, m.output_file.get(), offset, 0) != 0) {
      error_box_dos(program, "Error positioning to overwrite index files");
      throw ProgramEnd{8};
    }
  } else if (pf_seek(program, m.output_file.get(), 0, 2) != 0) {
    error_box_dos(program, "Error positioning to end of archive file");
    throw ProgramEnd{8};
  }
}

// Empties a directory given as "A:\SUB" ("A:" for the root), keeping the
// archive directory itself. A level is listed whole before anything in it
// is deleted, so that deleting never disturbs the search.
void delete_below(Program& program, const std::string& directory, const std::string& archive_directory) {
  platform::Dos& dos = program.dos;
  struct Entry {
    std::string name;
    uint8_t attributes;
  };
  std::vector<Entry> entries;
  platform::SearchArea area{};
  const uint8_t all = platform::kAttrHidden | platform::kAttrSystem | platform::kAttrDirectory;
  for (uint16_t error = dos.find_first(directory + "\\*.*", all, area); error == 0; error = dos.find_next(area)) {
    const std::string name(reinterpret_cast<const char*>(area + 30), strnlen(reinterpret_cast<const char*>(area + 30), 13));
    if (!name.empty() && name[0] != '.') entries.push_back({name, area[21]});
  }
  for (const Entry& entry : entries) {
    const std::string path = directory + "\\" + entry.name;
    if (entry.attributes & platform::kAttrDirectory) {
      delete_below(program, path, archive_directory);
      // What cannot be deleted stays: the clearing goes on with the rest.
      if (path.substr(2) != archive_directory) (void)dos.remove_directory(path);
    } else {
      if (entry.attributes & platform::kAttrReadOnly) (void)dos.set_attributes(path, 0);
      (void)dos.remove(path);
    }
  }
}

}  // namespace

int ZORVOARC(Program& program, int mode) {
  MediaState& m = program.media;
  m.archive_direction = mode == kOpenInput ? 1 : 2;
  const std::string path = archive_data_path(program);
  if (mode != kOpenInput) {
    close_output_volume(program, path);
  } else if (m.input_file && pf_close(program, m.input_file) != 0) {
    error_box_dos(program, "Error %d closing output archive file...", int(program.dos.last_error()));
    forget(program, m.input_file);
    exit_program(program);
  }
  diskette_motor(program.dos, false);

  const int mount = mode == kOpenOutput ? kFirstOutput : mode == kNextVolume ? kNextOutput : kReading;
  if (BAKMDSK(program, mount) == -1) return 8;

  if (mode != kOpenInput) {
    note_output_volume(program, mode == kOpenOutput && program.archive.archive_state == archive::kNothingUnsaved);
    open_output(program, path);
    return 0;
  }
  m.input_file = pf_open(program, path, "rb", 0);
  if (!m.input_file) {
    error_box_dos(program, "Error %d accessing archive file %c...", int(program.dos.last_error()),
                  program.options.arcdrive);
    throw ProgramEnd{8};
  }
  return 0;
}

int close_archive_files(Program& program) {
  MediaState& m = program.media;
  int result = 0;
  if (m.archive_direction == 2) note_output_length(program);
  if (m.archive_direction == 2 && m.output_file && pf_close(program, m.output_file) != 0) {
    error_box_dos(program, "Error %d closing output archive file...", int(program.dos.last_error()));
    forget(program, m.output_file);
    result = 8;
  }
  if (m.archive_direction == 1 && m.input_file && pf_close(program, m.input_file) != 0) {
    error_box(program, "Aha! Error closing restore file");
    forget(program, m.input_file);
    exit_program(program);
  }
  // The label is synced by its close: a failure means the volume may not
  // hold what its label says.
  if (close_label(program) != 0) result = 8;
  m.current_volume = 0;
  return result;
}

int reopen_output_for_update(Program& program) {
  MediaState& m = program.media;
  int result = 0;
  note_output_length(program);
  if (m.output_file && pf_close(program, m.output_file) != 0) {
    error_box_dos(program, "Error %d closing output archive file...", int(program.dos.last_error()));
    forget(program, m.output_file);
    result = 8;
  }
  m.output_file = pf_open(program, archive_data_path(program), "rb+", program.frame.output_buffer_size);
  if (!m.output_file) {
    error_box(program, "Error opening arcfile in ZorvSavI");
    exit_program(program);
  }
  if (pf_seek(program, m.output_file.get(), 0, 2) != 0) {
    error_box_dos(program, "Error positioning to end of archive file");
    result = 8;
  }
  return result;
}

int clear_output_diskette(Program& program, char drive) {
  MediaState& m = program.media;
  // A No stands for the rest of the run: the question is never taken as
  // answered Yes.
  if (m.clear_answer == 0) {
    const int answer = ask_choice(
        program, 2, kit::kCentre, kit::kCentre,
        {kit::format_text("Caution - are you SURE you want to delete all files on drive %c", drive)}, {"Yes", "No"}, 2,
        " Files already exist on output diskette ");
    m.clear_answer = answer == 1 ? 'Y' : 'N';
  }
  if (m.clear_answer != 'Y') return 0;

  platform::Dos& dos = program.dos;
  const int default_drive = dos.current_drive();
  const int wanted = (drive & ~0x20) - 'A';
  dos.set_current_drive(wanted);
  if (dos.current_drive() != wanted) {
    error_box(program, "Set drive default failed.");
    return 1;
  }
  const int status = program.kit.w_status(kit::kCentre, kit::kCentre,
                                          {kit::format_text("  Deleting files from drive %c:  ", drive)});
  std::string current;
  (void)dos.get_current_directory(0, current);  // the drive was just made current
  std::string archive_directory = store::fixed_text(program.options.arcpath);
  if (!archive_directory.empty() && archive_directory.back() == '\\') archive_directory.pop_back();
  delete_below(program, std::string(1, drive) + ":" + (current.empty() ? "" : "\\" + current), archive_directory);
  dos.set_current_drive(default_drive);
  program.kit.w_status_close(status);
  return 0;
}

}  // namespace velm::media
