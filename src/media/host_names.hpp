#pragma once
// The host names of an archived file, carried in the two extra strings that
// end its arc header and its file index record. The DOS fields keep the
// DOS names, so every reader that knows nothing of these strings works as
// before; a restore uses them to give a file and its directories back the
// names they had on the host.
//
// Extra 1 is the file's host name. Extra 2 is the host names of the
// directory components from the root down, each as the host spells it
// (raw bytes, UTF-8), separated by '/'; a component whose host name is its
// DOS form is left empty, and extra 2 is empty when every component is.
// Both stay empty when the file and every component go by their DOS forms.
//
// Names read back come from a volume or an index: outside input. A name is
// taken only when it is a single path component a host can make: valid
// UTF-8, no '/', no control byte, not "." or "..", at most 255 bytes; and
// extra 2 must have exactly one entry per DOS component.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm::media {

// The strings of both records share one room: a header body holds at most
// 568 bytes and 68 fixed ones, an index body 576 and 76.
inline constexpr std::size_t kRecordStringRoom = 500;
// The longest name a Linux file system takes for one component.
inline constexpr std::size_t kHostNameMax = 255;

struct HostNames {
  std::string file;                      // empty: the DOS name
  std::vector<std::string> directories;  // one per DOS component; empty entry: its DOS form
  bool operator==(const HostNames&) const = default;
};

struct Extras {
  std::string extra1;
  std::string extra2;
  bool operator==(const Extras&) const = default;
};

// "C:\A\B\" -> {"A", "B"}; the root gives none.
std::vector<std::string> dos_components(std::string_view dos_directory);

Extras encode_host_names(const HostNames& names);

// Why a host name cannot be used, or nullptr when it can.
const char* host_name_fault(std::string_view name);

// The names carried by a record of `dos_directory`: none when both extras
// are empty; otherwise the names, or the reason they are refused.
struct ReadHostNames {
  std::optional<HostNames> names;
  const char* refused = nullptr;
};
ReadHostNames decode_host_names(std::string_view extra1, std::string_view extra2,
                                std::string_view dos_directory);

// A host name as the screen shows it: its characters in code page 437,
// '?' for those that have no form there, at most `width` of them.
std::string screen_name(std::string_view name, std::size_t width);

}  // namespace velm::media
