/*
 * Gives restored directories and files the host names decoded from an archive header's two extra
 * fields. None of these functions returns an error code: refused names and failed renames end as a
 * log line. A missing directory is made one component at a time from the root down, because each
 * later path is built on the one before it.
 */
#include "restore/host_restore.hpp"

#include "frame/log.hpp"
#include "frame/program.hpp"
#include "media/arc_records.hpp"
#include "store/index_strings.hpp"

namespace velm::restore {
namespace {

void keep_dos_name(Program& program, const std::string& dos_path, const char* why) {
  log_write(program, kLogEntry, "NAMES:%.80s restored under its DOS name, host name %s\n", dos_path.c_str(),
            why);
}

const char* why_not(uint16_t error) {
  switch (error) {
    case platform::kErrFileExists: return "is taken";
    case platform::kErrNotSameFile: return "does not give its DOS name back";
    default: return "could not be made";
  }
}

// Counts as existing on any error but the two not-found codes, so a path whose attributes cannot
// be read is never made again under a host name.
bool exists(Program& program, const std::string& dos_path) {
  uint8_t attributes = 0;
  const uint16_t error = program.dos.get_attributes(dos_path, attributes);
  return error != platform::kErrFileNotFound && error != platform::kErrPathNotFound;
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
  // Names pair with components by position, so unequal counts make nothing here.
  if (names.size() != components.size()) return;
  // For "C:\X\Y\" this starts as "C:\" and becomes "C:\X\" after the first turn.
  std::string parent = directory.substr(0, directory.find('\\') + 1);
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string dos_path = parent + components[i];
    if (!exists(program, dos_path)) {
      // An empty name is a component without a host name, made under its DOS name alone.
      if (names[i].empty()) {
        if (program.dos.make_directory(dos_path) != 0) return;
      } else if (const uint16_t error = program.dos.make_directory_named(dos_path, names[i])) {
        keep_dos_name(program, dos_path, why_not(error));
        return;
      }
    }
    parent = dos_path + '\\';
  }
}

void give_host_name(Program& program, const std::string& target, const std::string& host_name) {
  if (const uint16_t error = program.dos.give_host_name(target, host_name))
    keep_dos_name(program, target, why_not(error));
}

}  // namespace velm::restore
