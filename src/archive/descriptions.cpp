#include "archive/descriptions.hpp"

#include <algorithm>

#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "frame/utilities.hpp"
#include "kit/kit.hpp"

namespace velm::archive {

namespace {

constexpr int kHelpInvalidDate = 4;
constexpr int kHelpDescriptionsQuestion = 36;
constexpr int kHelpDescription = 37;
constexpr int kExpirationInputLength = 8;
constexpr const char* kFileName = "DESCRIPT.ION";
constexpr const char* kWorkName = "DESCRIPT.A$A";

std::string in_directory(std::string directory, const char* name) {
  add_backslash(directory);
  return directory + name;
}

char folded(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return folded(x) == folded(y); });
}

// One line of a description file, read whole however long: `text` without
// its line end (a CR before the LF is part of the end), `whole` with it.
struct Line {
  std::string_view text;
  std::string_view whole;
};

template <class Each>
void for_each_line(std::string_view file, Each each) {
  while (!file.empty()) {
    const std::size_t lf = file.find('\n');
    const std::size_t end = lf == std::string_view::npos ? file.size() : lf + 1;
    std::string_view text = file.substr(0, lf == std::string_view::npos ? file.size() : lf);
    if (lf != std::string_view::npos && !text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (!each(Line{text, file.substr(0, end)})) return;
    file.remove_prefix(end);
  }
}

// A line without a space describes no file.
bool names(const Line& line, std::string_view name) {
  const std::size_t space = line.text.find(' ');
  return space != std::string_view::npos && same_name(line.text.substr(0, space), name);
}

// 0 with the file's bytes, or the DOS error: only kErrFileNotFound says
// there is no file.
uint16_t read_whole(Program& program, const std::string& path, std::string& bytes) {
  platform::Dos& dos = program.dos;
  platform::Handle handle = 0;
  if (uint16_t error = dos.open(path, platform::Access::read, handle)) return error;
  bytes.clear();
  char chunk[4096];
  uint32_t done = 0;
  uint16_t error = 0;
  while ((error = dos.read(handle, chunk, sizeof chunk, done)) == 0 && done > 0) bytes.append(chunk, done);
  (void)dos.close(handle);  // read only: nothing to lose
  return error;
}

bool write_all(platform::Dos& dos, platform::Handle handle, std::string_view bytes) {
  uint32_t done = 0;
  return dos.write(handle, bytes.data(), uint32_t(bytes.size()), done) == 0 && done == bytes.size();
}

// The line end new lines get: the file's own, CR LF in a new file.
std::string_view line_end_of(std::string_view file) {
  const std::size_t lf = file.find('\n');
  if (lf == std::string_view::npos) return "\r\n";
  return lf > 0 && file[lf - 1] == '\r' ? "\r\n" : "\n";
}

void forget_work_file(platform::Dos& dos, const std::string& path) {
  (void)dos.set_attributes(path, 0);  // a read-only leftover would refuse the removal
  (void)dos.remove(path);             // a leftover does no harm beyond its room
}

// The same as the /D: switch: a date, or a number of days back.
bool read_date(Program& program, const std::string& text, uint16_t& date) {
  int relation = 0;
  return parse_date_spec(program, "D:(" + text, date, relation) == 0;
}

// The new bytes are whole on the disk under the work name before they take
// the description file's place in one step: a process stopped on the way
// leaves the old file as it was, never a part of the new one.
bool replace_whole(Program& program, const std::string& directory, std::string_view bytes,
                   uint8_t attributes) {
  platform::Dos& dos = program.dos;
  const std::string path = in_directory(directory, kFileName);
  const std::string work = in_directory(directory, kWorkName);
  (void)dos.set_attributes(work, 0);  // a stale read-only copy would refuse the create
  platform::Handle handle = 0;
  if (dos.create(work, 0, handle) != 0) return false;
  const bool written = write_all(dos, handle, bytes);
  const bool closed = dos.close(handle) == 0;
  if (!written || !closed || dos.set_attributes(work, attributes) != 0 || dos.replace(work, path) != 0) {
    forget_work_file(dos, work);
    return false;
  }
  return true;
}

}  // namespace

bool description_in(std::string_view file, std::string_view name, std::string& description) {
  bool found = false;
  for_each_line(file, [&](const Line& line) {
    if (!names(line, name)) return true;
    description = std::string(line.text.substr(line.text.find(' ') + 1).substr(0, kDescriptionLength));
    found = true;
    return false;
  });
  return found;
}

