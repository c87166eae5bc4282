/*
 * Turns a file's host name and directory names into the two extra strings of a record and back,
 * and renders a host name for the screen. Encoding joins the directory names without checking
 * them; decoding splits them again and passes each non-empty name through the fault check before
 * handing out any. The UTF-8 scanner underlies both that check and the screen rendering, which
 * differ on bad bytes: the check refuses the name, the rendering substitutes '?'. The functions
 * share no state and can be called in any order.
 */
#include "media/host_names.hpp"

#include <algorithm>
#include <cstdint>

#include "kit/cp437.hpp"

namespace velm::media {
namespace {

constexpr char kSeparator = '/';

// Length of the UTF-8 sequence starting at `at`, or 0 when it is not one
// (stray continuation byte, cut short, overlong, surrogate, beyond U+10FFFF).
std::size_t utf8_sequence(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return uint8_t(text[i]); };
  const uint8_t lead = byte(at);
  if (lead < 0x80) return 1;
  // Continuation bytes (10xxxxxx) match none of the three lead patterns and so get size 0.
  const std::size_t size = (lead & 0xE0) == 0xC0   ? 2
                           : (lead & 0xF0) == 0xE0 ? 3
                           : (lead & 0xF8) == 0xF0 ? 4
                                                   : 0;
  if (size == 0 || at + size > text.size()) return 0;
  uint32_t code = lead & (0x7F >> size);
  for (std::size_t i = 1; i < size; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(at + i) & 0x3F);
  }
  // Indexed by size: the smallest code that needs that many bytes. C0 AF decodes to 0x2F, below
  // 0x80, so an overlong '/' is refused.
  static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[size] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return size;
}

bool valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t size = utf8_sequence(text, at);
    if (size == 0) return false;
    at += size;
  }
  return true;
}

// The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and pass for
// control bytes.
bool control_byte(char c) { return uint8_t(c) < 0x20 || uint8_t(c) == 0x7F; }

// Keeps empty parts, since position ties a name to its DOS component: "A//b" gives "A", "", "b".
std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> parts;
  for (;;) {
    const std::size_t end = text.find(kSeparator);
    parts.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

std::vector<std::string> dos_components(std::string_view dos_directory) {
  std::vector<std::string> parts;
  const std::size_t root = dos_directory.find('\\');
  if (root == std::string_view::npos) return parts;
  std::string_view rest = dos_directory.substr(root + 1);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\\');
    // Doubled backslashes yield no component.
    if (end != 0) parts.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return parts;
}

Extras encode_host_names(const HostNames& names) {
  Extras extras{names.file, {}};
  const bool any_directory = std::any_of(names.directories.begin(), names.directories.end(),
                                         [](const auto& d) { return !d.empty(); });
  // Without this, two empty entries would encode as "/" instead of an empty string.
  if (!any_directory) return extras;
  for (std::size_t i = 0; i < names.directories.size(); ++i) {
    if (i != 0) extras.extra2 += kSeparator;
    extras.extra2 += names.directories[i];
  }
  return extras;
}

// An empty name passes, so callers test for emptiness first.
const char* host_name_fault(std::string_view name) {
  if (name == "." || name == "..") return "a dot name";
  if (name.find(kSeparator) != std::string_view::npos) return "holds '/'";
  if (std::any_of(name.begin(), name.end(), control_byte)) return "holds a control byte";
  if (name.size() > kHostNameMax) return "too long";
  if (!valid_utf8(name)) return "not UTF-8";
  return nullptr;
}

ReadHostNames decode_host_names(std::string_view extra1, std::string_view extra2,
                                std::string_view dos_directory) {
  ReadHostNames read;
  if (extra1.empty() && extra2.empty()) return read;
  HostNames names;
  names.file = extra1;
  if (!extra1.empty()) {
    read.refused = host_name_fault(extra1);
    if (read.refused) return read;
  }
  if (!extra2.empty()) {
    names.directories = split(extra2);
    // A non-empty string splits into at least one part, so the root directory, with no components,
    // refuses any extra 2.
    if (names.directories.size() != dos_components(dos_directory).size()) {
      read.refused = "directory names do not match";
      return read;
    }
    for (const std::string& name : names.directories) {
      if (name.empty()) continue;
      read.refused = host_name_fault(name);
      if (read.refused) return read;
    }
  }
  // Reached only when no name was refused; with extra 2 empty, the directories list stays empty
  // rather than holding one entry per component.
  read.names = std::move(names);
  return read;
}

std::string screen_name(std::string_view name, std::size_t width) {
  std::string out;
  for (std::size_t at = 0; at < name.size() && out.size() < width;) {
    const std::size_t size = utf8_sequence(name, at);
    if (size == 0) {
      out += '?';
      ++at;
      continue;
    }
    // A single byte skips the mask, as 0x7F >> 1 would cut 'A' (0x41) to 1. For C3 A9 the lead
    // gives 3, and the loop makes it 0xE9.
    char32_t code = size == 1 ? uint8_t(name[at]) : uint8_t(name[at]) & (0x7F >> size);
    for (std::size_t i = 1; i < size; ++i) code = code << 6 | (uint8_t(name[at + i]) & 0x3F);
    const uint8_t shown = code < 0x20 || code == 0x7F ? 0 : kit::unicode_to_cp437(code);
    out += shown == 0 ? '?' : char(shown);
    at += size;
  }
  return out;
}

}  // namespace velm::media
