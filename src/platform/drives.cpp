/*
 * Holds what each drive letter stands for, the medium in its slot and its mount serial, indexed
 * with A as 0, and turns setting text into such drives. A setting is split and checked in full
 * before DriveTable::set stores it. After that, request_volume picks numbered media from a drive's
 * shelf directory, while load_medium puts in a path given by the caller; both call remount when
 * the slot gets another medium. The default table is filled first and then searched for the drive
 * that holds the working directory, so that step has to come last.
 */
#include "platform/drives.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/listing.hpp"
#include "platform/working_directory.hpp"

namespace velm::platform {
namespace fs = std::filesystem;

namespace {

// Answers -1 for anything but a letter, so callers test the sign before using it as an index. The
// cast is needed because toupper is undefined for negative char values.
int index_of(char letter) {
  int c = std::toupper(static_cast<unsigned char>(letter));
  return (c >= 'A' && c <= 'Z') ? c - 'A' : -1;
}

// The result is a view into the caller's text and lives no longer than that text.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Large enough for any volume, small enough that cluster counts fit 32 bits.
constexpr uint64_t kMaxCapacity = 1ull << 40;

// "900000", "1440K", "650M", "2G": bytes.
bool parse_size(std::string_view text, uint64_t& out) {
  uint64_t unit = 1;
  if (!text.empty()) {
    switch (std::toupper(static_cast<unsigned char>(text.back()))) {
      case 'K': unit = 1ull << 10; break;
      case 'M': unit = 1ull << 20; break;
      case 'G': unit = 1ull << 30; break;
    }
    if (unit != 1) text.remove_suffix(1);
  }
  // Checked once the suffix is gone, so "K" alone is refused. Twelve digits at most keep `value`
  // below 10^12, which cannot overflow while the digits are added up.
  if (text.empty() || text.size() > 12) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + uint64_t(c - '0');
  }
  // The product may wrap for a large count with a suffix, so the limit is tested on `value` by
  // division: with G it may be at most 2^40 / 2^30 = 1024. `out` is written even when the answer
  // is false.
  out = value * unit;
  return out > 0 && value <= kMaxCapacity / unit;
}

std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Pads to four digits: 3 gives "0003". Larger numbers keep all their digits, and the buffer has
// room for any int.
std::string medium_name(int volume) {
  char name[16];
  std::snprintf(name, sizeof name, "%04d", volume);
  return name;
}

// "1.44M" ...: the drive types a diskette drive can be.
std::optional<DisketteType> parse_diskette(std::string_view text) {
  // The whole text must match, in either case: "1.44m" is accepted, "1440K" is not.
  std::string upper(text);
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "360K") return DisketteType::k360K;
  if (upper == "1.2M") return DisketteType::k1200K;
  if (upper == "720K") return DisketteType::k720K;
  if (upper == "1.44M") return DisketteType::k1440K;
  if (upper == "2.88M") return DisketteType::k2880K;
  return std::nullopt;
}

// A medium of that number left from an earlier set is put aside as
// "0003.1", "0003.2" ... (before the extension), never wiped.
void put_aside(const fs::path& medium, const std::string& extension) {
  std::error_code ec;
  const fs::path stem = medium.parent_path() / medium.stem();
  for (int k = 1;; ++k) {
    fs::path aside = stem;
    aside += "." + std::to_string(k) + extension;
    // symlink_status does not follow links, so a dangling link also counts as a name already
    // taken.
    if (!fs::exists(fs::symlink_status(aside, ec))) {
      fs::rename(medium, aside, ec);
      return;
    }
  }
}

// A blank medium: an empty directory, or an empty (unformatted) image.
void make_blank(const fs::path& medium, bool image) {
  std::error_code ec;
  if (!image) {
    fs::create_directories(medium, ec);
    return;
  }
  fs::create_directories(medium.parent_path(), ec);
  // O_EXCL leaves a file that is already there untouched, be it an empty image or one that could
  // not be renamed away.
  if (int fd = ::open(medium.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); fd >= 0) ::close(fd);
}

// An empty directory or a zero-length image counts as blank already, so request_volume uses it
// again instead of putting it aside.
bool holds_something(const fs::path& medium, bool image) {
  std::error_code ec;
  if (image) return fs::is_regular_file(medium, ec) && fs::file_size(medium, ec) > 0;
  return fs::exists(medium, ec) && !fs::is_empty(medium, ec);
}

}  // namespace

