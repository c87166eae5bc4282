#pragma once
// A restore gives a file, and the directories it makes for it, the host
// names its record carries (see media/host_names.hpp), where it can do so
// safely: the names are outside input, checked before use, and made only
// beside their DOS forms, inside directories the DOS path already reaches.
// Whatever cannot be done keeps the DOS name, with a log line; the restore
// goes on either way.

#include <optional>
#include <string>

#include "media/host_names.hpp"

namespace velm {
struct Program;
}

namespace velm::media {
struct ArcHeader;
}

namespace velm::restore {

// The names a header carries: none when it carries none, or refuses them
// (logged).
std::optional<media::HostNames> carried_host_names(Program& program, const media::ArcHeader& header);

// Makes the missing directories of `directory` (a DOS directory, "C:\X\Y\")
// under the host names in `names`, one per DOS component, each only while
// its DOS form does not already lead somewhere. Stops at the first that
// cannot be made so, leaving the rest to the DOS path.
void make_host_directories(Program& program, const std::vector<std::string>& names,
                           const std::string& directory);

// Renames the file just made at the DOS path `target` to `host_name` in
// the same host directory, unless that name is taken or the DOS path
// would then no longer reach it.
void give_host_name(Program& program, const std::string& target, const std::string& host_name);

}  // namespace velm::restore
