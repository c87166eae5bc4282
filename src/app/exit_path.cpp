#include "app/exit_path.hpp"

#include <cstdio>

#include "frame/exit.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "kit/kit.hpp"
#include "media/archive_file.hpp"
#include "platform/program_end.hpp"
#include "store/data_files.hpp"

namespace velm {

namespace {

// A handle is forgotten whether or not its close worked: trying it again
// could only fail again.
int close_handle(Program& program, int& handle) {
  if (handle == store::kClosed) return 0;
  const uint16_t error = program.dos.close(static_cast<platform::Handle>(handle));
  handle = store::kClosed;
  return error == 0 ? 0 : 8;
}

int close_all(Program& program) {
  if (store::write_options(program) != 0) return 8;
  auto& files = program.files;
  int result = 0;
  for (int* handle : {&files.options, &files.volume_index, &files.file_index, &files.group_index})
    if (close_handle(program, *handle) != 0) result = 8;
  if (media::close_archive_files(program) != 0) result = 8;
  if (files.disk_fil) {
    if (std::fclose(files.disk_fil) != 0) result = 8;
    files.disk_fil = nullptr;
    // The work file is scratch: a leftover is emptied by the next start.
    (void)program.dos.remove(files.directory + "DISK.FIL");
  }
  return result;
}

void leave(Program& program) {
  // A failure reported on the way out must not send the program round the
  // exit path a second time.
  if (program.frame.leaving) throw ProgramEnd{8};
  program.frame.leaving = true;
  auto& dos = program.dos;
  dos.set_current_drive(program.frame.saved_drive);
  (void)dos.change_directory(std::string(1, static_cast<char>('A' + program.frame.saved_drive)) + ":\\" +
                             program.frame.saved_directory);
  const int result = close_all(program);
  dos.set_verify(false);
  if (result != 0) {
    error_box(program, "Processing terminated with errors.  HIGHRC = %d", result);
    play_tune(program, 2);
    throw ProgramEnd{8};
  }
  program.kit.w_cursor_show();
  program.kit.w_set_cursor(0, 0);
  program.kit.w_screen_done();
  throw ProgramEnd{program.frame.job_failed ? 8 : 0};
}

}  // namespace

void install_exit_path(Program& program) {
  program.frame.exit_path = {close_all, leave};
}

}  // namespace velm
