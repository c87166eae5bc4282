#include "archive/host_extras.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frame/log.hpp"
#include "frame/program.hpp"

namespace velm::archive {
namespace {

// The file's host names; none when one of them cannot be learnt. The host
// path of the file holds one host name for each DOS component of its
// path, so that one look gives them all.
std::optional<media::HostNames> learn_host_names(Program& program, const std::string& directory,
                                                 const std::string& name) {
  std::filesystem::path host;
  if (program.dos.host_path(directory + name, host) != 0) return std::nullopt;
  const std::vector<std::string> components = media::dos_components(directory);
  std::vector<std::string> names;
  for (const auto& part : host) names.push_back(part.string());
  if (names.size() < components.size() + 1) return std::nullopt;
  media::HostNames found;
  found.file = names.back();
  const std::size_t first = names.size() - 1 - components.size();
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string& here = names[first + i];
    found.directories.push_back(here == components[i] ? std::string() : here);
  }
  return found;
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
