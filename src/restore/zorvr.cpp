#include "restore/zorvr.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "frame/exit.hpp"
#include "frame/log.hpp"
#include "frame/paths.hpp"
#include "frame/program.hpp"
#include "frame/progress.hpp"
#include "frame/screen.hpp"
#include "frame/temporaries.hpp"
#include "frame/unattended.hpp"
#include "frame/utilities.hpp"
#include "kit/kit.hpp"
#include "media/arc_records.hpp"
#include "media/archive_file.hpp"
#include "media/pf.hpp"
#include "platform/program_end.hpp"
#include "restore/host_restore.hpp"
#include "restore/target_path.hpp"
#include "store/index_strings.hpp"
#include "transfer/pump.hpp"

namespace velm::restore {

namespace {

constexpr int kNoHandle = -1;

// What to do about a file of the target's name that is already there.
enum class Existing { none, replace, leave };

bool reading_for_index_restore(const Program& program) { return program.restore.action == kIndexRestore; }

void check_action(Program& program) {
  const char action = program.restore.action;
  if (action != kRestoreRun && action != kIndexRestore) {
    error_box(program, "ZORVR invalid action of %c", action);
    throw ProgramEnd{8};
  }
}

// A header cut short by the end of the archive file. In a restore run the
// index promised it, so the set is damaged and the program ends; for the
// index restore the place came from a label, which may simply be wrong.
int short_read(Program& program, int32_t got, int32_t needed) {
  error_box(program, "ERROR:  Read %d needed %d", int(got), int(needed));
  if (reading_for_index_restore(program)) return kFailed;
  exit_program(program);
}

int invalid_header(Program& program) {
  const store::FILEINDX& entry = program.indexes.file_record;
  error_box(program, "Invalid file header rec at %ld on archive volume %d", long(entry.offset),
            int(entry.disknbr));
  return kFailed;
}

// The directory record before the header at `offset`, then back to the
// data after the header's `size` bytes: 0, or a result to return. A record
// that cannot be read costs the directory's status only.
int read_directory_record(Program& program, int32_t offset, std::size_t size,
                          std::optional<platform::HostStatus>& status) {
  media::PfHandle* in = program.media.input_file.get();
  std::array<uint8_t, media::kDirectoryRecordSize> bytes{};
  const auto at = int32_t(offset - media::kDirectoryRecordSize);
  if (at >= 0 && media::pf_seek(program, in, at, 0) == 0 &&
      media::pf_read(program, bytes.data(), uint32_t(bytes.size()), in) == int32_t(bytes.size()))
    status = media::decode_directory_record(bytes);
  if (media::pf_seek(program, in, int32_t(offset + size), 0) == 0) return 0;
  error_box(program, "Error %d seeking archive file", int(program.dos.last_error()));
  return kFailed;
}

// Reads the arc header record at the entry's offset: 0 with the header, or
// a result to return. With `directory`, the status of the file's directory
// too, where a record before the header keeps it.
int read_header(Program& program, media::ArcHeader& header,
                std::optional<platform::HostStatus>* directory = nullptr) {
  media::PfHandle* in = program.media.input_file.get();
  const store::FILEINDX& entry = program.indexes.file_record;
  if (entry.offset < 0 || media::pf_seek(program, in, entry.offset, 0) != 0) {
    if (entry.offset < 0) program.dos.set_last_error(platform::kErrSeek);
    error_box(program, "Error %d seeking archive file", int(program.dos.last_error()));
    return kFailed;
  }
  std::vector<uint8_t> bytes(2);
  int32_t got = media::pf_read(program, bytes.data(), 2, in);
  if (got < 0) {
    error_box(program, "Error %d reading file header rec len...", int(in->last_error));
    return kFailed;
  }
  if (got != 2) return short_read(program, got, 2);
  diskette_motor(program.dos, true);

  // The header is the volume's word about the file; a damaged one must not
  // decide where anything is written.
  const int32_t length = bytes[0] | bytes[1] << 8;
  if (length > media::kArcHeaderMaxBody) return invalid_header(program);
  bytes.resize(std::size_t(2 + length));
  got = media::pf_read(program, bytes.data() + 2, uint32_t(length), in);
  if (got < 0) {
    error_box(program, "Error %d reading file header rec...", int(in->last_error));
    return kFailed;
  }
  if (got != length) return short_read(program, got, length);
  diskette_motor(program.dos, true);

  auto decoded = media::decode_arc_header(bytes);
  if (!decoded) return invalid_header(program);
  header = std::move(*decoded);
  if (directory && header.directory_record)
    return read_directory_record(program, entry.offset, bytes.size(), *directory);
  return 0;
}

// A path from a volume that is not used, as it can be shown: outside
// input may hold anything, control characters included.
std::string shown(std::string text) {
  if (text.size() > 72) text.resize(72);
  std::replace_if(
      text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x20; }, '?');
  return text;
}

int refuse(Program& program, const media::ArcHeader& header, std::string_view name) {
  const std::string where = shown(header.directory + std::string(name));
  log_write(program, kLogEntry, "RESTORE:REFUSED %s\n", where.c_str());
  program.kit.w_message(kit::kCentre, kit::kCentre, {"Not restored: no plain DOS name", where});
  return kRefused;
}

bool archived_copy_newer(const media::ArcHeader& header, const FoundEntry& existing) {
  if (header.fdate != existing.fdate) return header.fdate > existing.fdate;
  return header.ftime > existing.ftime;
}

// The existing file's date, time and size, found without disturbing a
// directory search the caller may have going in drbuffer.
FoundEntry existing_entry(Program& program, const std::string& target) {
  uint8_t saved[platform::kSearchAreaSize];
  std::memcpy(saved, program.utility.drbuffer, sizeof saved);
  FoundEntry existing;
  (void)find_first(program, target, 0x27, existing);  // gone meanwhile: all zero, nothing to lose
  std::memcpy(program.utility.drbuffer, saved, sizeof saved);
  return existing;
}

// The question's lines live in buffers of 72 characters.
std::string question_line(std::string line) {
  if (line.size() > 71) line.resize(71);
  return line;
}

Existing ask_overwrite(Program& program, const media::ArcHeader& header, const std::string& target) {
  program.frame.help_context = 57;
  play_tune(program, 1);
  diskette_motor(program.dos, false);
  const FoundEntry existing = existing_entry(program, target);
  std::string disk_date, disk_time, archive_date, archive_time;
  format_dos_datetime(existing.fdate, existing.ftime, disk_date, disk_time);
  format_dos_datetime(header.fdate, header.ftime, archive_date, archive_time);
  const std::string name = store::fixed_text(header.filename);
  const bool placeholder = existing.fsize == 0 && existing.ftime == 0;
  // No one there: a placeholder is what automatic restore exists to fill;
  // a real file is never replaced unasked.
  const int answer = ask_choice(
      program, placeholder ? 1 : 2, kit::kCentre, kit::kCentre,
      {question_line(kit::format_text(
           placeholder ? "Files %s is an Auto-Restore file" : "File %s already exists.  Ok to replace?",
           name.c_str())),
       question_line(kit::format_text("On disk %s / %s, in archives %s / %s", disk_date.c_str(),
                                      disk_time.c_str(), archive_date.c_str(), archive_time.c_str()))},
      {"Yes", "No", "Update", "Cont. update", "cont. Replace", "cont. nO replace"}, 1);
  const Existing update = archived_copy_newer(header, existing) ? Existing::replace : Existing::leave;
  switch (answer) {
    case 1: return Existing::replace;
    case 3: return update;
    case 4: program.run.overlay_mode = 'U'; return update;
    case 5: program.run.overlay_mode = 'Y'; return Existing::replace;
    case 6: program.run.overlay_mode = 'N'; return Existing::leave;
    default: return Existing::leave;  // "No" and Esc
  }
}

// Applies the overwrite rule to a target that exists.
Existing overwrite_rule(Program& program, const media::ArcHeader& header, const std::string& target) {
  switch (program.run.overlay_mode) {
    case 'N': return Existing::leave;
    case 'U': {
      FoundEntry existing;
      if (find_first(program, target, 0x27, existing) != 0) {
        error_box(program, "Fatal:  Findfirst error");
        exit_program(program);
      }
      return archived_copy_newer(header, existing) ? Existing::replace : Existing::leave;
    }
    case 'A': return ask_overwrite(program, header, target);
    default: return Existing::replace;
  }
}

void leave_file(Program& program, const media::ArcHeader& header) {
  if (program.pump.restore_progress && header.fsize != 0)
    advance_thermometer(program, program.archive.run_total_bytes, header.fsize);
}

// Closes WKHAND: 0, or the DOS error.
uint16_t close_restore_file(Program& program) {
  const uint16_t error = program.dos.close(platform::Handle(program.pump.source_handle));
  program.pump.source_handle = kNoHandle;
  return error;
}

// Gives WKHAND the archived date, time and attributes, puts it on the
// device and closes it: 0, kStampFailed for a whole file without its
// stamp and attributes, or the result to give up with. The file is
// finished before it takes its name, so nothing is done by name after.
int finish_file(Program& program, const media::ArcHeader& header, const HeldFile& file) {
  platform::Dos& dos = program.dos;
  const auto handle = platform::Handle(program.pump.source_handle);
  const bool stamped = set_file_time(dos, handle, header.fdate, header.ftime) == 0 &&
                       (!header.host || dos.set_host_status(handle, *header.host) == 0);
  if (!stamped)
    error_box(program, "DOS error %d setting file's date stamp %s", int(dos.last_error()),
              file.target.c_str());
  if (stamped && (file.attributes & 0x07) != 0 &&
      dos.set_attributes(handle, uint8_t(file.attributes | platform::kAttrArchive)) != 0) {
    error_box_explained(program, "DOS error changing file attribute on %s", file.target.c_str());
    close_restore_file(program);
    return kFailed;
  }
  (void)dos.identify(handle, program.restore.placed);  // open: it has one, or its medium keeps none
  if (dos.commit(handle) != 0 || close_restore_file(program) != 0) {
    if (program.pump.source_handle != kNoHandle) close_restore_file(program);
    error_box_explained(program, "Error closing restore file...");
    return kFailed;
  }
  return stamped ? kDone : kStampFailed;
}

// The result once the check value of the data expanded is compared with
// the one the index keeps (0 there: nothing to compare).
int checked(Program& program, const std::string& target, int result) {
  const uint32_t stored = program.indexes.file_record.checksum;
  if (stored == 0 || stored == program.pump.check.value) return result;
  program.frame.help_context = 53;
  program.kit.w_message(kit::kCentre, kit::kCentre,
                        {kit::format_text("CRC error on file %s", target.c_str()),
                         "Disk error in archive data.  File has errors"});
  return kCheckFailed;
}

// The entry's data through the pump, into WKHAND unless in verify mode.
int expand(Program& program, const media::ArcHeader& header) {
  diskette_motor(program.dos, true);
  const int32_t csize = program.indexes.file_record.csize;
  program.pump.restore_write_failed = false;
  if (csize > 0 && transfer::expand_file(program, header.ctype, csize) != 0) {
    // A target disk that filled up was reported as such: the archive is whole.
    if (!program.pump.restore_write_failed) error_box(program, "error decompressing/reading archive data");
    return kFailed;
  }
  return kDone;
}

// After a failed restore the user learns what is on disk now: nothing
// new, and a file that was there untouched.
void report_not_restored(Program& program, const std::string& target, bool replacing) {
  error_box(program,
            replacing ? "%s not restored: the file on disk is as it was" : "%s not restored: no file made",
            target.c_str());
}

// Verify mode: the data is read and checked, nothing on disk changes.
int verify_entry(Program& program, const media::ArcHeader& header, const std::string& target) {
  return checked(program, target, expand(program, header));
}

// The file goes back to the directories it was archived from, on its own
// drive or another.
bool same_directories(const media::ArcHeader& header, const std::string& directory) {
  return media::dos_components(directory) == media::dos_components(header.directory);
}

// The host names a restore gives back: the file's own wherever it is
// restored, its directories' only where it goes back to the same
// directories.
media::HostNames host_naming(Program& program, const media::ArcHeader& header, const std::string& directory,
                             const HeldFile* held) {
  if (held || program.restore.id_rename) return {};
  auto names = carried_host_names(program, header);
  if (!names) return {};
  if (!same_directories(header, directory)) names->directories.clear();
  return *names;
}

// What a file that replaces another takes of it: everything when the
// entry keeps no status; else whatever the restore could not give.
platform::StandIn stand_in_for(const Program& program, const media::ArcHeader& header) {
  if (!header.host) return platform::StandIn::owner_and_mode;
  const bool owner_given = header.host->owner_kept && program.dos.owners_kept();
  return owner_given ? platform::StandIn::nothing : platform::StandIn::owner;
}

// A file of the target's name that is there decides whether the restore
// goes on (the overwrite rule); the file it was decided about is the one
// that may give way, and no other.
Existing existing_file(Program& program, const media::ArcHeader& header, HeldFile& file) {
  // Nothing there, as for most files of a restore: one look tells.
  const uint16_t error = program.dos.identify(file.target, file.replaced);
  if (error == platform::kErrFileNotFound || error == platform::kErrPathNotFound) return Existing::none;
  // Something that is no file keeps an unknown identity: it will not give way.
  uint8_t attributes = 0;
  if (error != 0 && program.dos.get_attributes(file.target, attributes) != 0) return Existing::none;
  return overwrite_rule(program, header, file.target);
}

int restore_entry(Program& program, const media::ArcHeader& header, const std::string& directory,
                  HeldFile& file, HeldFile* held, const media::HostNames& naming) {
  // A link swapped in for a directory or the file on the way would lead
  // the restore to places nobody chose.
  const platform::LinksNotFollowed no_links(program.dos);
  if (!naming.directories.empty()) make_host_directories(program, naming.directories, directory);
  if (ensure_directory(program, directory) != 0) return kFailed;
  remove_left_temporaries(program, directory);
  diskette_motor(program.dos, true);
  const Existing there = held ? Existing::none : existing_file(program, header, file);
  if (there == Existing::leave) {
    leave_file(program, header);
    return kDone;
  }
  const bool replacing = there == Existing::replace;
  // Every file is written whole beside its target and only then takes its
  // place: a restore that stops on the way leaves the old file or none.
  platform::Handle handle = 0;
  if (create_temporary(program, directory, file.temporary, handle) != 0) {
    error_box_explained(program, "Error %d creating restore file %s", int(program.dos.last_error()),
                        file.target.c_str());
    return kFailed;
  }
  program.pump.source_handle = handle;
  const int expanded = expand(program, header);
  int result = finish_file(program, header, file);
  // The check value of data the target could not take says nothing of the archive.
  if (result == kDone || result == kStampFailed) {
    const int data = program.pump.restore_write_failed ? expanded : checked(program, file.target, expanded);
    if (data != kDone) result = data;
  }
  // Only a whole file with the right check value takes the target's place;
  // one whose stamp could not be set is whole and kept all the same.
  if (result != kDone && result != kStampFailed) {
    drop(program, file);
    if (!held) report_not_restored(program, file.target, replacing);
    return result;
  }
  if (held) {
    held->temporary = file.temporary;
    held->target = file.target;
    held->attributes = file.attributes;
    held->stand_in = file.stand_in;
    return result;
  }
  const int placed = put_in_place(program, file);
  program.restore.wrote = placed == kDone && !program.restore.kept_read_only;
  // A file that was there keeps the name it has.
  if (!replacing && placed == kDone && !naming.file.empty())
    give_host_name(program, file.target, naming.file);
  return placed == kDone ? result : placed;
}

}  // namespace

