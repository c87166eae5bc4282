/*
 * Keeps one text stream in the program's log state and appends entries to it. log_write chooses by
 * kind: open fills the stream, close empties it, and every other kind is formatted as an entry.
 * The log must be open before an entry is written, since an entry without a stream ends the
 * program unless logging is switched off.
 */
#include "frame/log.hpp"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "frame/exit.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "frame/utilities.hpp"

namespace velm {

namespace {

int open_log(Program& program) {
  if (program.log.stream) return 0;
  std::string path = program.frame.program_directory + "\\VELMORIX.LOG";
  (void)program.dos.open_stream(path, "a", program.log.stream);  // stays null on failure
  if (!program.log.stream) {
    error_box(program, "File open error on %s", path.c_str());
    exit_program(program);
  }
  return 0;
}

int write_entry(Program& program, const char* format, va_list args) {
  if (program.options.logging == 'N' || program.frame.no_log_switch) return 0;
  if (!program.log.stream) {
    error_box(program, "logfile null");
    exit_program(program);
  }
  std::FILE* log = program.log.stream;
  // The header line waits for the first entry, so a log that is opened and closed without one
  // gains nothing.
  if (program.log.header_pending) {
    program.log.header_pending = false;
    std::fprintf(log, "*%-8s %-8s ID=%s\n", format_date_today(program.dos).c_str(),
                 format_time_now(program.dos).c_str(), program.frame.id);
  }
  char entry[512];
  std::vsnprintf(entry, sizeof entry, format, args);
  std::string line = std::string("  ") + entry;
  if (line.back() != '\n') line += '\n';
  int result = std::fputs(line.c_str(), log);
  std::fflush(log);
  return result;
}

}  // namespace

int log_write(Program& program, int kind, const char* format, ...) {
  switch (kind) {
    case kLogOpen: return open_log(program);
    case kLogClose: {
      if (!program.log.stream) return -1;
      int result = std::fclose(program.log.stream);
      // Cleared so that a second close answers -1 and a later kLogOpen opens the file again.
      program.log.stream = nullptr;
      return result;
    }
    default: {
      va_list args;
      va_start(args, format);
      int result = write_entry(program, format, args);
      va_end(args);
      return result;
    }
  }
}

}  // namespace velm
