#include "media/index_save.hpp"

#include <array>
#include <string>

#include "frame/exit.hpp"
#include "frame/paths.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "media/arc_records.hpp"
#include "media/archive_file.hpp"
#include "media/mount.hpp"
#include "media/pf.hpp"
#include "platform/program_end.hpp"
#include "store/data_files.hpp"
#include "transfer/pump.hpp"

namespace velm::media {

namespace {

using platform::Handle;

constexpr const char* kDescription = "(Index Save File)";

struct Part {
  const char* template_name;  // "xxxMORIX.DAT"
  char letter;
  FoundEntry found;
};

std::string file_name(const Program& program, const char* template_name) {
  std::string name = template_name;
  name.replace(0, 3, program.frame.id);
  return name;
}

void close_file(Program& program, int& handle) {
  if (handle == store::kClosed) return;
  // Only read from now on; the save reads it through a fresh handle.
  (void)program.dos.close(Handle(handle));
  handle = store::kClosed;
}

// The label's fields of the part with `letter`.
struct LabelPart {
  char* letter;
  int32_t* offset;
  int32_t* size;
  int16_t* disk;
  int16_t* sequence;
};

LabelPart label_part(LABELFIL& label, char letter) {
  switch (letter) {
    case 'O': return {&label.ofile, &label.ooffset, &label.osize, &label.odisk, &label.oseq};
    case 'V': return {&label.vindex, &label.voffset, &label.vsize, &label.vdisk, &label.vseq};
    case 'G': return {&label.gindex, &label.goffset, &label.gsize, &label.gdisk, &label.gseq};
    default: return {&label.findex, &label.foffset, &label.fsize, &label.fdisk, &label.fseq};
  }
}

struct Saved {
  char letter = ' ';
  int32_t offset = 0;
  int32_t size = 0;
  int16_t disk = -1;
  int16_t sequence = -1;
};

void record_in_label(LABELFIL& label, const std::array<Saved, 4>& saved, const std::array<Part, 4>& parts) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const LabelPart field = label_part(label, parts[i].letter);
    *field.letter = saved[i].letter;
    *field.offset = saved[i].offset;
    *field.size = saved[i].size;
    *field.disk = saved[i].disk;
    *field.sequence = saved[i].sequence;
  }
  label.indxsave = 'Y';
}

bool find_parts(Program& program, std::array<Part, 4>& parts) {
  int found = 0;
  for (Part& part : parts)
    if (find_first(program, program.files.directory + file_name(program, part.template_name), 0, part.found) == 0)
      ++found;
  if (found == int(parts.size())) return true;
  error_box(program, "Error finding indexes.  (Number found: %d)", found);
  exit_program(program);
}

// What the volume index's whole entry takes on the volume: its header, its
// data (imploded binary data costs at most nine bits a byte, plus the end
// of its last block) and its trailer.
int64_t entry_room(Program& program, uint32_t length) {
  ArcHeader header;
  header.directory = program.files.directory;
  header.description = kDescription;
  const int64_t data = program.options.ctype == 'N' ? length : length + length / 8 + 16;
  return int64_t(header.length()) + 2 + data + int64_t(kArcTrailerSize);
}

// The volume index grows by a record whenever the volume changes, so it is
// never split: its entry goes whole onto the next volume when it does not fit.
int close_volume_index(Program& program, uint32_t& length) {
  int& handle = program.files.volume_index;
  if (handle == store::kClosed) {
    error_box(program, "SAVI-Vol index file shold be open");
    throw ProgramEnd{8};
  }
  if (program.dos.file_size(Handle(handle), length) != 0) return 8;
  if (entry_room(program, length) > program.media.ARCSPACE && ZORVOARC(program, kNextVolume) != 0) return 8;
  if (program.dos.file_size(Handle(handle), length) != 0) return 8;
  close_file(program, handle);
  return 0;
}

int reopen(Program& program, int& handle, const char* template_name) {
  Handle opened = 0;
  if (program.dos.open(program.files.directory + file_name(program, template_name), platform::Access::read_write,
                       opened) != 0)
    return 8;
  handle = int(opened);
  return 0;
}

int save_part(Program& program, Part& part, Saved& saved, int sequence) {
  MediaState& m = program.media;
  uint32_t size = part.found.fsize;
  // A part does not inherit the abort of an entry that failed before it.
  program.pump.transfer_abort = false;
  m.index_save_active = true;
  if (part.letter == 'V' && close_volume_index(program, size) != 0) {
    m.index_save_active = false;
    return 8;
  }
  const int result = ASTART(program, program.files.directory, part.found.name, int32_t(size), part.found.attribute,
                            part.found.fdate, part.found.ftime, 99, kDescription, "", "", 0);
  m.index_save_active = false;
  if (result != 0) return 8;
  const store::FILEINDX& record = program.indexes.file_record;
  saved = {part.letter, record.offset, record.csize, int16_t(record.disknbr), int16_t(sequence)};
  if (part.letter == 'V' && reopen(program, program.files.volume_index, part.template_name) != 0) {
    error_box_dos(program, "SAVI - Error opening volume index file");
    return 8;
  }
  return 0;
}

}  // namespace

int SAVI(Program& program) {
  store::DataFiles& files = program.files;
  // The saved options file must know the volume this run ended on: an
  // index restore would otherwise continue an earlier volume.
  if (store::write_options(program) != 0) return 8;
  close_file(program, files.options);
  close_file(program, files.file_index);
  close_file(program, files.group_index);

  std::array<Part, 4> parts = {{{"xxxMORIX.DAT", 'O', {}},
                                {"xxxVOLIX.DAT", 'V', {}},
                                {"xxxGRPIX.DAT", 'G', {}},
                                {"xxxFILIX.DAT", 'F', {}}}};
  find_parts(program, parts);

  std::array<Saved, 4> saved{};
  int count = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (save_part(program, parts[i], saved[i], count + 1) != 0) return 8;
    ++count;
    record_in_label(program.media.label, saved, parts);
  }
  if (count < int(parts.size())) {
    error_box(program, "zorvsavi-index file not found");
    throw ProgramEnd{8};
  }
  write_label(program);
  if (reopen(program, files.options, "xxxMORIX.DAT") != 0) {
    error_box_dos(program, "error reopening options file");
    throw ProgramEnd{8};
  }
  // A volume that could not even be opened again is no better than one
  // that could not be read.
  if (transfer::verify_volume(program, archive_data_path(program)) != 0) {
    error_box(program, "Error on archive volume.");
    return 8;
  }
  return 0;
}

}  // namespace velm::media