int ZORVR(Program& program, std::string_view target_directory, HeldFile* held) {
  check_action(program);
  program.pump.transfer_abort = false;
  program.restore.wrote = false;
  program.restore.placed = {};
  program.restore.kept_read_only = false;
  media::MediaState& media = program.media;
  // A volume may be current for writing, with no archive file open to read.
  if ((!media.input_file || media.current_volume != program.indexes.file_record.disknbr) &&
      media::ZORVOARC(program, media::kOpenInput) != 0)
    return kFailed;

  media::ArcHeader header;
  std::optional<platform::HostStatus> directory_status;
  const bool restoring = !program.frame.verify_mode && !held;
  if (int result = read_header(program, header, restoring ? &directory_status : nullptr)) return result;
  if (program.pump.source_handle != kNoHandle) {
    error_box(program, "Unexpected open of WKHAND");
    throw ProgramEnd{8};
  }
  // An entry of another file than the caller expects there is no part of
  // what it restores; the caller reports it.
  const std::string name = store::fixed_text(header.filename);
  if (held && !name.ends_with(held->name_ending)) return kFailed;

  const auto target = restore_target(target_directory, header.directory, name,
                                     program.restore.id_rename ? program.frame.id : "");
  if (!target) return refuse(program, header, name);
  const std::string directory = target->substr(0, target->rfind('\\') + 1);
  HeldFile file;
  file.target = *target;
  file.attributes = header.fattr;
  file.stand_in = stand_in_for(program, header);
  if (program.frame.verify_mode) return verify_entry(program, header, file.target);
  const media::HostNames naming = host_naming(program, header, directory, held);
  const int result = restore_entry(program, header, directory, file, held, naming);
  if (program.restore.wrote && directory_status && same_directories(header, directory))
    program.restore.directory_statuses[directory] = *directory_status;
  return result;
}