// Null for a number outside 0 to 25 or a letter with no drive. The pointer leads into the table
// itself, so do not keep it across set or remove.
const DriveSpec* DriveTable::find(int drive) const {
  return (drive >= 0 && drive < 26 && drives_[drive]) ? &*drives_[drive] : nullptr;
}

DriveSpec* DriveTable::find(int drive) {
  return (drive >= 0 && drive < 26 && drives_[drive]) ? &*drives_[drive] : nullptr;
}

// Replaces the letter's drive and whatever was in its slot. A removable drive with a root starts
// with that root loaded; one with only a shelf starts empty until a volume is requested.
void DriveTable::set(char letter, DriveSpec spec) {
  int i = index_of(letter);
  if (i < 0) return;
  slots_[i].reset();
  // Must come before the move below, which empties `spec`.
  if (spec.kind == DriveKind::removable && !spec.root.empty()) slots_[i] = spec.root;
  drives_[i] = std::move(spec);
  remount(i);
}

void DriveTable::remove(char letter) {
  int i = index_of(letter);
  if (i < 0) return;
  drives_[i].reset();
  slots_[i].reset();
  remount(i);
}

std::vector<char> DriveTable::letters() const {
  std::vector<char> out;
  for (int i = 0; i < 26; ++i) {
    if (drives_[i]) out.push_back(char('A' + i));
  }
  return out;
}

// Ignored unless the drive has a shelf and the number is at least 1. Volume 3 is the directory
// "0003" on the shelf, or the file "0003.img" when the drive has a diskette type.
void DriveTable::request_volume(char letter, int volume, bool new_volume) {
  int i = index_of(letter);
  if (i < 0 || !drives_[i] || !drives_[i]->shelf || volume < 1) return;
  const bool image = drives_[i]->diskette.has_value();
  const std::string extension = image ? ".img" : "";
  fs::path medium = *drives_[i]->shelf / (medium_name(volume) + extension);
  std::error_code ec;
  if (new_volume) {
    if (holds_something(medium, image)) put_aside(medium, extension);
    make_blank(medium, image);
  }
  std::optional<fs::path> loaded;
  // No such medium on the shelf: the drive stays empty.
  if (image ? fs::is_regular_file(medium, ec) : fs::is_directory(medium, ec)) loaded = medium;
  // A new volume can have the same path as the one it replaces, so comparing paths is not enough
  // and `new_volume` forces the remount. The comparison has to precede the move into the slot.
  if (new_volume || loaded != slots_[i]) remount(i);
  slots_[i] = std::move(loaded);
}

// No medium empties the slot. The path is not checked here, and loading the one already in the
// slot does not remount.
void DriveTable::load_medium(char letter, std::optional<fs::path> medium) {
  int i = index_of(letter);
  if (i < 0 || !drives_[i] || drives_[i]->kind != DriveKind::removable) return;
  if (medium != slots_[i]) remount(i);
  slots_[i] = std::move(medium);
}

uint64_t DriveTable::mount_serial(char letter) const {
  int i = index_of(letter);
  return i < 0 ? 0 : serials_[i];
}

// A fixed drive answers its root; a removable one answers its slot, which is empty when nothing is
// loaded.
std::optional<fs::path> DriveTable::medium(char letter) const {
  int i = index_of(letter);
  if (i < 0 || !drives_[i]) return std::nullopt;
  if (drives_[i]->kind == DriveKind::fixed) return drives_[i]->root;
  return slots_[i];
}

// The highest volume number on the shelf, 0 when there is none or the shelf cannot be opened.
int DriveTable::last_shelf_volume(char letter) const {
  int i = index_of(letter);
  if (i < 0 || !drives_[i] || !drives_[i]->shelf) return 0;
  const std::string extension = drives_[i]->diskette ? ".img" : "";
  int last = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(*drives_[i]->shelf, ec)) {
    std::string name = entry.path().filename().string();
    if (!name.ends_with(extension)) continue;
    name.resize(name.size() - extension.size());
    // Exactly four digits must remain, which skips media put aside such as "0003.1" and keeps stoi
    // from throwing.
    if (name.size() != 4 || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    last = std::max(last, std::stoi(name));
  }
  return last;
}