bool without_lines_of(std::string_view file, std::string_view name, std::string& rest) {
  rest.clear();
  bool dropped = false;
  for_each_line(file, [&](const Line& line) {
    if (names(line, name))
      dropped = true;
    else
      rest += line.whole;
    return true;
  });
  return dropped;
}

bool description_file_exists(Program& program, const std::string& directory) {
  uint8_t attributes = 0;
  return program.dos.get_attributes(in_directory(directory, kFileName), attributes) == 0;
}

int get_description(Program& program, const std::string& directory, const std::string& name,
                    std::string& description) {
  std::string file;
  if (read_whole(program, in_directory(directory, kFileName), file) != 0) return -1;
  return description_in(file, name, description) ? 0 : -1;
}

int add_description(Program& program, const std::string& directory, const std::string& name,
                    const std::string& description) {
  const std::string path = in_directory(directory, kFileName);
  std::string file;
  uint8_t attributes = 0;
  // A file that is there but cannot be read is never replaced by one line.
  const uint16_t read = read_whole(program, path, file);
  if (read != 0 && read != platform::kErrFileNotFound) return -1;
  if (read == 0 && program.dos.get_attributes(path, attributes) != 0) return -1;
  std::string ignored;
  if (read == 0 && description_in(file, name, ignored)) return -1;
  const std::string_view line_end = line_end_of(file);
  if (!file.empty() && file.back() != '\n') file += line_end;  // never join two lines
  file += name + ' ' + description.substr(0, kDescriptionLength);
  file += line_end;
  return replace_whole(program, directory, file, attributes) ? 0 : -1;
}

int remove_description(Program& program, const std::string& directory, const std::string& name) {
  const std::string path = in_directory(directory, kFileName);
  std::string file, rest;
  uint8_t attributes = 0;
  if (read_whole(program, path, file) != 0 || program.dos.get_attributes(path, attributes) != 0) return -1;
  if (!without_lines_of(file, name, rest)) return -1;
  return replace_whole(program, directory, rest, attributes) ? 0 : -1;
}

int ask_expiration_date(Program& program) {
  for (;;) {
    std::string text;
    const int key = program.kit.w_input_line(kit::kCentre, kit::kCentre,
                                             "Enter archive expiration date:", text, kExpirationInputLength);
    if (text.empty() || key == kit::kKeyEsc) return key;
    uint16_t date = 0;
    if (read_date(program, text, date)) {
      program.run.expiration_date = date;
      return 0;
    }
    program.frame.help_context = kHelpInvalidDate;
    program.run.expiration_date = 0;
    error_box(program, "Date %s invalid", text.c_str());
  }
}

int ask_run_details(Program& program) {
  kit::Kit& kit = program.kit;
  const char askexpire = program.options.askexpire;
  if (askexpire == 'Y' || askexpire == 'A') set_screen_title(program, "Expiration date");
  if (askexpire == 'Y') ask_expiration_date(program);
  if (askexpire == 'A' && kit.w_choice(kit::kCentre, kit::kCentre,
                                       {"Do you want to enter an expiration date?"}, {"Yes", "No"}, 1) == 1)
    ask_expiration_date(program);

  bool& wanted = program.archive.descriptions_wanted;
  if (program.options.descript == 'N' || program.options.descript == 'Y') {
    wanted = program.options.descript == 'Y';
    return 0;
  }
  set_screen_title(program, "Archive Processing");
  program.frame.help_context = kHelpDescriptionsQuestion;
  const int answer =
      kit.w_choice(kit::kCentre, kit::kCentre,
                   {"Do you want to enter descriptions for the files to be archived? (Y/N)", " ",
                    "If Yes, VELMORIX will prompt to enter a description each time a file is",
                    "selected for processing.  Pressing ESC at the description prompt will",
                    "eliminate any further prompting.  ENTER alone leaves the description", "blank."},
                   {"Yes", "No"}, 1);
  wanted = answer == 1;
  return answer == 0 ? -1 : 0;
}

int ask_description(Program& program, const std::string& full_name, std::string& description) {
  program.frame.help_context = kHelpDescription;
  std::string text;
  const std::size_t split = full_name.rfind('\\');
  if (program.archive.descriptions_file && program.options.descript4 == 'Y' && split != std::string::npos)
    (void)get_description(program, full_name.substr(0, split + 1), full_name.substr(split + 1),
                          text);  // none: empty
  const int key = program.kit.w_input_line(kit::kCentre, kit::kCentre, "Enter a description for " + full_name,
                                           text, int(kDescriptionLength));
  if (key == kit::kKeyEsc) {
    program.archive.descriptions_wanted = false;
    return 0;
  }
  description = text;
  return 1;
}

}  // namespace velm::archive
