#include "restore/restore_run.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "archive/confirm_quit.hpp"
#include "archive/descriptions.hpp"
#include "archive/run_screen.hpp"
#include "frame/log.hpp"
#include "frame/paths.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "frame/unattended.hpp"
#include "frame/utilities.hpp"
#include "kit/kit.hpp"
#include "restore/list_rows.hpp"
#include "restore/run_screen.hpp"
#include "restore/state.hpp"
#include "restore/target_path.hpp"
#include "restore/work_file.hpp"
#include "restore/zorvr.hpp"
#include "store/groups.hpp"
#include "store/index_strings.hpp"

namespace velm::restore {
namespace {

// The overwrite rule the user had, back on every way out of the run,
// whatever was answered during it.
struct RuleKeeper {
  explicit RuleKeeper(Program& p) : program(p), rule(p.run.overlay_mode) {}
  ~RuleKeeper() { program.run.overlay_mode = rule; }
  Program& program;
  char rule;
};

struct Run {
  Program& program;
  std::string target;
  char drive = 'C';
  RunTotals totals;
  bool errors = false;
};

RunTotals count_tagged(Program& program) {
  RunTotals t;
  store::FileIndexBuffer raw;
  for (int32_t n = 0; n < program.restore.work.records; ++n) {
    RESTRETREC(program, n, raw);
    if (raw[kTagAt] == 0) continue;
    ++t.files;
    t.bytes += store::decode_file_index(raw.data()).fsize;
  }
  return t;
}

int nothing_tagged(Program& program) {
  const bool verify = program.frame.verify_mode;
  set_title_line(program, verify ? "Verify Files" : "Restore Processing");
  error_box(program, verify ? "No files selected for verification" : "No files selected for restore");
  return -1;
}

// Where a record goes: its own directory, or with a target of a drive
// alone that drive and its directory; both come from the index and are
// used only when plain. Any other target is the user's and used as given.
std::string target_directory(Run& run, const store::FILEINDX& record) {
  std::string directory = record.directory;
  if (run.target.size() == 2 && run.target[1] == ':') {
    directory = run.target + record.directory.substr(std::min<std::size_t>(2, record.directory.size()));
  } else if (!run.target.empty()) {
    directory = run.target;
  }
  if (directory.size() >= 2 && directory[1] == ':') run.drive = directory[0];
  const bool users = !run.target.empty() && !(run.target.size() == 2 && run.target[1] == ':');
  return users || plain_directory(directory) ? directory : std::string();
}

int refuse_record(Run& run, const store::FILEINDX& record) {
  Program& program = run.program;
  const std::string name = store::fixed_text(record.filename);
  log_write(program, kLogEntry, "RESTORE:REFUSED %.72s%s\n", record.directory.c_str(), name.c_str());
  program.kit.w_message(kit::kCentre, kit::kCentre,
                        {"Not restored: no plain DOS name", record.directory.substr(0, 60) + name});
  return kRefused;
}

void reset_attributes(Run& run, const std::string& directory, const store::FILEINDX& record) {
  Program& program = run.program;
  if (program.options.resetattr != 'Y' || !program.restore.wrote) return;
  std::string path = directory;
  add_backslash(path);
  path += store::fixed_text(record.filename);
  // Only the file the restore put there, whatever its name leads to by now.
  const platform::LinksNotFollowed no_links(program.dos);
  const auto attributes = uint8_t(record.fattr & ~platform::kAttrArchive & 0xFF);
  if (program.dos.set_attributes_chosen(path, attributes, program.restore.placed) != 0)
    error_box(program, "ResetAttr:  Error %d setting attribute on %s", int(program.dos.last_error()),
              path.c_str());
}

// The choice after a DOS or check-value error: true to go on.
bool continue_after_error(Run& run, const store::FILEINDX& record) {
  Program& program = run.program;
  diskette_motor(program.dos, false);
  run.errors = true;
  program.frame.help_context = 67;
  program.frame.io_error_seen = false;
  const int choice = ask_choice(program, 1, kit::kCentre, kit::kCentre,
                                {"A DOS I/O or CRC error has occured during the processing.",
                                 "                 Select an action:", " "},
                                {"Quit", "Continue"}, 1);
  log_write(program, kLogEntry, "RESTORE:IOERROR %s%s %d %d\n", record.directory.c_str(),
            store::fixed_text(record.filename).c_str(), choice, int(program.dos.last_error()));
  return choice == 2;
}

void file_done(Run& run, const store::FILEINDX& record) {
  ++run.totals.files_done;
  run.totals.bytes_done += record.fsize;
  show_restore_totals(run.program, run.totals, false);
}

// The line the delete took out of the description file of the directory
// the file was archived from comes back with the file; verify writes
// nothing, and an index's directory is used only when plain.
void description_back(Run& run, const store::FILEINDX& record) {
  Program& program = run.program;
  const std::string name = store::fixed_text(record.filename);
  if (program.options.descript4 != 'Y' || program.frame.verify_mode || !plain_directory(record.directory) ||
      !plain_file_name(name))
    return;
  (void)archive::add_description(program, record.directory, name,
                                 record.description);  // a line there already, or no room: nothing to add
}

// One tagged record: its result, or kStopped when the user gave up.
constexpr int kStopped = -1;
int process_record(Run& run, const store::FILEINDX& record) {
  Program& program = run.program;
  diskette_motor(program.dos, true);
  if (archive::confirm_quit(program) == archive::kQuitConfirmed) return kStopped;
  show_restore_file(program, record);
  const char drive_before = run.drive;
  const std::string directory = target_directory(run, record);
  if (run.drive != drive_before) show_restore_drive(program, run.drive);
  program.pump.restore_drive = run.drive;
  program.pump.restore_progress = true;
  const int result = directory.empty() ? refuse_record(run, record) : ZORVR(program, directory);
  if (program.log.verbose)
    log_write(program, kLogEntry, "%s %s %ld %d\n", program.frame.verify_mode ? "VERIFY" : "REST",
              store::fixed_text(record.filename).c_str(), long(record.fsize), result);
  if (!directory.empty()) reset_attributes(run, directory, record);
  diskette_motor(program.dos, true);
  program.pump.restore_progress = false;
  click(program);
  return result;
}

// The run's result is the result of the last file it took: an error
// answered "Continue" on the last tagged file still ends the run with it.
int each_tagged(Run& run) {
  Program& program = run.program;
  store::FileIndexBuffer raw;
  int last = 0;
  for (int32_t n = 0; n < program.restore.work.records; ++n) {
    program.frame.help_context = 29;
    RESTRETREC(program, n, raw);
    if (raw[kTagAt] == 0) continue;
    program.indexes.file_record = store::decode_file_index(raw.data());
    const store::FILEINDX record = program.indexes.file_record;
    const int result = process_record(run, record);
    if (result == kStopped) return kStopped;
    // A refused entry and a read-only file left as it was are no reason to
    // stop, but the run must not end as if everything came back.
    if (result == kRefused || program.restore.kept_read_only) run.errors = true;
    if (result == kRefused) continue;
    last = result;
    if (program.frame.io_error_seen || result == kCheckFailed) {
      if (!continue_after_error(run, record)) return result == 0 ? kFailed : result;
      file_done(run, record);
      continue;
    }
    if (result != 0) return result;
    file_done(run, record);
    description_back(run, record);
  }
  return last;
}

// As the files are all in, the directories they went into get the mode,
// time and owner their records keep: putting the files there changed
// their times. Deepest first, so that a parent's mode cannot keep a
// restore that is not root from reaching its children.
void give_directories_their_status(Program& program) {
  auto& statuses = program.restore.directory_statuses;
  std::vector<std::pair<std::string, platform::HostStatus>> deepest_first(statuses.begin(), statuses.end());
  std::stable_sort(deepest_first.begin(), deepest_first.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  const platform::LinksNotFollowed no_links(program.dos);
  for (const auto& [directory, status] : deepest_first)
    if (uint16_t error = program.dos.set_directory_status(directory, status))
      log_write(program, kLogEntry, "RESTORE:DIRECTORY %.72s keeps its own mode and time (error %d)\n",
                directory.c_str(), int(error));
  statuses.clear();
}

int finish(Run& run, int result) {
  Program& program = run.program;
  diskette_motor(program.dos, false);
  const bool verify = program.frame.verify_mode;
  if (result != 0 || run.errors) {
    program.frame.help_context = verify ? 52 : 31;
    error_box(program,
              verify ? "Verification process ended with errors." : "Restore process ended abnormally");
    log_write(program, kLogEntry, verify ? "VERIFY:ERROR %d\n" : "RESTORE:ERROR %d\n", result);
    return result != 0 ? result : kFailed;
  }
  program.frame.help_context = 32;
  if (verify) {
    error_box(program, "Verification complete.  All files confirmed OK");
    log_write(program, kLogEntry, "VERIFY:COMPLETE\n");
  } else {
    log_write(program, kLogEntry, "RESTORE:VERIFY\n");
    program.kit.w_message(kit::kCentre, kit::kCentre,
                          {"    Restore request has been completed successfully.", " ",
                           " Please remove the disk from the drive and press <ENTER>"});
  }
  return 0;
}

// The chosen group's name for the run screen, taken before the group list
// is let go; empty unless groups exist and the chosen one is among them.
std::string take_group_name(Program& program) {
  std::string name;
  if (program.groups.list.size() > 1) {
    const int at = find_group_index(program, program.groups.selected_id);
    if (at >= 0) name = store::fixed_text(program.groups.list[std::size_t(at)].name);
  }
  store::free_group_array(program);
  return name;
}

}  // namespace

int restore_run(Program& program, std::string_view target) {
  RuleKeeper rule(program);
  Run run{program, std::string(target)};
  run.drive = target.size() >= 2 && target[1] == ':' ? target[0] : char('A' + program.dos.current_drive());
  program.restore.action = kRestoreRun;
  sort_after_get_files(program, kVolumeOrder);
  program.frame.help_context = 29;
  program.kit.w_clear();
  program.kit.w_cursor_hide();
  draw_restore_screen(program, run.drive, take_group_name(program));
  run.totals = count_tagged(program);
  if (run.totals.files == 0) {
    free_position_index(program);
    return nothing_tagged(program);
  }
  show_restore_totals(program, run.totals, true);
  program.archive.run_total_bytes = int32_t(std::min<int64_t>(run.totals.bytes, INT32_MAX));
  advance_thermometer(program, program.archive.run_total_bytes, 0);
  if (!run.target.empty()) show_target_directory(program, run.target);
  program.restore.directory_statuses.clear();
  const int result = each_tagged(run);
  give_directories_their_status(program);
  const int ending = result == kStopped ? -1 : finish(run, result);
  diskette_motor(program.dos, false);
  archive::remove_thermometer(program);
  free_position_index(program);
  return ending;
}

}  // namespace velm::restore