namespace {

// DOS writes no read-only file: the one that is to give way is made
// writable first, or kept (reported) when it cannot be. False when kept.
bool writable(Program& program, const HeldFile& held, const platform::FileIdentity& there) {
  uint8_t attributes = 0;
  if (program.dos.get_attributes(held.target, attributes) != 0 || !(attributes & platform::kAttrReadOnly))
    return true;
  if (program.dos.set_attributes_chosen(held.target, uint8_t(attributes & ~platform::kAttrReadOnly), there) ==
      0)
    return true;
  error_box(program, "ZORVR:  Error changing attribute on %s", held.target.c_str());
  drop(program, held);
  program.restore.kept_read_only = true;
  return false;
}

}  // namespace

int put_in_place(Program& program, const HeldFile& held) {
  platform::Dos& dos = program.dos;
  const platform::FileIdentity& there = held.replaced;
  // Where no file was, the rename alone puts the new one in place: it never
  // replaces, so a file that came meanwhile, which no overwrite rule was
  // put to, stays. A file that was there gives way in one step, only while
  // it is still that file, and keeps its host name (a placeholder's long
  // name among them).
  uint16_t error = 0;
  if (!there.known()) {
    error = dos.rename(held.temporary, held.target);
  } else {
    if (!writable(program, held, there)) return kDone;
    error = dos.replace_chosen(held.temporary, held.target, there, held.stand_in);
  }
  if (error == 0) return kDone;
  drop(program, held);
  // A file that stands at the target now stays there as it is; anything
  // else there (a directory) is the error it is.
  platform::FileIdentity standing;
  if (error == platform::kErrNotSameFile || (!there.known() && dos.identify(held.target, standing) == 0)) {
    report_not_restored(program, held.target, true);
    return kFailed;
  }
  error_box_explained(program, "Error %d creating restore file %s", int(error), held.target.c_str());
  return kFailed;
}

void drop(Program& program, const HeldFile& held) {
  if (!held.temporary.empty()) (void)remove_temporary(program, held.temporary);  // else swept by a later run
}

}  // namespace velm::restore
