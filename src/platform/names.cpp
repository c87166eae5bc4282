/*
 * Converts between host file names and the 8.3 names DOS works with. A host name that already fits
 * 8.3 keeps its spelling in upper case through plain_dos_name; for others alias_for derives a
 * short name from a hash, so the same name and salt give the same alias. Search patterns and names
 * meet in the eleven-character form of to_fcb, which fcb_match compares position by position. The
 * functions keep no state, and keeping aliases unique within a directory is left to the caller
 * through the salt.
 */
#include "platform/names.hpp"

#include <algorithm>
#include <cstdint>

namespace velm::platform {
namespace {

bool is_name_char(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  if (c >= '0' && c <= '9') return true;
  // Bytes above 127 are left out: they stand for code-page characters that
  // have no single host spelling, so such names are refused here.
  return std::string_view("$%'-_@~`!(){}^#&").find(char(c)) != std::string_view::npos;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// FNV-1a in 64 bits, where the multiplication is meant to wrap. The salt alters the starting
// value, so the same text hashes differently under another salt.
uint64_t fnv1a(std::string_view text, unsigned salt) {
  uint64_t h = 0xcbf29ce484222325ull ^ salt;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// The limit counts characters kept, not read: "My Report" with limit 3 gives "MYR". '~' is dropped
// so that the only one in an alias is the one alias_for adds.
std::string keep_name_chars(std::string_view text, std::size_t limit) {
  std::string out;
  for (char c : text) {
    if (out.size() == limit) break;
    if (c != '~' && is_name_char(static_cast<unsigned char>(c))) out += upper(c);
  }
  return out;
}

}  // namespace

std::optional<std::string> normalize_dos_name(std::string_view name, bool wildcards) {
  auto dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || ext.find('.') != std::string_view::npos) return std::nullopt;
  auto valid = [&](char c) {
    return is_name_char(static_cast<unsigned char>(c)) || (wildcards && (c == '*' || c == '?'));
  };
  // The whole name is checked before it is cut, so a refused character beyond the eighth still
  // refuses the name.
  if (!std::all_of(base.begin(), base.end(), valid) || !std::all_of(ext.begin(), ext.end(), valid)) {
    return std::nullopt;
  }
  std::string out;
  // "longname1.text" becomes "LONGNAME.TEX", and "NAME." loses its point because the extension is
  // empty.
  for (char c : base.substr(0, 8)) out += upper(c);
  if (!ext.empty()) {
    out += '.';
    for (char c : ext.substr(0, 3)) out += upper(c);
  }
  return out;
}

// Only the part before the first point counts, so "con.txt" is a device, while "COM0" and "COM10"
// are not.
bool is_device_name(std::string_view dos_name) {
  std::string base;
  for (char c : dos_name.substr(0, dos_name.find('.'))) base += upper(c);
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CLOCK$") return true;
  if (base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT"))) {
    return base[3] >= '1' && base[3] <= '9';
  }
  return false;
}

std::optional<std::string> plain_dos_name(std::string_view host_name) {
  auto dot = host_name.find('.');
  std::size_t base_len = dot == std::string_view::npos ? host_name.size() : dot;
  std::size_t ext_len = dot == std::string_view::npos ? 0 : host_name.size() - dot - 1;
  // Lengths are tested here because normalize_dos_name would silently cut a long name, letting
  // different host names share one DOS name.
  if (base_len == 0 || base_len > 8 || ext_len > 3) return std::nullopt;
  if (dot != std::string_view::npos && ext_len == 0) return std::nullopt;  // "NAME." is not a host spelling DOS gives back
  auto normal = normalize_dos_name(host_name, false);
  if (!normal || is_device_name(*normal)) return std::nullopt;
  return normal;
}

std::string alias_for(std::string_view host_name, unsigned salt) {
  std::string_view stem = host_name;
  while (!stem.empty() && stem.front() == '.') stem.remove_prefix(1);
  // With leading points gone, ".bashrc" gives the stem "BAS" rather than an extension. The last
  // point decides, so "archive.tar.gz" yields "ARC" and "GZ".
  auto last_dot = stem.rfind('.');
  std::string ext;
  if (last_dot != std::string_view::npos) {
    ext = keep_name_chars(stem.substr(last_dot + 1), 3);
    stem = stem.substr(0, last_dot);
  }
  std::string alias = keep_name_chars(stem, 3) + '~';
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // The hash covers the untouched host name, so names that differ only in case or in dropped
  // characters normally get different aliases.
  uint64_t h = fnv1a(host_name, salt);
  // Four base-36 digits give 1,679,616 values and fill the base to at most 3 + 1 + 4 = 8
  // characters.
  for (int i = 0; i < 4; ++i, h /= 36) alias += kDigits[h % 36];
  if (!ext.empty()) alias += '.' + ext;
  return alias;
}

FcbName to_fcb(std::string_view name) {
  FcbName out;
  out.fill(' ');
  // These two are copied as they stand, since the point would otherwise be taken as the separator
  // before an extension.
  if (name == "." || name == "..") {
    std::copy(name.begin(), name.end(), out.begin());
    return out;
  }
  auto fill = [&](std::string_view part, std::size_t at, std::size_t width) {
    for (std::size_t i = 0; i < part.size() && i < width; ++i) {
      if (part[i] == '*') {
        std::fill(out.begin() + at + i, out.begin() + at + width, '?');
        return;
      }
      out[at + i] = upper(part[i]);
    }
  };
  auto dot = name.find('.');
  fill(name.substr(0, dot), 0, 8);
  if (dot != std::string_view::npos) fill(name.substr(dot + 1), 8, 3);
  return out;
}

bool fcb_match(const FcbName& pattern, std::string_view name) {
  FcbName fcb = to_fcb(name);
  for (std::size_t i = 0; i < fcb.size(); ++i) {
    // '?' also matches padding, so "A?.TXT" finds "A.TXT". Only the name is converted here; the
    // pattern must already be in to_fcb form.
    if (pattern[i] != '?' && pattern[i] != fcb[i]) return false;
  }
  return true;
}

}  // namespace velm::platform
