// The Linux entry: host options, the drive table, the terminal, the run and
// its exit code.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "app/startup.hpp"
#include "frame/program.hpp"
#include "frame/unattended.hpp"
#include "frame/version.hpp"
#include "help/help.hpp"
#include "kit/detached.hpp"
#include "kit/kit.hpp"
#include "kit/terminal.hpp"
#include "platform/dos.hpp"
#include "platform/program_end.hpp"
#include "platform/working_directory.hpp"

namespace {

// Printed by --help on standard output. The host options named here are matched by hand in
// parse_host_options, so a change to either must be made in both; the program switches begin with
// a slash and pass through that function untouched.
constexpr const char* kUsage =
    "usage: velm [host options] [filespec] [/switches]\n"
    "\n"
    "Host options (taken off before the DOS command line is built):\n"
    "  --home DIR        the data directory (default $VELMORIX_HOME, else\n"
    "                    $XDG_DATA_HOME/velmorix, else ~/.local/share/velmorix)\n"
    "  --drive X=SPEC    a drive; SPEC is one of\n"
    "                      /host/dir               a fixed drive\n"
    "                      removable:/host/dir     a removable drive fed by hand\n"
    "                      shelf:/host/dir         a removable drive fed by a shelf\n"
    "                    followed by ,size=N[K|M|G] ,cluster=N ,ro as wanted;\n"
    "                    removable: and shelf: take ,diskette=360K|1.2M|720K|\n"
    "                    1.44M|2.88M instead of size=: a diskette drive whose\n"
    "                    media are image files (shelf: 0001.img ...)\n"
    "                    (VELMORIX_DRIVES may hold the same, separated by ';')\n"
    "  --printer SPEC    where LPT1, LPT2 and PRN print; SPEC is one of\n"
    "                      file:/host/file         appended to (a bare path too)\n"
    "                      command:CMDLINE         each job on the standard input\n"
    "                                              of /bin/sh -c CMDLINE (command:lp)\n"
    "                    (or VELMORIX_PRINTER; unset, the printers are not ready)\n"
    "  --mono            a monochrome display\n"
    "  --rebuild-index X:\n"
    "                    rebuild the file, volume and group indexes by reading\n"
    "                    every archive volume in drive X: (a shelf, a directory\n"
    "                    drive or a drive of diskette images), without the menu;\n"
    "                    progress on standard error; exit code 0, or 8 when\n"
    "                    nothing usable was found\n"
    "  --help, --version\n"
    "\n"
    "Program switches (after a file specification they run a job, no menu):\n"
    "  /R          restore the newest archived copies instead of archiving,\n"
    "              making the directories the archive run removed; with /P\n"
    "              all that was archived from the tree below the path\n"
    "  /F:n[K|M]   archive until n bytes are free  /D:date   only files older\n"
    "  /DEL, /ND   delete, or keep, the originals  /EX:date  expiration date\n"
    "  /BA         unattended                      /B        only files to back up\n"
    "  /P          the whole tree                  /RA       reset the archive bit\n"
    "  /SV:n /EV:n first and last volume to read   /S        no volume prompt\n"
    "  /ID:xxx     the archive set                 /C        system defaults only\n"
    "  /B1 /B2 /B3 output buffer size              /NC       no FILES test\n"
    "  /NL         no activity log                 /V        verbose log\n"
    "The VELM variable may hold switches too. See man velm for the details.\n";

// The bare release number ("1.91"): what a script comparing versions wants.
std::string release_number() {
  std::string_view version = velm::kVersion;
  // Takes what follows the last blank, so "VELM 1.91" would give "1.91". With no blank, npos + 1
  // wraps to 0 and the whole text is returned.
  return std::string(version.substr(version.find_last_of(' ') + 1));
}

// "A:" or "a" as a drive letter, upper case.
bool drive_argument(std::string_view text, char& drive) {
  if (text.empty() || text.size() > 2 || (text.size() == 2 && text[1] != ':')) return false;
  // Clearing bit 0x20 turns 'a' (0x61) into 'A' (0x41) and leaves capitals alone. Only letters can
  // land between 'A' and 'Z' this way, so the range test below also refuses digits and signs. The
  // caller's drive is written only on success.
  const char letter = char(text[0] & ~0x20);
  if (letter < 'A' || letter > 'Z') return false;
  drive = letter;
  return true;
}

// Filled by parse_host_options, then read by build_drive_table and main. The defaults stand for
// "not given": an empty home, no printer and a zero rebuild_drive.
struct HostOptions {
  std::filesystem::path home;
  std::vector<std::string> drives;
  std::optional<std::string> printer;
  bool mono = false;
  char rebuild_drive = 0;  // --rebuild-index: the drive whose volumes are read
  std::vector<std::string> dos_args;
};

// Answers an exit code when the options ask to stop before the run.
std::optional<int> parse_host_options(int argc, char** argv, HostOptions& options) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Reads an option's value in either form: "--home=/x" gives "/x", and "--home /x" takes the
    // next argument, whatever it looks like, and moves i past it. Because of that step it may be
    // called only once for an option. "--home=" gives an empty text, not nullopt; nullopt means no
    // argument followed, or that the option merely begins with the name.
    auto value = [&](std::string_view name) -> std::optional<std::string> {
      if (arg.starts_with(std::string(name) + "=")) return std::string(arg.substr(name.size() + 1));
      if (arg == name && i + 1 < argc) return std::string(argv[++i]);
      return std::nullopt;
    };
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("velm %s\n", release_number().c_str());
      return 0;
    }
    if (arg == "--mono") {
      options.mono = true;
    } else if (arg.starts_with("--home")) {
      auto dir = value("--home");
      // The comma expression prints the message and then yields 2, the exit code main returns.
      if (!dir) return (std::fputs("velm: --home needs a directory\n", stderr), 2);
      options.home = *dir;
    } else if (arg.starts_with("--printer")) {
      auto setting = value("--printer");
      if (!setting) return (std::fputs("velm: --printer needs SPEC\n", stderr), 2);
      options.printer = *setting;
    } else if (arg.starts_with("--rebuild-index")) {
      auto drive = value("--rebuild-index");
      if (!drive || !drive_argument(*drive, options.rebuild_drive))
        return (std::fputs("velm: --rebuild-index needs a drive letter (A:)\n", stderr), 2);
    } else if (arg.starts_with("--drive")) {
      auto setting = value("--drive");
      if (!setting) return (std::fputs("velm: --drive needs X=SPEC\n", stderr), 2);
      // Only collected here, in the order given; the table they apply to does not exist until
      // build_drive_table.
      options.drives.push_back(*setting);
    } else if (arg.starts_with("--")) {
      std::fprintf(stderr, "velm: unknown option %s (see velm --help)\n", argv[i]);
      return 2;
    } else {
      // Whatever lacks the leading "--" belongs to the DOS command line, and its order is kept.
      options.dos_args.emplace_back(arg);
    }
  }
  return std::nullopt;
}

