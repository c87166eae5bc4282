#include "archive/archive_run.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/after_archive.hpp"
#include "archive/host_extras.hpp"
#include "archive/index_save.hpp"
#include "archive/run_screen.hpp"
#include "archive/selection.hpp"
#include "frame/exit.hpp"
#include "frame/log.hpp"
#include "frame/program.hpp"
#include "frame/progress.hpp"
#include "frame/screen.hpp"
#include "frame/unattended.hpp"
#include "frame/utilities.hpp"
#include "kit/kit.hpp"
#include "media/arc_records.hpp"
#include "media/archive_file.hpp"
#include "media/pf.hpp"
#include "platform/errors.hpp"
#include "store/file_index.hpp"
#include "store/index_strings.hpp"

namespace velm::archive {

namespace {

constexpr int16_t kHelpEmptyList = 44;
constexpr int16_t kHelpArchiving = 68;
constexpr int16_t kHelpRunFailed = 48;
constexpr int16_t kHelpQuitQuestion = 46;
constexpr int16_t kHelpSaving = 47;
constexpr int16_t kHelpIoError = 66;

// Data already compressed by another program is stored as it is.
constexpr const char* kStoredAsIs[] = {".GIF", ".ZIP", ".ARC", ".LZH", ".ARJ", ".ZOO", ".PAK"};

// The recovery archives again what lies this far before the failing header.
constexpr int32_t kRecoveryReach = 15000;

enum IoChoice { kIoEsc = 0, kIoQuit = 1, kIoContinue = 2, kIoTryAgain = 3, kIoForceNewDisk = 4 };

struct Entry {
  PROCESS record;
  std::string directory;  // with its trailing backslash
  std::string name;
};

Entry read_entry(Program& program, int i) {
  Entry e;
  GETARCREC(program, i, e.record);
  const std::string path = name_of(e.record);
  const auto cut = path.find_last_of('\\');
  e.directory = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  e.name = cut == std::string::npos ? path : path.substr(cut + 1);
  return e;
}

bool stored_as_is(const std::string& name) {
  return std::any_of(std::begin(kStoredAsIs), std::end(kStoredAsIs),
                     [&](const char* extension) { return name.find(extension) != std::string::npos; });
}

void motor_stop(Program& program) { diskette_motor(program.dos, false); }

// The way every run ends, whatever ended it.
int end_of_run(Program& program, int result) {
  if (!program.frame.diskscan_mode) free_pr_array(program);
  remove_thermometer(program);
  program.run.expiration_date = 0;
  program.run.reset_backup = 'N';
  program.frame.archiving_active = false;
  return result;
}

int empty_list(Program& program) {
  play_tune(program, 1);
  program.frame.help_context = kHelpEmptyList;
  set_screen_title(program, "Archive processing");
  error_box(program, "   No files found to process    ");
  if (!program.frame.diskscan_mode) free_pr_array(program);
  program.frame.archiving_active = false;
  return 0;
}

void start_screen(Program& program) {
  kit::Kit& kit = program.kit;
  kit.w_select(0);
  kit.w_clear();
  draw_archive_screen(program);
  kit.w_cursor_hide();
  show_run_totals(program, kTotalsStart);
  program.archive.archive_state = kNothingUnsaved;
  program.frame.io_error_seen = false;
}

int archive_entry(Program& program, const Entry& e) {
  program.frame.help_context = kHelpArchiving;
  diskette_motor(program.dos, true);
  const char configured = program.options.ctype;
  if (stored_as_is(e.name)) program.options.ctype = 'N';
  show_current_file(program, e.directory, e.name, e.record);
  program.frame.archiving_active = true;
  program.pump.transfer_abort = false;
  const PROCESS& r = e.record;
  const std::string description = store::fixed_text(r.description);
  const media::Extras extras = host_extras(program, e.directory, e.name, description);
  platform::FileIdentity& chosen = program.archive.chosen[name_of(r)];
  const int result = media::ASTART(program, e.directory, e.name, int32_t(r.fsize), r.fattr, r.fdate, r.ftime,
                                   program.groups.selected_id, description, extras.extra1, extras.extra2,
                                   program.run.expiration_date, chosen);
  if (result == 0) chosen = program.media.source_identity;
  program.frame.archiving_active = false;
  program.options.ctype = configured;
  click(program);
  return result;
}

int io_error_dialogue(Program& program, const Entry& e) {
  motor_stop(program);
  program.frame.help_context = kHelpIoError;
  program.frame.io_error_seen = false;
  play_tune(program, 1);
  const int choice = ask_choice(
      program, kIoQuit, kit::kCentre, kit::kCentre,
      {" A disk I/O error has occured during archive processing.  The file",
       " currently being processed may not have been safely archived.", " Select an action:", " "},
      {"Quit", "Continue normally", "Try again", "Force new disk and try again"}, 1);
  log_write(program, kLogEntry, "ARCHIVE:IOERROR:%s%s,%d\n", e.directory.c_str(), e.name.c_str(), choice);
  return choice;
}

// The records of the file index that this run added, as numbers from
// `first` on; the recovery never reaches back into an earlier run.
struct RunRecords {
  int32_t first = 0;
  std::vector<int32_t> reaching;  // on the failing volume, ending at or past the target
};

RunRecords scan_run_records(Program& program, int32_t target) {
  RunRecords found;
  const int volume = program.media.current_volume;
  int32_t number = 0;
  store::FILEINDX record;
  while (store::IOMF(program, 'G', number, record) == 0)
    if (record.disknbr == volume && int64_t(record.offset) + record.csize >= target) found.reaching.push_back(number);
  const int32_t added = program.indexes.iomf.appended - program.archive.appends_at_start;
  found.first = number - added + 1;
  return found;
}

int list_position(Program& program, const std::string& path) {
  for (int i = 0; i < program.archive.count; ++i) {
    PROCESS entry;
    GETARCREC(program, i, entry);
    if (name_of(entry) == path) return i;
  }
  return -1;
}

// Sends round again every file of this run from the first one whose entry
// reaches to within kRecoveryReach bytes of the failing header, or to bytes
// that never left the output buffer. Answers the entry to go on from.
int recover(Program& program, int current) {
  media::MediaState& m = program.media;
  int32_t target = std::max<int32_t>(m.header_position - kRecoveryReach, 0);
  if (m.output_file && m.output_file->mode == 'w' && m.output_file->buffer_count > 0)
    target = std::min(target, m.output_file->buffer_start);

  const RunRecords records = scan_run_records(program, target);
  const auto first = std::find_if(records.reaching.begin(), records.reaching.end(),
                                  [&](int32_t n) { return n >= records.first; });
  // Nothing this run recorded lies within reach (the error struck its
  // first file on the volume): only the failing file goes round again.
  if (first == records.reaching.end()) return current;

  int32_t number = *first - 1;
  store::FILEINDX record;
  const int entry = store::IOMF(program, 'G', number, record) == 0
                        ? list_position(program, record.directory + store::fixed_text(record.filename))
                        : -1;
  if (entry < 0) {
    error_box(program, "Unable to recover from I/O error - file not found (%d %d)", program.archive.count, current);
    exit_program(program);
  }
  // Entries sent round again are no longer recorded: an abort may give
  // their buffered bytes up.
  if (m.output_file) media::pf_uncommit(m.output_file.get(), record.offset);
  for (int32_t n = *first - 1; store::IOMF(program, 'G', n, record) == 0;) {
    program.archive.run_total_bytes += record.fsize;
    int32_t marked = n;
    // The record was just read, so it is there to mark; a failing write
    // ends the program inside IOMF.
    (void)store::IOMF(program, 'D', marked, record);
  }
  auto& archived = program.archive.archived;
  std::fill(archived.begin() + std::min<std::ptrdiff_t>(entry, std::ssize(archived)), archived.end(), false);
  return entry;
}

bool force_new_disk(Program& program) {
  program.options.lastdisk = 0;
  program.pump.transfer_abort = true;
  const int result = media::ZORVOARC(program, media::kNextVolume);
  program.pump.transfer_abort = false;
  return result == 0;
}

enum class AfterIoError { stop, next_entry, entry_recovered, result_stands };

// Acts on the I/O-error dialogue's choice; `i` becomes the entry the run
// goes on from.
AfterIoError after_io_error(Program& program, const Entry& e, int& i) {
  const int choice = io_error_dialogue(program, e);
  switch (choice) {
    case kIoQuit:
      error_box(program, "Processing ended abnormally");
      program.archive.archive_state = kNothingUnsaved;
      return AfterIoError::stop;
    case kIoContinue: ++i; return AfterIoError::next_entry;
    case kIoTryAgain:
    case kIoForceNewDisk:
      i = recover(program, i);
      if (choice == kIoForceNewDisk && !force_new_disk(program)) return AfterIoError::stop;
      return AfterIoError::entry_recovered;
    default:  // Esc: the file's result decides
      return AfterIoError::result_stands;
  }
}

// Esc between two files: "Yes" saves what is archived and ends the run.
bool quit_requested(Program& program, const std::string& program_path) {
  kit::Kit& kit = program.kit;
  if (!kit.w_key_ready() || kit.w_get_key() != kit::kKeyEsc) return false;
  program.frame.help_context = kHelpQuitQuestion;
  motor_stop(program);
  kit.w_flush_keys();
  const int answer = kit.w_choice(kit::kCentre, kit::kCentre, {"Do you want to quit? (No files will be changed)"},
                                  {"Yes", "No"}, 1);
  if (answer != 1) return false;
  if (!program.frame.diskscan_mode) free_pr_array(program);
  program.archive.archive_state = kUnsaved;
  ZorvSavI(program, program_path);
  remove_thermometer(program);
  program.run.expiration_date = 0;
  program.run.reset_backup = 'N';
  program.archive.archive_state = kNothingUnsaved;
  program.frame.archiving_active = false;
  return true;
}

void complete(Program& program, const std::string& program_path) {
  ArchiveRunState& run = program.archive;
  log_write(program, kLogEntry, "ARCHIVE:COMPLETED SD:%d LD:%d TF:%d TB:%lld\n", run.first_volume,
            run.last_volume, run.count, static_cast<long long>(run.run_total_bytes));
  motor_stop(program);
  run.archive_state = kRunCompleted;
  program.frame.archiving_active = false;
  WRITE_PR(program);
  program.frame.help_context = kHelpSaving;
  ZorvSavI(program, program_path);
  run.archive_state = kNothingUnsaved;
}

void failed(Program& program, int result, int i) {
  log_write(program, kLogEntry, "ARCHIVE:ERROR %d %d\n", result, int(program.dos.last_error()));
  program.frame.help_context = kHelpRunFailed;
  motor_stop(program);
  error_box(program, "Processing ended abnormally");
  if (i == 0) program.archive.archive_state = kNothingUnsaved;
}

// A DOS size field cannot hold such a file (the search reports it at the
// field's top): it is kept where it is. ASTART checks the open file again.
bool too_large_to_archive(Program& program, const Entry& e) {
  if (e.record.fsize != 0xFFFFFFFF) return false;
  error_box(program, "%s%s is too large to archive and is kept", e.directory.c_str(), e.name.c_str());
  return true;
}

}  // namespace

void ResetAttr(Program& program, const PROCESS& record) {
  if (!(record.fattr & platform::kAttrArchive)) return;
  const std::string path = name_of(record);
  const platform::FileIdentity& archived = program.archive.chosen[path];
  if (program.dos.set_attributes_chosen(path, uint8_t(record.fattr & ~platform::kAttrArchive), archived) != 0) {
    const std::string explanation = platform::error_text(program.dos.last_error());
    error_box(program, "ResetAttr:  Error setting attribute on %s", path.c_str());
    error_box(program, "Explanation:  %s", explanation.substr(0, explanation.find_first_of("\r\n")).c_str());
  }
}

int archive_run(Program& program, const std::string& program_path) {
  ArchiveRunState& run = program.archive;
  program.frame.archiving_active = true;
  // Every write to the archive volume redraws the run screen's volume gauge.
  program.media.pf_hooks.space_taken = [&program](int32_t space_left) {
    show_volume_gauge(program, program.options.arcdrive, space_left, 0, 0);
  };
  run.first_volume = run.last_volume = 0;
  if (run.count == 0) return empty_list(program);
  start_screen(program);
  run.archived.assign(std::size_t(run.count), false);
  run.appends_at_start = program.indexes.iomf.appended;

  // The run completes only when its last file was archived: "Continue
  // normally" past a failed last file leaves it incomplete.
  int last_result = 0;
  bool completed = true;
  for (int i = 0; i < run.count;) {
    const Entry e = read_entry(program, i);
    if (too_large_to_archive(program, e)) {
      last_result = 0;
      ++i;
      continue;
    }
    int result = archive_entry(program, e);
    if (program.frame.io_error_seen) {
      const AfterIoError after = after_io_error(program, e, i);
      if (after == AfterIoError::stop) {
        completed = false;
        break;
      }
      if (after == AfterIoError::next_entry) last_result = result == media::kSkipped ? 0 : result;
      if (after != AfterIoError::result_stands) continue;
    }
    if (result == media::kSkipped) {  // reported; the file stays as it is
      last_result = 0;
      ++i;
      continue;
    }
    if (result != 0) {
      failed(program, result, i);
      completed = false;
      break;
    }
    last_result = 0;
    run.archived[std::size_t(i)] = true;
    if (program.run.reset_backup == 'Y') {
      motor_stop(program);
      ResetAttr(program, e.record);
    }
    motor_stop(program);
    run.archive_state = kUnsaved;
    show_run_totals(program, kTotalsFileDone, &e.record);
    if (quit_requested(program, program_path)) return -1;
    if (program.log.verbose) log_write(program, kLogEntry, "ARCHIVED:%s%s\n", e.directory.c_str(), e.name.c_str());
    ++i;
  }
  if (completed && last_result != 0) {
    failed(program, last_result, run.count - 1);
    completed = false;
  }
  if (completed) complete(program, program_path);
  return end_of_run(program, 0);
}

}  // namespace velm::archive
