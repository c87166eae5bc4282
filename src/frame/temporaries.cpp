/*
 * Creates numbered temporary files, recognises their names and removes them. The sweep of a
 * directory runs a search, filters its results by name and deletes only once the search is over.
 * It borrows the program-wide search buffer and restores it, and a set in the frame state keeps a
 * directory from being swept twice.
 */
#include "frame/temporaries.hpp"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "frame/log.hpp"
#include "frame/paths.hpp"
#include "frame/program.hpp"

namespace velm {
namespace {

// Matches the four digits of the name, 0000 to 9999; a higher count would make names that
// is_temporary_name refuses.
constexpr int kTemporaryNames = 10000;

}  // namespace

uint16_t create_temporary(Program& program, const std::string& directory, std::string& path,
                          platform::Handle& handle) {
  for (int n = 0; n < kTemporaryNames; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "VELM%04d.$$$", n);
    path = directory + name;
    const uint16_t error = program.dos.create_new(path, 0, handle);
    // Only a name already taken moves on to the next number; success (0) and other errors return
    // at once.
    if (error != platform::kErrFileExists) return error;
  }
  return platform::kErrCannotMake;
}

bool remove_temporary(Program& program, const std::string& path) {
  platform::Dos& dos = program.dos;
  platform::FileIdentity found;
  // The identity taken here goes with each later call, tying them to this one file.
  if (dos.identify(path, found) != 0) return false;
  if (dos.remove_chosen(path, found) == 0) return true;
  // Read-only once it was given the attributes of the file it stands for.
  return dos.last_error() == platform::kErrAccessDenied && dos.set_attributes_chosen(path, 0, found) == 0 &&
         dos.remove_chosen(path, found) == 0;
}

bool is_temporary_name(std::string_view name) {
  if (name.size() != 12 || !name.starts_with("VELM") || !name.ends_with(".$$$")) return false;
  // The search pattern's '?' also lets through a name such as VELMDATA.$$$, which is turned down
  // here.
  for (std::size_t i = 4; i < 8; ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

void remove_left_temporaries(Program& program, const std::string& directory) {
  std::string key = directory;
  for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
  // Upper case makes C:\Data and C:\DATA one entry. It is recorded before the search, so a failed
  // removal is not tried again in this run.
  if (!program.frame.swept_directories.insert(key).second) return;
  // The search in drbuffer may be the caller's: it is put back afterwards.
  uint8_t saved[platform::kSearchAreaSize];
  std::memcpy(saved, program.utility.drbuffer, sizeof saved);
  // Names are collected first so that no file is deleted while the search is still running.
  std::vector<std::string> left;
  FoundEntry found;
  const uint16_t files = platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem;
  for (int error = find_first(program, directory + "VELM????.$$$", files, found); error == 0;
       error = find_next(program, found))
    if (is_temporary_name(found.name)) left.push_back(found.name);
  std::memcpy(program.utility.drbuffer, saved, sizeof saved);
  for (const std::string& name : left)
    if (remove_temporary(program, directory + name))
      log_write(program, kLogEntry, "TEMPORARY:REMOVED %s%s\n", directory.c_str(), name.c_str());
}

}  // namespace velm