// Where a shipped help file may lie: beside the program (a build tree), then
// in the data folder of the prefix the program sits in (an installed or
// unpacked tree, wherever it was put), then in that of the prefix it was
// built for.
std::vector<std::filesystem::path> shipped_help_places() {
  namespace fs = std::filesystem;
  std::vector<fs::path> places;
  std::error_code error;
  // The link names the running executable itself, so the search does not depend on the current
  // directory or PATH. If it cannot be read, both places derived from it are left out.
  const fs::path program_dir = fs::read_symlink("/proc/self/exe", error).parent_path();
  if (!error) {
    places.push_back(program_dir / velm::help::kHelpFileName);
    // For a program at /opt/velm/bin/velm the prefix is /opt/velm, one level above the program's
    // directory.
    places.push_back(program_dir.parent_path() / VELM_DATA_SUBDIR / velm::help::kHelpFileName);
  }
  places.push_back(fs::path(VELM_INSTALL_PREFIX) / VELM_DATA_SUBDIR / velm::help::kHelpFileName);
  return places;
}

// The data directory gets a copy of the shipped help file when it has none
// or an older one. Failing that, help says it has no file.
void install_help_file(const std::filesystem::path& home) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (const fs::path& shipped : shipped_help_places()) {
    if (!fs::is_regular_file(shipped, error)) continue;
    const fs::path installed = home / velm::help::kHelpFileName;
    // Equal times count as current, so the file is copied only when it is missing or strictly
    // older than the shipped one.
    const bool current = fs::exists(installed, error) &&
                         fs::last_write_time(installed, error) >= fs::last_write_time(shipped, error);
    if (!current) fs::copy_file(shipped, installed, fs::copy_options::overwrite_existing, error);
    // The first shipped file found settles the matter, even when its copy failed; later places are
    // not tried. The error is dropped, so a missing help file does not stop the start.
    return;
  }
}

