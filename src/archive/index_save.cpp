#include "archive/index_save.hpp"

#include "archive/after_archive.hpp"
#include "frame/exit.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "frame/utilities.hpp"
#include "kit/kit.hpp"
#include "media/archive_file.hpp"
#include "media/index_save.hpp"
#include "media/volume_check.hpp"
#include "store/data_files.hpp"
#include "store/index_check.hpp"

namespace velm::archive {

namespace {

constexpr int16_t kHelpIndexSave = 10;
constexpr int16_t kHelpRunDone = 47;
constexpr unsigned kUnattendedPause = 2000;

void tell_run_complete(Program& program) {
  program.frame.help_context = kHelpRunDone;
  play_tune(program, 1);
  const kit::Lines lines = {" ", "  Archiving complete.  Remove the diskette from the drive and  ",
                            "  store it in a special sleeve marked <Last Archive Disk>.", " ",
                            "                Press <Enter> to continue..."};
  kit::Kit& kit = program.kit;
  if (!program.run.unattended) {
    kit.w_message(kit::kCentre, kit::kCentre, lines);
    return;
  }
  const int status = kit.w_status(kit::kCentre, kit::kCentre, lines);
  kit.w_delay(kUnattendedPause);
  kit.w_status_close(status);
}

}  // namespace

void ZorvSavI(Program& program, const std::string& program_path) {
  program.frame.help_context = kHelpIndexSave;
  diskette_motor(program.dos, false);
  ArchiveRunState& run = program.archive;
  if (run.archive_state == kNothingUnsaved) return;

  // Nothing is deleted unless every step that puts the archive and its
  // indexes safely on the volumes has succeeded.
  bool safe = true;
  if (program.options.verify[0] == 'Y' && media::reopen_output_for_update(program) != 0) safe = false;
  kit::Kit& kit = program.kit;
  const int status = kit.w_status(kit::kCentre, kit::kCentre, {"Please wait... Now saving archive index to disk"});
  if (media::SAVI(program) != 0) safe = false;
  // Closing writes out what is buffered and ends with the volume synced.
  if (close_data_files(program) != 0) safe = false;
  // The records this run appended must read back whole, and every index be
  // on the device, before the first original goes.
  if (safe && store::check_indexes_before_deletes(program, program.indexes.iomf.appended - run.appends_at_start) != 0)
    safe = false;
  kit.w_status_close(status);
  // A volume taken away during the run may have held the only copy.
  if (safe && run.archive_state == kRunCompleted && media::check_written_volumes(program) != 0) safe = false;
  program.run.archive_saved = safe && run.archive_state == kRunCompleted;
  if (program.run.archive_saved) DELETE_PR(program);
  if (store::open_data_files(program, program_path) != 0) exit_program(program);

  tell_run_complete(program);
  program.media.current_volume = 0;
  run.archive_state = kNothingUnsaved;
}

}  // namespace velm::archive
