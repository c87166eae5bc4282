#include "archive/host_extras.hpp"

#include <filesystem>
#include <optional>

#include "frame/log.hpp"
#include "frame/program.hpp"

namespace velm::archive {
namespace {

// The host name behind a DOS path, none when the path leads nowhere.
std::optional<std::string> host_name_of(Program& program, const std::string& dos_path) {
  std::filesystem::path host;
  if (program.dos.host_path(dos_path, host) != 0) return std::nullopt;
  return host.filename().string();
}

// The file's host names; none when one of them cannot be learnt.
std::optional<media::HostNames> learn_host_names(Program& program, const std::string& directory,
                                                 const std::string& name) {
  media::HostNames names;
  const auto file = host_name_of(program, directory + name);
  if (!file) return std::nullopt;
  names.file = *file;
  std::string prefix = directory.substr(0, directory.find('\\') + 1);
  for (const std::string& component : media::dos_components(directory)) {
    prefix += component;
    const auto host = host_name_of(program, prefix);
    if (!host) return std::nullopt;
    names.directories.push_back(*host == component ? std::string() : *host);
    prefix += '\\';
  }
  return names;
}

bool all_dos_forms(const media::HostNames& names, const std::string& name) {
  if (names.file != name) return false;
  for (const std::string& directory : names.directories)
    if (!directory.empty()) return false;
  return true;
}

// A name the restore would refuse is not written in the first place.
const char* names_fault(const media::HostNames& names) {
  if (const char* fault = media::host_name_fault(names.file)) return fault;
  for (const std::string& directory : names.directories)
    if (const char* fault = directory.empty() ? nullptr : media::host_name_fault(directory)) return fault;
  return nullptr;
}

media::Extras kept_as_alias(Program& program, const std::string& path, const char* why) {
  log_write(program, kLogEntry, "NAMES:%s keeps its DOS name, host name %s\n", path.c_str(), why);
  return {};
}

}  // namespace

media::Extras host_extras(Program& program, const std::string& directory, const std::string& name,
                          const std::string& description) {
  const auto names = learn_host_names(program, directory, name);
  if (!names || all_dos_forms(*names, name)) return {};
  const std::string path = directory + name;
  if (const char* fault = names_fault(*names)) return kept_as_alias(program, path, fault);
  media::Extras extras = media::encode_host_names(*names);
  const std::size_t strings =
      directory.size() + description.size() + extras.extra1.size() + extras.extra2.size();
  // A name is never cut: one that does not fit is not carried at all.
  if (strings > media::kRecordStringRoom) return kept_as_alias(program, path, "too long to carry");
  return extras;
}

}  // namespace velm::archive
