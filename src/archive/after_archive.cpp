#include "archive/after_archive.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "archive/confirm_quit.hpp"
#include "archive/descriptions.hpp"
#include "archive/selection.hpp"
#include "archive/state.hpp"
#include "frame/exit.hpp"
#include "frame/log.hpp"
#include "frame/paths.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "frame/temporaries.hpp"
#include "frame/unattended.hpp"
#include "frame/utilities.hpp"
#include "kit/kit.hpp"

namespace velm::archive {

namespace {

using platform::Handle;

constexpr int16_t kHelpDeleteAction = 12;

// Files no after-archive action may touch.
constexpr const char* kProtectedNames[] = {"DISK.FIL",   "COMMAND.COM", "VELM.EXE",  "MSDOS.SYS",
                                           "IO.SYS",     "IBMDOS.SYS",  "IBMBIO.COM"};

std::string delete_list_path(const Program& program) { return program.files.directory + "VELMORIX.DEL"; }

std::string upper(std::string text) {
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string directory_part(const std::string& path) {
  const auto cut = path.find_last_of('\\');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string name_part(const std::string& path) {
  const auto cut = path.find_last_of('\\');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool is_protected(const std::string& path) {
  const std::string name = name_part(path);
  return std::any_of(std::begin(kProtectedNames), std::end(kProtectedNames),
                     [&](const char* p) { return name == p; });
}

// The program's own files live in the data directory.
bool in_data_directory(const Program& program, const std::string& path) {
  return upper(directory_part(path) + "\\") == upper(program.files.directory);
}

char delete_switch(const Program& program) {
  return program.run.delete_override ? program.run.delete_override : program.options.delete_;
}

// /DEL settles the action without a question, whatever the options say.
bool delete_forced(const Program& program) { return program.run.delete_override == 'Y'; }

// A file whose directory went away is as gone as one whose name did.
bool missing(uint16_t error) {
  return error == platform::kErrFileNotFound || error == platform::kErrPathNotFound;
}

// --- the list file ----------------------------------------------------------

bool write_all(Program& program, Handle handle, const std::string& text) {
  uint32_t written = 0;
  return program.dos.write(handle, text.data(), uint32_t(text.size()), written) == 0 && written == text.size();
}

// The whole list, or the DOS error of opening or reading it.
std::optional<std::string> read_list(Program& program, uint16_t& error) {
  Handle handle = 0;
  if ((error = program.dos.open(delete_list_path(program), platform::Access::read, handle)) != 0) return std::nullopt;
  std::string text;
  char block[4096];
  uint32_t got = 0;
  while ((error = program.dos.read(handle, block, sizeof block, got)) == 0 && got > 0) text.append(block, got);
  (void)program.dos.close(handle);  // read only
  if (error != 0) return std::nullopt;
  return text;
}

void remove_list(Program& program) { (void)program.dos.remove(delete_list_path(program)); }  // may be gone

// --- one file -----------------------------------------------------------------

const PROCESS* candidate(const Program& program, const std::string& path) {
  for (const PROCESS& record : program.archive.delete_candidates)
    if (name_of(record) == path) return &record;
  return nullptr;
}

void report_skip(Program& program, const std::string& path, const char* reason) {
  log_write(program, kLogEntry, "DELETE:SKIPPED %s %s\n", path.c_str(), reason);
  program.kit.w_message(kit::kCentre, kit::kCentre, {path, reason});
}

platform::FileIdentity archived_identity(const Program& program, const std::string& path) {
  const auto found = program.archive.chosen.find(path);
  return found == program.archive.chosen.end() ? platform::FileIdentity{} : found->second;
}

// Where the medium keeps no identity, the DOS stamps are all there is.
bool stamps_unchanged(Program& program, const std::string& path, const PROCESS& record) {
  FoundEntry found;
  const uint16_t all = platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem;
  if (find_first(program, path, all, found) != 0) return true;  // gone: nothing to protect
  if (found.fsize != record.fsize) {
    report_skip(program, path, "File on disk is different size than when archived... Skipping");
    return false;
  }
  if (found.fdate != record.fdate || found.ftime != record.ftime) {
    report_skip(program, path, "File on disk has different date than when archived (modified).  Skipping");
    return false;
  }
  return true;
}

// The file must still be the one archived, as it was read; one that
// changed since, or that the path no longer leads to, is kept.
bool unchanged(Program& program, const std::string& path, const PROCESS& record,
               const platform::FileIdentity& archived) {
  if (!archived.known()) return stamps_unchanged(program, path, record);
  platform::FileIdentity now;
  const uint16_t error = program.dos.identify(path, now);
  if (error == platform::kErrFileNotFound) return true;  // gone: nothing to protect
  if (error != 0 || !now.same_file(archived) || now.links > 1) {
    report_skip(program, path, "File on disk is not the file archived... Skipping");
    return false;
  }
  if (now.size != archived.size) {
    report_skip(program, path, "File on disk is different size than when archived... Skipping");
    return false;
  }
  if (now.mtime_ns != archived.mtime_ns) {
    report_skip(program, path, "File on disk has different date than when archived (modified).  Skipping");
    return false;
  }
  return true;
}

// The file's line goes from its directory's description file once the file is gone.
void forget_description(Program& program, const std::string& path) {
  if (program.options.descript4 != 'Y') return;
  const std::size_t split = path.rfind('\\');
  (void)remove_description(program, path.substr(0, split + 1), path.substr(split + 1));  // no line: nothing to do
}

// A file that stopped being the one archived between the check and the
// action is kept, as it would have been by the check.
bool kept_as_changed(Program& program, const std::string& path) {
  if (program.dos.last_error() != platform::kErrNotSameFile) return false;
  report_skip(program, path, "File on disk is not the file archived... Skipping");
  return true;
}

void delete_file(Program& program, const std::string& path, const platform::FileIdentity& archived) {
  platform::Dos& dos = program.dos;
  if (dos.remove_chosen(path, archived) == 0) {
    forget_description(program, path);
    return;
  }
  if (kept_as_changed(program, path)) return;
  uint8_t attributes = 0;
  const uint16_t error = dos.get_attributes(path, attributes);
  const bool writable = error == 0 && !(attributes & platform::kAttrReadOnly);
  if (writable) {
    error_box(program, "#2  Error deleting %s  %d", path.c_str(), int(dos.last_error()));
    return;
  }
  if (missing(error)) {
    error_box(program, "%s not found", path.c_str());
    return;
  }
  if (dos.set_attributes_chosen(path, uint8_t(attributes & ~platform::kAttrReadOnly), archived) != 0 ||
      dos.remove_chosen(path, archived) != 0) {
    if (!kept_as_changed(program, path))
      error_box(program, "#1  Error deleting %s  (%d)", path.c_str(), int(dos.last_error()));
  } else {
    forget_description(program, path);
  }
}

// --- emptied directories --------------------------------------------------------

bool directory_empty(Program& program, const std::string& directory) {
  FoundEntry found;
  const uint16_t all = platform::kAttrHidden | platform::kAttrSystem | platform::kAttrDirectory |
                       platform::kAttrArchive;
  int error = find_first(program, directory + "\\*.*", all, found);
  if (error == platform::kErrPathNotFound) return false;  // gone already
  for (; error == 0; error = find_next(program, found))
    if (found.name != "." && found.name != "..") return false;
  return true;
}

// Deeper directories first, so that a parent is offered once its children
// are gone.
std::vector<std::string> emptied_directories(const std::vector<std::string>& lines) {
  std::vector<std::string> directories;
  for (const std::string& line : lines) {
    const std::string directory = directory_part(line);
    if (directories.empty() || directories.back() != directory) directories.push_back(directory);
  }
  std::stable_sort(directories.begin(), directories.end(),
                   [](const std::string& a, const std::string& b) { return upper(a) > upper(b); });
  return directories;
}

void remove_emptied_directories(Program& program, const std::vector<std::string>& lines) {
  platform::Dos& dos = program.dos;
  (void)dos.change_directory("\\");  // the root always exists
  for (const std::string& directory : emptied_directories(lines)) {
    // A drive's root ("C:") is never a directory to remove.
    if (directory.size() <= 2 || !directory_empty(program, directory)) continue;
    const int answer =
        ask_choice(program, 2, kit::kCentre, kit::kCentre, {directory, "Ok to remove empty directory?"}, {"Yes", "No"}, 1);
    if (answer == 1 && dos.remove_directory(directory) != 0)
      error_box(program, "Error %d removing %s", int(dos.last_error()), directory.c_str());
  }
}

int choose_action(Program& program) {
  const char action = program.options.delete_;
  if (delete_forced(program)) return action == '2' ? '2' : '1';
  if (action != '3') return action;
  // Set before asking, so that F1 at the question tells of its answers.
  program.frame.help_context = kHelpDeleteAction;
  const int answer = ask_choice(program, 3, kit::kCentre, kit::kCentre, {"Action to perfrom on archived files:"},
                                {"Delete", "Auto-Restore", "None"}, 1);
  return answer == 1 ? '1' : answer == 2 ? '2' : 0;
}

}  // namespace

std::vector<std::string> delete_list_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1) {
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

int WRITE_PR(Program& program) {
  ArchiveRunState& run = program.archive;
  run.delete_candidates.clear();
  if (delete_switch(program) == 'N' && program.options.auto_rest == 'N') return 0;
  const std::string path = delete_list_path(program);
  Handle handle = 0;
  if (program.dos.create(path, 0, handle) != 0) {
    error_box(program, "WRITE_PR:  File open error on %s", path.c_str());
    return -1;
  }
  // Only what this run archived, and was not sent round again since, is
  // listed. The list goes out in one write.
  std::string list;
  for (int i = 0; i < run.count; ++i) {
    if (i >= int(run.archived.size()) || !run.archived[std::size_t(i)]) continue;
    PROCESS record;
    GETARCREC(program, i, record);
    list += name_of(record) + "\n";
    run.delete_candidates.push_back(record);
  }
  bool written = write_all(program, handle, list);
  if (program.dos.close(handle) != 0) written = false;
  if (!written) {
    // Half a list would act on a guess: no list at all.
    error_box(program, "WRITE_PR:  File open error on %s", path.c_str());
    run.delete_candidates.clear();
    remove_list(program);
    return -1;
  }
  return 0;
}

int DELETE_PR(Program& program) {
  kit::Kit& kit = program.kit;
  kit.w_flush_keys();
  if (delete_switch(program) == 'N' || (program.options.delete_ == '4' && !delete_forced(program))) return 0;
  const int action = choose_action(program);
  if (action != '1' && action != '2') {
    remove_list(program);
    return 0;
  }
  const bool placeholders = action == '2';
  // A link swapped in for a directory or a file since the run read them
  // would lead the actions to files nobody chose.
  const platform::LinksNotFollowed no_links(program.dos);
  kit.w_open_box(8, 15, 13, 65, {}, kit::kStylePopup);
  kit.w_print_center(1, kit.colours().highlight,
                     placeholders ? "Please wait, now processing archived files..." : "Now deleting files... Please wait.");

  uint16_t error = 0;
  const auto text = read_list(program, error);
  if (!text) {
    error_box(program, "DELETE_PR 2:  File open error %d on %s", int(error), delete_list_path(program).c_str());
    kit.w_close_box();
    return -1;
  }
  const std::vector<std::string> lines = delete_list_lines(*text);
  for (const std::string& path : lines) {
    if (confirm_quit(program) == kQuitConfirmed) {
      remove_list(program);
      kit.w_close_box();
      return 0;
    }
    kit.w_print_at(3, 3, kit.colours().normal, "%-49s", path.c_str());
    const PROCESS* record = candidate(program, path);
    if (!record || is_protected(path) || in_data_directory(program, path)) continue;
    const platform::FileIdentity archived = archived_identity(program, path);
    if (!unchanged(program, path, *record, archived)) continue;
    if (placeholders)
      make_placeholder(program, path, archived);
    else
      delete_file(program, path, archived);
  }
  remove_emptied_directories(program, lines);
  remove_list(program);
  kit.w_close_box();
  return 0;
}

int make_placeholder(Program& program, const std::string& path, const platform::FileIdentity& archived) {
  platform::Dos& dos = program.dos;
  Handle handle = 0;
  if (const uint16_t error = dos.open(path, platform::Access::read, handle); error != 0) {
    uint8_t ignored = 0;
    if (missing(error) || missing(dos.get_attributes(path, ignored))) return 0;
    error_box(program, "DELETE_PR 1: File open error %d on %s", int(error), path.c_str());
    exit_program(program);
  }
  // A placeholder keeps the file's date and attributes: without them it
  // would pass for another file, so a failure to read them stops here.
  uint16_t date = 0, time = 0;
  const uint16_t stamp_error = dos.get_file_time(handle, date, time);
  (void)dos.close(handle);  // read only
  if (stamp_error != 0) {
    error_box(program, "DELETE_PR 1: File open error %d on %s", int(stamp_error), path.c_str());
    exit_program(program);
  }
  uint8_t attributes = 0;
  if (const uint16_t error = dos.get_attributes(path, attributes); error != 0) {
    if (missing(error)) return 0;
    error_box_dos(program, "Error %d changing attribute on %s", int(error), path.c_str());
    exit_program(program);
  }
  // The placeholder is made whole beside the file and takes its place in
  // one step: whenever the run stops, the name holds the file or a
  // placeholder, never an emptied file that passes for a real one.
  const std::string directory = directory_part(path) + "\\";
  remove_left_temporaries(program, directory);
  std::string temporary;
  if (create_temporary(program, directory, temporary, handle) != 0) {
    if (missing(dos.last_error())) return 0;  // its directory went away since
    error_box(program, "Error %d opening %s", int(dos.last_error()), path.c_str());
    exit_program(program);
  }
  const auto give_up = [&](const char* message) {
    (void)dos.close(handle);
    (void)remove_temporary(program, temporary);
    error_box(program, message, int(dos.last_error()), path.c_str());
    exit_program(program);
  };
  if (dos.set_file_time(handle, date, 0) != 0) give_up("Error %d setting time in delete_pr (%s)");
  if (attributes != 0 && dos.set_attributes(handle, attributes) != 0) give_up("Error %d setting attributes on %s");
  if (dos.commit(handle) != 0) give_up("Error %d opening %s");
  if (dos.close(handle) != 0) {
    (void)remove_temporary(program, temporary);
    error_box(program, "Error %d opening %s", int(dos.last_error()), path.c_str());
    exit_program(program);
  }
  if (dos.replace_chosen(temporary, path, archived) != 0) {
    const uint16_t error = dos.last_error();
    (void)remove_temporary(program, temporary);
    if (missing(error)) return 0;
    if (error == platform::kErrNotSameFile) {
      report_skip(program, path, "File on disk is not the file archived... Skipping");
      return 0;
    }
    error_box(program, "Error %d opening %s", int(error), path.c_str());
    exit_program(program);
  }
  return 0;
}

bool untouchable(const Program& program, const std::string& path) {
  return is_protected(path) || in_data_directory(program, path);
}

}  // namespace velm::archive
