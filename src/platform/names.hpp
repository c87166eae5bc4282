#pragma once
// DOS 8.3 names: what DOS accepts in a name, how a host name shows in a DOS
// directory (as itself in upper case, or under a stable alias), and the
// eleven-character form that directory search matches against.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velm::platform {

// A name as typed by a caller, made into the form DOS stores: upper case,
// base cut to 8 and extension to 3 characters as DOS does. Empty when DOS
// refuses the name (no base, several points, a character DOS refuses);
// "*" and "?" pass only when `wildcards` is set.
std::optional<std::string> normalize_dos_name(std::string_view name, bool wildcards);

// CON, PRN, AUX, NUL, COMn, LPTn, CLOCK$: names DOS reserves for devices,
// whatever their extension.
bool is_device_name(std::string_view dos_name);

// The DOS name of a host name that is a valid 8.3 name in any case, in
// upper case; empty for every other host name.
std::optional<std::string> plain_dos_name(std::string_view host_name);

// The alias a host name shows under when it is no plain DOS name: its first
// letters, '~' and four characters of a hash of the whole name, then its
// extension. `salt` moves it when two aliases would meet in one directory.
std::string alias_for(std::string_view host_name, unsigned salt = 0);

// The blank-padded eleven-character form of a name or a search pattern,
// "*" spread into "?" as DOS does.
using FcbName = std::array<char, 11>;
FcbName to_fcb(std::string_view name);
bool fcb_match(const FcbName& pattern, std::string_view name);

}  // namespace velm::platform
