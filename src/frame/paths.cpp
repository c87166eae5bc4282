// Directory helpers that work through DOS itself, so that DOS validates and
// normalises every path the user typed.
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "frame/paths.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "frame/utilities.hpp"
#include "kit/kit.hpp"
#include "platform/program_end.hpp"

namespace velm {

namespace {

bool has_drive(std::string_view path) { return path.size() >= 2 && path[1] == ':'; }

char drive_letter(int drive) { return static_cast<char>('A' + drive); }

// Puts back the current drive and the current directories of the drives a
// helper visits, whichever way it leaves.
class PlaceKeeper {
 public:
  // Only the current drive is remembered here; a helper must call remember() for any other drive
  // before it changes a directory there.
  explicit PlaceKeeper(platform::Dos& dos) : dos_(dos), drive_(dos.current_drive()) { remember(drive_); }
  ~PlaceKeeper() {
    // An empty entry marks a drive not visited. A saved directory is never empty, as even a root
    // is stored as "C:\".
    for (int d = 0; d < 26; ++d)
      if (!saved_[d].empty()) (void)dos_.change_directory(saved_[d]);  // best effort on the way out
    dos_.set_current_drive(drive_);
  }
  void remember(int drive) {
    // The first value stays. split_path may already have changed the directory when it calls this
    // for the same drive, and saving again would lose the user's place.
    if (drive >= 0 && drive < 26 && saved_[drive].empty()) saved_[drive] = current_directory(dos_, drive);
  }

 private:
  platform::Dos& dos_;
  int drive_;
  std::string saved_[26];
};

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Reads the DOS search record by byte offset, low byte first, so neither alignment nor the host's
// byte order matters. Size bytes 00 20 01 00 give 0x2000 and 1, together 0x12000. The name field
// holds 13 bytes, and strnlen keeps the read inside it.
void unpack_search_area(const uint8_t* area, FoundEntry& found) {
  found.attribute = area[21];
  found.ftime = le16(area + 22);
  found.fdate = le16(area + 24);
  found.fsize = le16(area + 26) | uint32_t(le16(area + 28)) << 16;
  found.name.assign(reinterpret_cast<const char*>(area + 30),
                    strnlen(reinterpret_cast<const char*>(area + 30), 13));
}

// Every search shares this one buffer, so a nested find_first overwrites the state that the outer
// find_next needs.
platform::SearchArea& search_area(Program& program) {
  return *reinterpret_cast<platform::SearchArea*>(program.utility.drbuffer);
}

bool has_wildcard(std::string_view part) { return part.find_first_of("*?") != std::string_view::npos; }

}  // namespace

// Only a root comes back with a final backslash; any other directory needs one added before a name
// is joined to it.
std::string current_directory(platform::Dos& dos, int drive) {
  std::string tail;
  (void)dos.get_current_directory(drive + 1, tail);  // an invalid drive gives its root
  return std::string{drive_letter(drive), ':', '\\'} + tail;
}

// The look-ups of host names only find names: a drive that fails them
// (not ready, say) is left to the caller's own call to report, once.
class QuietCriticalErrors {
 public:
  explicit QuietCriticalErrors(platform::Dos& dos) : dos_(dos), kept_(dos.set_critical_handler(nullptr)) {}
  ~QuietCriticalErrors() { dos_.set_critical_handler(std::move(kept_)); }
  // A copy would put the handler back a second time, from a value already moved away.
  QuietCriticalErrors(const QuietCriticalErrors&) = delete;
  QuietCriticalErrors& operator=(const QuietCriticalErrors&) = delete;

