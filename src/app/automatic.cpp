#include "app/automatic.hpp"

#include <string>

#include "archive/archive_run.hpp"
#include "archive/auto_select.hpp"
#include "archive/descriptions.hpp"
#include "frame/exit.hpp"
#include "frame/paths.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "kit/kit.hpp"
#include "restore/restore_run.hpp"
#include "restore/work_file.hpp"
#include "store/groups.hpp"

namespace velm {

namespace {

// A job that did not do what the command line asked ends with code 8, so
// that the batch file or cron job that started it can tell.
[[noreturn]] void leave(Program& program, bool succeeded) {
  if (!succeeded) program.frame.job_failed = true;
  exit_program(program);
}

[[noreturn]] void invalid_specification(Program& program) {
  error_box(program, "Invalid pathname provided:  %s", program.run.file_specification.c_str());
  leave(program, false);
}

[[noreturn]] void automatic_archiving(Program& program, const std::string& program_path) {
  std::string directory, pattern;
  if (split_path(program, program.run.file_specification, directory, pattern) != 0)
    invalid_specification(program);
  if (!program.run.unattended && archive::ask_run_details(program) == -1) leave(program, false);
  set_screen_title(program, "Automatic archiving");
  const int selected = archive::auto_select(program, directory, pattern);
  if (selected == archive::kNoArchivingNecessary) leave(program, true);
  if (selected == archive::kSelectionQuit) {
    error_box(program, "Some error occured while scanning disk");
    leave(program, false);
  }
  // Nothing matched: there was nothing to do, which is no failure.
  if (program.archive.count == 0) leave(program, true);
  if (!program.run.unattended && store::choose_group(program, store::kArchiveGroups) == -1)
    leave(program, false);
  program.run.archive_saved = false;
  (void)archive::archive_run(program, program_path);  // it has told the user how it went
  leave(program, program.run.archive_saved);
}

// Returns only when the user stops the tagging with Esc: the main menu
// follows.
void automatic_restore(Program& program) {
  // The directory need not be there: the archive run may have removed it,
  // and the restore makes it again.
  std::string directory, pattern;
  if (split_archived_path(program, program.run.file_specification, directory, pattern) != 0)
    invalid_specification(program);
  restore::Selection& selection = program.restore.selection;
  selection.drive = directory.substr(0, 1);
  selection.path = directory.size() > 2 ? directory.substr(2) : std::string();
  selection.pattern = pattern;
  selection.description.clear();
  selection.subdirectories = program.run.auto_whole_tree == "Y";
  if (store::choose_group(program, store::kRestoreGroups) == -1) leave(program, false);
  if (selection.path.empty() || selection.path.back() != '\\') selection.path += '\\';
  draw_background(program);
  set_screen_title(program, "Auto restore");
  if (restore::GET_FILES(program) != 0) leave(program, false);
  store::free_group_array(program);
  restore::sort_after_get_files(program, restore::kDirectoryNameOrder);
  program.restore.work.tagged = 0;
  program.restore.work.tagged_bytes = 0;
  program.frame.restore_mode = false;
  kit::Kit& kit = program.kit;
  const int status = kit.w_status(kit::kCentre, kit::kCentre, {"Please wait, selecting files for restore"});
  if (restore::tag_latest_versions(program, false) != 0) {
    kit.w_status_close(status);
    return;
  }
  program.frame.restore_mode = true;
  kit.w_status_close(status);
  leave(program, restore::restore_run(program, "") == 0);
}

}  // namespace

void run_automatic_job(Program& program, const std::string& program_path) {
  // With no one to answer, every run goes as an unattended one.
  if (program.frame.no_one_there) program.run.unattended = true;
  if (program.run.automatic_archiving) {
    program.frame.diskscan_mode = true;
    automatic_archiving(program, program_path);
  }
  if (program.run.automatic_restore) {
    automatic_restore(program);
    if (program.frame.no_one_there) leave(program, false);
    return;
  }
  if (program.frame.no_one_there) {
    program.frame.error_console("velm: no terminal, and the command line names no job to run\n");
    leave(program, false);
  }
}

}  // namespace velm
