/*
 * Builds the selection list by testing directory entries until the walk ends, the user quits or
 * enough space would be freed. auto_select resets the list and the free-space account in
 * program.archive, walk_tree fetches directories and entries from DirWalk, and MATCH adds an entry
 * that passes and updates the account. A nonzero result of MATCH stops the walk at once and is
 * handed up unchanged to auto_select's caller.
 */
#include "archive/auto_select.hpp"

#include <cstdio>

#include "archive/confirm_quit.hpp"
#include "archive/descriptions.hpp"
#include "archive/dir_walk.hpp"
#include "archive/host_checks.hpp"
#include "archive/selection.hpp"
#include "frame/exit.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "frame/temporaries.hpp"
#include "frame/utilities.hpp"
#include "kit/kit.hpp"

namespace velm::archive {

namespace {

constexpr int kHelpDeterminingLevel = 22;

// A placeholder left by "prepare files for auto-restore": 0 bytes at 12:00am.
bool placeholder(const FoundEntry& found) { return found.fsize == 0 && found.ftime == 0; }

bool qualifies(const Program& program, const FoundEntry& found, const std::string& pattern) {
  const RunState& run = program.run;
  if (run.backup_only == 'Y' && !(found.attribute & platform::kAttrArchive)) return false;
  // A temporary file of a run that stopped half-way holds nothing of the user's.
  if (placeholder(found) || is_temporary_name(found.name)) return false;
  if (found.attribute & platform::kAttrDirectory) return false;
  // Packed DOS dates compare in calendar order as plain numbers; a file dated exactly on the limit
  // still qualifies.
  if (run.older_than_date != 0 && found.fdate > run.older_than_date) return false;
  return pattern.empty() || match_name(found.name, pattern) == 0;
}

void show_directory(Program& program, const std::string& directory) {
  kit::Kit& kit = program.kit;
  const int selected = kit.selected();
  kit.w_select(0);
  // Blanks the row first, or a short directory name would leave the ends of a longer one beside
  // it.
  kit.w_fill(24, 0, 24, kit::kColumns - 1, ' ', kit.colours().normal);
  kit.w_print_center(24, kit.colours().highlight, "Dir = " + directory);
  kit.w_select(selected);
}

bool target_met(const Program& program) {
  const uint64_t target = program.run.free_space_target;
  const FreeSpaceAccount& account = program.archive.account;
  // With a target of 5000000 and 4990000 bytes free, a 10000-byte file on 4096-byte clusters gains
  // 12288; the sum 5002288 passes the target. Reaching it exactly is not enough.
  return target != 0 && account.free_now + account.gain > target;
}

std::string description_for(Program& program, const std::string& full_name) {
  std::string description;
  // Esc at the prompt clears descriptions_wanted, so later files get an empty description without
  // a question.
  if (program.archive.descriptions_wanted) ask_description(program, full_name, description);
  return description;
}

}  // namespace

uint64_t cluster_rounded(uint64_t size, uint64_t cluster) {
  // A cluster size of 0 would divide by zero below, so the size is then returned unrounded.
  if (cluster == 0) return size;
  return (size + cluster - 1) / cluster * cluster;
}

int MATCH(Program& program, const HostChecks& checks, const std::string& directory, const FoundEntry& found,
          const std::string& pattern) {
  // Only a confirmed quit is passed on. The answer "No" is nonzero as well, and returning it would
  // stop walk_tree.
  if (confirm_quit(program) == kQuitConfirmed) return kSelectionQuit;
  if (!qualifies(program, found, pattern)) return 0;
  std::string full_name = directory;
  add_backslash(full_name);
  full_name += found.name;
  // Asked after qualifies, so the log names only files that would otherwise have been picked, and
  // before the description prompt, so the user describes no file that is then skipped.
  const std::string refusal = checks.file_refusal(full_name, found.fsize);
  if (!refusal.empty()) {
    log_skipped(program, full_name, refusal);
    return 0;
  }

  ArchiveRunState& run = program.archive;
  PROCESS record;
  if (!make_process(record, full_name, found.fsize, found.fdate, found.ftime, uint8_t(found.attribute),
                    description_for(program, full_name).substr(0, kDescriptionLength)) ||
      !add_to_selection(program, record)) {
    error_box(program, "MATCH:  Error writing PROCESS");
    exit_program(program);
  }
  // The gain counts whole clusters, as the drive frees them; run_total_bytes below adds the file's
  // exact size.
  run.account.gain += cluster_rounded(found.fsize, run.account.cluster);
  run.run_total_bytes += found.fsize;
  return target_met(program) ? kTargetReached : 0;
}

int walk_tree(Program& program, const std::string& path, const std::string& pattern) {
  const HostChecks checks(program);
  DirWalk walk(program, checks);
  if (!walk.set_start(path)) return kWalkEnded;
  // The letter matters only for an empty path: dir_walk then starts at the root of that drive.
  const char drive = path.size() >= 2 && path[1] == ':' ? path[0] : char('A' + program.dos.current_drive());
  std::string directory;
  for (int operation = kWalkStart;; operation = kWalkNext) {
    // Cleared for each directory, because ask_description relies on it to decide whether to look
    // up an existing text.
    program.archive.descriptions_file = false;
    if (walk.dir_walk(operation, drive, directory) != 0) break;
    if (program.options.descript4 == 'Y')
      program.archive.descriptions_file = description_file_exists(program, directory);
    show_directory(program, directory);
    FoundEntry found;
    while (walk.next_dir_entry(found) == 0) {
      const int result = MATCH(program, checks, directory, found, pattern);
      if (result != 0) return result;
    }
    if (program.run.auto_whole_tree != "Y") break;
  }
  return kWalkEnded;
}

int auto_select(Program& program, const std::string& path, const std::string& pattern) {
  ArchiveRunState& run = program.archive;
  run.run_total_bytes = 0;
  program.groups.selected_position = 0;
  program.groups.selected_id = 0;
  run.count = 0;
  run.chosen.clear();
  run.account = {};
  // Counted from 0 here, so "c:\" gives 2; the free-space call takes the number plus one.
  const int drive = path.empty() ? program.dos.current_drive() : (path[0] & ~0x20) - 'A';
  run.account.cluster = cluster_size(program.dos, drive);
  run.account.free_now = drive_free_bytes(program.dos, drive + 1);
  const uint64_t target = program.run.free_space_target;
  if (target != 0 && run.account.free_now > target) {
    if (!program.run.unattended)
      error_box(program, "No archiving necessary.  Specified freespace already available");
    return kNoArchivingNecessary;
  }
  program.frame.help_context = kHelpDeterminingLevel;
  const int status =
      program.kit.w_status(kit::kCentre, kit::kCentre, {"Now determining exact archive level"});
  std::FILE* disk_fil = program.files.disk_fil;
  if (!disk_fil || std::fseek(disk_fil, 0, SEEK_SET) != 0) error_box(program, "error seeking");
  const int result = walk_tree(program, path, pattern);
  program.kit.w_status_close(status);
  // Runs however the walk ended, a quit included, so the list is complete on return.
  if (!flush_selection(program)) {
    error_box(program, "MATCH:  Error writing PROCESS");
    exit_program(program);
  }
  return result;
}

}  // namespace velm::archive
