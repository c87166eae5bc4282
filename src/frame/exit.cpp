#include "frame/exit.hpp"

#include <cstdio>

#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "kit/kit.hpp"
#include "media/archive_file.hpp"
#include "platform/program_end.hpp"

namespace velm {

namespace {

void close_handle(Program& program, int& handle) {
  if (handle == store::kClosed) return;
  program.dos.close(static_cast<platform::Handle>(handle));
  handle = store::kClosed;
}

}  // namespace

int close_data_files(Program& program) {
  if (store::write_options(program) != 0) return 8;
  auto& files = program.files;
  close_handle(program, files.options);
  close_handle(program, files.volume_index);
  close_handle(program, files.file_index);
  close_handle(program, files.group_index);
  media::close_archive_files(program);
  if (files.disk_fil) {
    std::fclose(files.disk_fil);
    files.disk_fil = nullptr;
    program.dos.remove(files.directory + "DISK.FIL");
  }
  return 0;
}

void exit_program(Program& program) {
  auto& dos = program.dos;
  dos.set_current_drive(program.frame.saved_drive);
  dos.change_directory(std::string(1, static_cast<char>('A' + program.frame.saved_drive)) + ":\\" +
                       program.frame.saved_directory);
  int result = close_data_files(program);
  dos.set_verify(false);
  if (result != 0) {
    error_box(program, "Processing terminated with errors.  HIGHRC = %d", result);
    play_tune(program, 2);
    throw ProgramEnd{8};
  }
  program.kit.w_cursor_show();
  program.kit.w_set_cursor(0, 0);
  program.kit.w_screen_done();
  throw ProgramEnd{0};
}

}  // namespace velm