 private:
  platform::Dos& dos_;
  platform::CriticalHandler kept_;
};

// Works from left to right, so each component is looked up below the names already translated. A
// look-up that finds nothing leaves the component as typed.
std::string with_dos_names(Program& program, std::string_view path) {
  platform::Dos& dos = program.dos;
  const QuietCriticalErrors quiet(dos);
  const std::size_t start = has_drive(path) ? 2 : 0;
  std::string out(path.substr(0, start));
  std::size_t at = start;
  if (at < path.size() && path[at] == '\\') out += path[at++];
  // The test includes the end itself: after a final backslash one empty component follows, and the
  // backslash is kept.
  while (at <= path.size()) {
    const std::size_t end = std::min(path.find('\\', at), path.size());
    const std::string part(path.substr(at, end - at));
    const bool last = end == path.size();
    const std::string here = out;
    out += part;
    if (!part.empty() && part != "." && part != ".." && !has_wildcard(part)) {
      uint8_t attributes = 0;
      const uint16_t error = dos.get_attributes(out, attributes);
      // A drive that fails: the rest goes as typed.
      if (error != 0 && error != platform::kErrFileNotFound && error != platform::kErrPathNotFound)
        return here + std::string(path.substr(at));
      // Before the last component only a directory will do; a plain file of that name still sends
      // the component to the host-name look-up.
      const bool found = error == 0 && (last || (attributes & platform::kAttrDirectory));
      std::string dos_name;
      if (!found && dos.dos_name_of(here.empty() ? "." : here, part, dos_name) == 0) out = here + dos_name;
    }
    if (last) break;
    out += '\\';
    at = end + 1;
  }
  return out;
}

// Finds out what is a directory by changing to it, with the keeper undoing every change on return.
// On -1 `directory` may already have been written.
int split_path(Program& program, std::string_view spec, std::string& directory, std::string& pattern) {
  platform::Dos& dos = program.dos;
  PlaceKeeper keeper(dos);
  std::string p(spec);
  std::string pat = "*.*";

  if (p.empty())
    p = current_directory(dos, dos.current_drive());
  else if (p.back() == '\\')
    p += "*.*";

  // The root and the parent of the current directory always exist (a root
  // is its own parent), so these changes cannot fail.
  if (p == ".") {
    (void)dos.change_directory("\\");
    // The pattern can follow directly because the directory is a root here and ends in a
    // backslash.
    p = current_directory(dos, dos.current_drive()) + "*.*";
  } else if (p == "..") {
    (void)dos.change_directory("..");
    p = current_directory(dos, dos.current_drive());
  }

  if (has_drive(p)) {
    int drive = (p[0] & ~0x20) - 'A';
    dos.set_current_drive(drive);
    // DOS reports no failure for an unknown drive; it just stays where it was, so the drive is
    // read back.
    if (dos.current_drive() != drive) return -1;
    keeper.remember(drive);
    if (p.size() == 3 && p[2] == '\\') {
      p += "*.*";
    } else if (p.size() == 2) {
      // A bare "C:" means that drive's current directory, for example C:\DATA\*.*.
      p = current_directory(dos, drive);
      add_backslash(p);
      p += "*.*";
    }
  } else {
    // The path stays relative to the drive's current directory. The added colon also ensures that
    // the search for the last separator below finds one.
    p = std::string{drive_letter(dos.current_drive()), ':'} + p;
  }

  p = with_dos_names(program, p);
  // The whole path is tried as a directory first, with *.* as its pattern. If that fails, the last
  // component is the pattern: C:\DATA\*.TXT is cut at index 7 into C:\DATA and *.TXT.
  if (dos.change_directory(p) == 0) {
    directory = current_directory(dos, dos.current_drive());
  } else {
    auto cut = p.find_last_of("\\:");
    pat = p.substr(cut + 1);
    if (p[cut] == '\\') {
      // A root keeps its backslash: C:\*.TXT must become "C:\", since "C:" alone would mean the
      // drive's current directory.
      p.erase(cut > 0 && p[cut - 1] == ':' ? cut + 1 : cut);
      if (dos.change_directory(p) != 0) return -1;
    }
    directory = current_directory(dos, dos.current_drive());
  }
  // Twelve characters are a full DOS name: eight, the point and three.
  if (pat.size() > 12) return -1;
  pattern = pat;
  return 0;
}

namespace {

bool usable_component(std::string_view part, bool wildcards) {
  if (part.empty()) return false;
  // Taken as unsigned, so that bytes from 0x80 up are not mistaken for control characters.
  for (unsigned char c : part)
    if (c < 0x20 || c == 0x7F || c == '/' || (!wildcards && (c == '*' || c == '?'))) return false;
  return true;
}

// There is always at least one piece, so callers may use back(). A final backslash gives an empty
// last piece. The pieces point into `text`, which must outlive them.
std::vector<std::string_view> pieces_of(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0;;) {
    const std::size_t end = std::min(text.find('\\', at), text.size());
    pieces.push_back(text.substr(at, end - at));
    if (end == text.size()) return pieces;
    at = end + 1;
  }
}

// The directory and pattern of `spec` as written, nothing looked up but
// the drive and its current directory.
int split_as_written(Program& program, std::string_view spec, std::string& directory, std::string& pattern) {
  platform::Dos& dos = program.dos;
  int drive = dos.current_drive();
  if (has_drive(spec)) {
    drive = (spec[0] & ~0x20) - 'A';
    if (!drive_valid(dos, drive_letter(drive))) return -1;
    spec.remove_prefix(2);
  }
  // Holds the directory as a stack of components. With C:\DATA current, ..\OLD\*.TXT starts from
  // DATA, removes it, adds OLD and gives C:\OLD with *.TXT.
  std::vector<std::string> parts;
  if (spec.starts_with('\\')) {
    spec.remove_prefix(1);
  } else if (const std::string current = current_directory(dos, drive).substr(3); !current.empty()) {
    for (std::string_view part : pieces_of(current)) parts.emplace_back(part);
  }
  std::vector<std::string_view> pieces = pieces_of(spec);
  const std::string_view last = pieces.back();
  pieces.pop_back();
  for (std::string_view part : pieces) {
    if (part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();  // ".." at a root stays there
      continue;
    }
    if (!usable_component(part, false)) return -1;
    parts.emplace_back(part);
  }
  // The last piece is the pattern, so "." and ".." are refused there, while wildcards are allowed;
  // an empty one becomes *.*.
  if (last == "." || last == ".." || (!last.empty() && !usable_component(last, true))) return -1;
  directory = std::string{drive_letter(drive), ':', '\\'};
  for (std::size_t i = 0; i < parts.size(); ++i) directory += (i ? "\\" : "") + parts[i];
  pattern = last.empty() ? "*.*" : std::string(last);
  return 0;
}

}  // namespace

