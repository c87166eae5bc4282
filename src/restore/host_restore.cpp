#include "restore/host_restore.hpp"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "frame/log.hpp"
#include "frame/program.hpp"
#include "media/arc_records.hpp"
#include "store/index_strings.hpp"

namespace velm::restore {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> host_of(Program& program, const std::string& dos_path) {
  fs::path host;
  if (program.dos.host_path(dos_path, host) != 0) return std::nullopt;
  return host;
}

// The DOS path leads to what is at `host`.
bool reaches(Program& program, const std::string& dos_path, const fs::path& host) {
  const auto found = host_of(program, dos_path);
  std::error_code error;
  return found && fs::equivalent(*found, host, error);
}

bool exists(Program& program, const std::string& dos_path) {
  const auto host = host_of(program, dos_path);
  std::error_code error;
  return host && fs::exists(fs::symlink_status(*host, error));
}

void keep_dos_name(Program& program, const std::string& dos_path, const char* why) {
  log_write(program, kLogEntry, "NAMES:%.80s restored under its DOS name, host name %s\n", dos_path.c_str(),
            why);
}

// Makes one directory under its host name beside where its DOS form would
// go: false when that did not give the DOS path a directory to reach.
bool make_host_directory(Program& program, const std::string& parent, const std::string& dos_path,
                         const std::string& host_name) {
  const auto host_parent = host_of(program, parent);
  if (!host_parent) return false;
  const fs::path made = *host_parent / host_name;
  if (::mkdir(made.c_str(), 0777) != 0) {
    keep_dos_name(program, dos_path, "could not be made");
    return false;
  }
  if (reaches(program, dos_path, made)) return true;
  // Its alias is not the DOS name the record has: the DOS path would not
  // find it, so it is not kept.
  ::rmdir(made.c_str());
  keep_dos_name(program, dos_path, "does not give its DOS name back");
  return false;
}

}  // namespace

std::optional<media::HostNames> carried_host_names(Program& program, const media::ArcHeader& header) {
  const media::ReadHostNames read = media::decode_host_names(header.extra1, header.extra2, header.directory);
  if (read.refused)
    keep_dos_name(program, header.directory + store::fixed_text(header.filename), read.refused);
  return read.names;
}

void make_host_directories(Program& program, const std::vector<std::string>& names,
                           const std::string& directory) {
  const std::vector<std::string> components = media::dos_components(directory);
  if (names.size() != components.size()) return;
  std::string parent = directory.substr(0, directory.find('\\') + 1);
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string dos_path = parent + components[i];
    if (!exists(program, dos_path)) {
      const bool made = names[i].empty() ? program.dos.make_directory(dos_path) == 0
                                         : make_host_directory(program, parent, dos_path, names[i]);
      if (!made) return;
    }
    parent = dos_path + '\\';
  }
}

void give_host_name(Program& program, const std::string& target, const std::string& host_name) {
  const auto made = host_of(program, target);
  if (!made || made->filename() == host_name) return;
  const fs::path wanted = made->parent_path() / host_name;
  // Never over another file: the name may be taken by one whose alias is
  // not this DOS name.
  if (::renameat2(AT_FDCWD, made->c_str(), AT_FDCWD, wanted.c_str(), RENAME_NOREPLACE) != 0) {
    keep_dos_name(program, target, "is taken");
    return;
  }
  if (reaches(program, target, wanted)) return;
  (void)::renameat2(AT_FDCWD, wanted.c_str(), AT_FDCWD, made->c_str(), RENAME_NOREPLACE);
  keep_dos_name(program, target, "does not give its DOS name back");
}

}  // namespace velm::restore