// Reads "X=[kind:]path[,option...]", for example "A=shelf:disks,ro". Answers an empty string on
// success and a message otherwise; the table is changed only by the last step, so a refused
// setting leaves it as it was.
std::string apply_drive_setting(DriveTable& table, std::string_view setting) {
  setting = trim(setting);
  if (setting.size() < 2 || setting[1] != '=') {
    return "drive setting " + in_quotes(setting) + ": expected X=SPEC";
  }
  if (index_of(setting[0]) < 0) return "drive setting " + in_quotes(setting) + ": bad drive letter";
  std::string_view spec_text = setting.substr(2);
  std::string where = "drive setting " + in_quotes(setting) + ": ";

  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    auto comma = spec_text.find(',', start);
    // Without a further comma the count is npos - start, which substr cuts down to the rest of the
    // text. Commas always separate, so a path cannot contain one.
    parts.push_back(trim(spec_text.substr(start, comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  DriveSpec spec;
  std::string_view path = parts[0];
  bool shelf = false;
  auto colon = path.find(':');
  // A colon ends a kind only when no slash comes before it: "/mnt/a:b" is a plain path on a fixed
  // drive, while "removable:" with nothing after it is a kind with an empty slot.
  if (colon != std::string_view::npos && path.find('/') > colon) {
    std::string_view kind = path.substr(0, colon);
    path = path.substr(colon + 1);
    if (kind == "removable") {
      spec.kind = DriveKind::removable;
    } else if (kind == "shelf") {
      spec.kind = DriveKind::removable;
      shelf = true;
    } else if (kind != "fixed") {
      return where + "unknown drive kind " + in_quotes(kind) + " (fixed, removable or shelf)";
    }
  }
  if (path.empty() && (spec.kind == DriveKind::fixed || shelf)) return where + "missing path";
  std::error_code ec;
  // Made absolute so that a later change of working directory does not move the drive. An empty
  // path stays empty, which set takes as nothing loaded.
  fs::path host = path.empty() ? fs::path() : fs::absolute(fs::path(path), ec);
  // Only a fixed drive needs its directory now; a shelf may be missing, since make_blank creates
  // it with the first new volume.
  if (spec.kind == DriveKind::fixed && !fs::is_directory(host, ec)) {
    return where + "no such directory " + in_quotes(host.string());
  }
  if (shelf) {
    spec.shelf = host;
  } else {
    spec.root = host;
  }

  bool cluster_given = false;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::string_view option = parts[i];
    if (option == "ro") {
      spec.write_protected = true;
    } else if (option.starts_with("size=")) {
      if (!parse_size(option.substr(5), spec.capacity)) return where + "bad size " + in_quotes(option.substr(5));
    } else if (option.starts_with("cluster=")) {
      uint64_t cluster = 0;
      // A power of two shares no bit with the number below it: 1024 & 1023 is 0, but 1536 & 1535
      // is 1024. Suffixes work here too, so "4K" is 4096.
      if (!parse_size(option.substr(8), cluster) || cluster < 512 || cluster > 65536 || (cluster & (cluster - 1))) {
        return where + "bad cluster size " + in_quotes(option.substr(8)) + " (a power of two, 512 to 65536)";
      }
      spec.cluster_size = uint32_t(cluster);
      cluster_given = true;
    } else if (option.starts_with("diskette=")) {
      spec.diskette = parse_diskette(option.substr(9));
      if (!spec.diskette) {
        return where + "bad diskette type " + in_quotes(option.substr(9)) + " (360K, 1.2M, 720K, 1.44M or 2.88M)";
      }
    } else {
      return where + "unknown option " + in_quotes(option) + " (size=, cluster=, ro, diskette=)";
    }
  }
  // Checks that involve several options wait until all are read, so their order in the setting
  // does not matter.
  if (spec.diskette && spec.kind == DriveKind::fixed) {
    return where + "diskette= needs a removable: or shelf: drive (its medium is an image file)";
  }
  if (spec.diskette && (spec.capacity != 0 || cluster_given)) {
    return where + "diskette= takes no size= or cluster= (the diskette's format gives both)";
  }
  if (cluster_given && spec.capacity == 0) return where + "cluster= needs size=";
  // A cluster size of 0 counts as 2048 here, so "size=1K" needs "cluster=512" or "cluster=1K"
  // beside it.
  if (spec.capacity != 0 && spec.capacity < (spec.cluster_size ? spec.cluster_size : 2048)) {
    return where + "size smaller than one cluster";
  }
  table.set(setting[0], std::move(spec));
  return {};
}

// Applies settings separated by semicolons from left to right and stops at the first error; those
// before it stay applied. Empty pieces are skipped, so a trailing semicolon does no harm.
std::string apply_drive_settings(DriveTable& table, std::string_view list) {
  for (std::size_t start = 0; start <= list.size();) {
    auto end = list.find(';', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view one = trim(list.substr(start, end - start));
    if (!one.empty()) {
      if (auto error = apply_drive_setting(table, one); !error.empty()) return error;
    }
    start = end + 1;
  }
  return {};
}

DriveTable default_drive_table(const fs::path& data_directory) {
  DriveTable table;
  std::error_code ec;
  fs::create_directories(data_directory, ec);
  table.set('C', DriveSpec{.kind = DriveKind::fixed, .root = "/"});
  table.set(kDataDrive, DriveSpec{.kind = DriveKind::fixed, .root = data_directory});
  table.set('A', DriveSpec{.kind = DriveKind::removable, .shelf = data_directory / "shelf"});
  place_working_directory(table, fs::current_path(ec));
  return table;
}

// Picks the fixed drive whose root lies deepest above the directory, and falls back to the root of
// C. With roots "/" and "/home/u/data", the directory "/home/u/data/x" belongs to the second, as 4
// path components beat 1.
void place_working_directory(DriveTable& table, const fs::path& working_directory) {
  std::error_code ec;
  const fs::path here = fs::weakly_canonical(working_directory, ec);
  table.initial_drive = 2;
  table.initial_directory.clear();
  if (ec || here.empty()) return;
  std::ptrdiff_t deepest = -1;
  for (char letter : table.letters()) {
    const DriveSpec* spec = table.find(letter - 'A');
    if (spec->kind != DriveKind::fixed || spec->root.empty()) continue;
    const fs::path root = fs::weakly_canonical(spec->root, ec);
    if (ec) continue;
    const fs::path inside = here.lexically_relative(root);
    // Both paths have their links resolved, so comparing them as text is enough: a relative path
    // that is empty or starts with ".." lies outside this root.
    if (inside.empty() || *inside.begin() == "..") continue;
    const auto depth = std::distance(root.begin(), root.end());
    // On equal depth the earlier letter keeps the place.
    if (depth <= deepest) continue;
    deepest = depth;
    table.initial_drive = letter - 'A';
    table.initial_directory = dos_directory_of(root, here);
  }
}

// The first source that is set wins, and an empty variable counts as unset. VELMORIX_HOME is used
// as it stands, the others get a subdirectory; the password entry is asked only when HOME gives
// nothing, and /tmp is the last resort.
fs::path default_data_directory() {
  auto from = [](const char* name) -> std::optional<fs::path> {
    const char* value = std::getenv(name);
    if (value && *value) return fs::path(value);
    return std::nullopt;
  };
  if (auto home = from("VELMORIX_HOME")) return *home;
  if (auto xdg = from("XDG_DATA_HOME")) return *xdg / "velmorix";
  std::optional<fs::path> home = from("HOME");
  if (!home) {
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = fs::path(pw->pw_dir);
  }
  return home.value_or(fs::path("/tmp")) / ".local" / "share" / "velmorix";
}

// Text without a prefix is taken as a file name. The result is built apart and replaces `printer`
// whole, so an error leaves the old setting in place and a success drops the earlier file or
// command.
std::string apply_printer_setting(PrinterSpec& printer, std::string_view setting) {
  constexpr std::string_view kFile = "file:", kCommand = "command:";
  PrinterSpec spec;
  if (setting.starts_with(kCommand)) {
    spec.command = setting.substr(kCommand.size());
    if (spec.command.empty()) return "printer: command: needs a command line";
  } else {
    spec.file = setting.starts_with(kFile) ? setting.substr(kFile.size()) : setting;
    if (spec.file.empty()) return "printer: a file or command: is needed";
  }
  printer = spec;
  return {};
}

}  // namespace velm::platform