int split_archived_path(Program& program, std::string_view spec, std::string& directory,
                        std::string& pattern) {
  // An existing directory is taken in DOS's own spelling. The second way also accepts a pattern
  // longer than twelve characters, which split_path refuses.
  if (split_path(program, spec, directory, pattern) == 0) return 0;
  return split_as_written(program, spec, directory, pattern);
}

// Takes the path one prefix at a time, parents first: C:\A\B asks for C:\A, then C:\A\B. The root
// is skipped, and a doubled or final backslash adds no step.
uint16_t make_path(Program& program, std::string_view path, std::string& failed) {
  platform::Dos& dos = program.dos;
  std::size_t start = has_drive(path) ? 2 : 0;
  if (start < path.size() && path[start] == '\\') ++start;
  for (std::size_t end = start; end <= path.size(); ++end) {
    if (end < path.size() && path[end] != '\\') continue;
    if (end == start || path[end - 1] == '\\') continue;
    std::string prefix(path.substr(0, end));
    uint8_t attributes = 0;
    // Asking for "." inside the prefix looks for a directory, not just for an entry of that name.
    if (dos.get_attributes(prefix + "\\.", attributes) == 0) continue;
    const uint16_t error = dos.make_directory(prefix);
    // Because a refusal is passed over, a result of 0 does not prove that each directory exists.
    if (error == 0 || error == platform::kErrAccessDenied) continue;
    failed = prefix;
    return error;
  }
  return 0;
}

std::string path_failure_text(uint16_t error, std::string_view failed) {
  // The view need not end in a NUL, so its length is passed along with it.
  return kit::format_text("Error %d (%s) creating directory %.*s", error, platform::error_text(error),
                          int(failed.size()), failed.data());
}

void create_path(Program& program, std::string_view path) {
  std::string failed;
  const uint16_t error = make_path(program, path, failed);
  if (error == 0) return;
  const std::string line = path_failure_text(error, failed) + "\n";
  program.frame.console(line);
  if (program.frame.no_one_there) std::fputs(line.c_str(), stderr);  // where a script looks for why
  // Thrown, not returned: callers go on only when the path was dealt with, and objects on the way
  // out still restore their state.
  throw ProgramEnd{1};
}

int ensure_directory(Program& program, std::string_view path) {
  platform::Dos& dos = program.dos;
  // "C:\" and anything shorter has no directory to create.
  if (path.size() <= 3) return 0;
  std::string dir(path);
  if (dir.back() == '\\') dir.pop_back();
  // The directory of the previous call takes one look to confirm: it may
  // have been removed since, between two restores or during one.
  uint8_t attributes = 0;
  if (path == program.utility.last_ensured_directory && dos.get_attributes(dir + "\\.", attributes) == 0)
    return 0;

  int drive = has_drive(dir) ? (dir[0] & ~0x20) - 'A' : dos.current_drive();
  bool exists;
  {
    // The block ends before anything is created or shown, so the user's drive and directory are
    // back in place by then.
    PlaceKeeper keeper(dos);
    keeper.remember(drive);
    exists = dos.change_directory(dir) == 0;
  }
  if (!exists) {
    // drive_free_bytes counts from 1 = A and reads values up to 26 as numbers, hence the added
    // one.
    if (drive_free_bytes(dos, drive + 1) < 3000) {
      // A pop-up, not a console line: the console is hidden under the screen.
      error_box(program, "Insufficient space on disk to hold directory %s", dir.c_str());
      return -1;
    }
    create_path(program, dir);
  }
  // Only a directory that is there is remembered, so that a failed attempt
  // is tried again on the next call.
  program.utility.last_ensured_directory = std::string(path);
  return 0;
}

// Returns the DOS error, 0 for success; `found` is left untouched on failure.
int find_first(Program& program, std::string_view pattern, uint16_t attributes, FoundEntry& found) {
  auto& area = search_area(program);
  uint16_t error = program.dos.find_first(pattern, static_cast<uint8_t>(attributes & 0xFF), area);
  if (error == 0) unpack_search_area(area, found);
  return error;
}

// Continues the search whose state is in the shared buffer, so a caller that searched elsewhere in
// between must have put that state back first.
int find_next(Program& program, FoundEntry& found) {
  auto& area = search_area(program);
  uint16_t error = program.dos.find_next(area);
  if (error == 0) unpack_search_area(area, found);
  return error;
}

int set_attributes(Program& program, std::string_view path, uint16_t attributes) {
  return program.dos.set_attributes(path, static_cast<uint8_t>(attributes & 0xFF));
}

}  // namespace velm
