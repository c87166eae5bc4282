#pragma once
// The program-wide context: one object holds every piece of state that the
// program keeps for a whole run, grouped by the piece that owns it. Functions
// take it by reference; a test builds a fresh one. Each layer's state comes
// from its state.hpp, plain data that includes nothing above its own layer,
// so the context sees every state without reaching any higher layer's code.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "archive/state.hpp"
#include "frame/exit.hpp"
#include "frame/progress.hpp"
#include "help/state.hpp"
#include "maintain/state.hpp"
#include "media/state.hpp"
#include "platform/dos.hpp"
#include "restore/state.hpp"
#include "store/state.hpp"
#include "transfer/state.hpp"

namespace velm {

namespace kit {
class Kit;
}

// Start-up, main loop and screen frame state.
struct FrameState {
  char id[4] = {'V', 'L', 'X', 0};  // the archive set's three letters
  bool id_given = false;            // an /ID: switch was seen: titles show it
  std::string program_directory;    // argument 0 up to its last backslash
  char start_drive_letter = 'C';
  std::string saved_directory;      // the user's directory at start-up
  int saved_drive = 2;
  int16_t help_context = 0;         // the help panel F1 shows
  bool diskscan_mode = false;
  bool restore_mode = false;
  bool verify_mode = false;
  bool list_mode = false;
  uint16_t output_buffer_size = 0x8000;
  char tune_switch = ' ';           // ' ' while tunes may play
  std::string dos_command;          // last F3 command, offered again
  bool archiving_active = false;    // a file is being archived right now
  bool io_error_seen = false;       // set by every critical error
  bool no_log_switch = false;       // /NL
  // Directories already rid of temporary files a stopped run left
  // (frame/temporaries.hpp), upper case.
  std::set<std::string> swept_directories;
  ExitPath exit_path;               // plugged in by start-up
  bool leaving = false;             // the exit path has begun
  // A batch job went wrong (a refused switch, a run not completed, a failed
  // index save ...): the exit path ends with code 8 so that a script sees it.
  bool job_failed = false;
  // No one is at a terminal (cron, a pipe): nothing waits for a key, each
  // question takes its unattended answer and every message also goes to
  // standard error.
  bool no_one_there = false;
  // Console output before the full screen starts and for the few messages
  // written to standard output; tests capture it.
  std::function<void(std::string_view)> console = [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  };
  // Standard error: notes for whoever started a run no one watches.
  std::function<void(std::string_view)> error_console = [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  };
};

// State of the shared utilities and path helpers.
struct UtilityState {
  int32_t today_day_number = -1;      // the date parser's cached today
  std::string last_ensured_directory;  // ensure_directory's previous path
  // The transfer area of every directory search; its first 48 bytes are a
  // search's state, which callers save and put back around nested searches.
  uint8_t drbuffer[128] = "drbuffer is unused at this time";
};

// Values a run sets from the switches and the screens and the activities
// read; cleared at start-up.
struct RunState {
  uint16_t expiration_date = 0;  // DOS date, 0 = none
  uint16_t older_than_date = 0;
  uint64_t free_space_target = 0;  // bytes; wide enough for any disk
  char backup_only = 0;          // 0 = unset, 'Y', 'N'
  char reset_backup = 'N';
  char overlay_mode = 0;         // restore overlay, 0 = unset
  char delete_override = 0;      // 0 = unset, 'Y', 'N'
  bool skip_files_test = false;  // /NC
  bool configure_only = false;   // /C
  bool unattended = false;       // /BA: no key is waited for at the end of a run
  // What the command line asks for: one automatic job instead of the menu.
  bool automatic_archiving = false;  // a file specification was given
  bool automatic_restore = false;    // /R
  std::string file_specification;    // the command line's first word
  int output_buffer_level = 0;       // /B1 to /B3; 0 = the default size
  // The last archive run completed and its indexes went onto the volume.
  bool archive_saved = false;
  // The automatic selection form keeps its input from one use to the next.
  std::string auto_path;
  std::string auto_pattern = "*.*";
  std::string auto_whole_tree = "N";
  std::string auto_older_than;
  std::string auto_expiration;
  std::string auto_free_space = "0";
  std::string auto_backup_only = "N";
  std::string auto_reset_backup = "N";
};

// The activity log.
struct LogState {
  std::FILE* stream = nullptr;
  bool header_pending = true;
  bool verbose = false;
};

struct Program {
  Program(platform::Dos& dos_, kit::Kit& kit_);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program();

  platform::Dos& dos;
  kit::Kit& kit;
  FrameState frame;
  RunState run;
  LogState log;
  UtilityState utility;
  store::AOPTREC options;
  store::DataFiles files;
  store::IndexState indexes;
  media::MediaState media;
  transfer::PumpState pump;
  ProgressState progress;
  archive::ArchiveRunState archive;
  restore::RestoreState restore;
  restore::BrowserState browser;
  store::GroupState groups;
  help::HelpState help;
  maintain::MaintainState maintain;
};

}  // namespace velm