// Answers nullopt once the reason is on standard error, and main then exits with 2.
std::optional<velm::platform::DriveTable> build_drive_table(const HostOptions& options) {
  auto home = options.home.empty() ? velm::platform::default_data_directory() : options.home;
  std::error_code error;
  // A directory that already exists is no error. This must come before install_help_file, since
  // copying a file does not create its directory.
  std::filesystem::create_directories(home, error);
  if (error) {
    std::fprintf(stderr, "velm: cannot create the data directory %s: %s\n", home.c_str(),
                 error.message().c_str());
    return std::nullopt;
  }
  install_help_file(home);
  auto table = velm::platform::default_drive_table(home);
  // Stays empty while settings are accepted. The first complaint keeps the later settings from
  // being applied and is the one printed. VELMORIX_DRIVES goes first and the --drive options after
  // it.
  std::string message;
  if (const char* settings = std::getenv("VELMORIX_DRIVES"))
    message = velm::platform::apply_drive_settings(table, settings);
  for (const auto& setting : options.drives)
    if (message.empty()) message = velm::platform::apply_drive_setting(table, setting);
  const char* printer = std::getenv("VELMORIX_PRINTER");
  // The command line replaces the environment's printer altogether. The pointer borrows from
  // options, which outlives its use here.
  if (options.printer) printer = options.printer->c_str();
  if (printer && message.empty()) message = velm::platform::apply_printer_setting(table.printer, printer);
  if (!message.empty()) {
    std::fprintf(stderr, "velm: %s\n", message.c_str());
    return std::nullopt;
  }
  velm::platform::place_working_directory(table, std::filesystem::current_path(error));
  return table;
}

// Someone is there when both standard input and output are a terminal
// that curses can take over.
bool terminal_can_start(velm::kit::TerminalBackend& terminal) {
  // Tested before start, so a run with redirected input or output never has curses take the
  // terminal.
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  try {
    // Throws when curses cannot open the terminal. The backend then still counts as not started,
    // so a later stop does nothing.
    terminal.start();
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace

// Options and drive table come first, while errors can still go plainly to standard error. Only
// then is a backend chosen, the terminal or the detached one, and the program run on it. The run's
// exit code arrives as a thrown ProgramEnd.
int main(int argc, char** argv) {
  HostOptions options;
  if (auto code = parse_host_options(argc, argv, options)) return *code;
  auto table = build_drive_table(options);
  if (!table) return 2;

  // Locals are destroyed in reverse order, so dos and both backends outlive the kit and the
  // program built on them.
  velm::platform::Dos dos(std::move(*table));
  velm::kit::TerminalBackend terminal;
  velm::kit::DetachedBackend detached;
  // The rebuild runs without the menu: nobody answers its questions.
  const bool attended = !options.rebuild_drive && terminal_can_start(terminal);
  // The cast gives both arms of the conditional the common type Backend; the two backend classes
  // alone would not convert to each other.
  velm::kit::Kit kit(attended ? static_cast<velm::kit::Backend&>(terminal) : detached);
  if (options.mono) kit.set_colour_display(false);
  velm::Program program(dos, kit);
  if (!attended) velm::attend_to_no_one(program);

  // The first element stands where argv[0] would, as a DOS path on the data drive; the user's
  // arguments follow it.
  std::vector<std::string> args{std::string(1, velm::platform::kDataDrive) + ":\\VELM.EXE"};
  args.insert(args.end(), options.dos_args.begin(), options.dos_args.end());
  try {
    if (options.rebuild_drive) velm::run_index_rebuild(program, args, options.rebuild_drive);
    velm::run_program(program, args);
  } catch (const velm::ProgramEnd& end) {
    // Gives the terminal back before the process exits; it does nothing when the terminal was
    // never started.
    terminal.stop();
    return end.exit_code;
  }
}
