#include "platform/dos.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/dos_state.hpp"
#include "platform/names.hpp"
#include "platform/program_end.hpp"

extern char** environ;

namespace velm::platform {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxPathText = 127;  // the ASCIZ buffer DOS reads a path from

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string join_dos(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += '\\';
    out += part;
  }
  return out;
}

bool inside(const fs::path& root, const fs::path& real) {
  const std::string& r = root.native();
  const std::string& p = real.native();
  if (r == "/") return true;
  return p == r || (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/');
}

std::optional<fs::path> real_path(const fs::path& path) {
  char buffer[PATH_MAX];
  if (!realpath(path.c_str(), buffer)) return std::nullopt;
  return fs::path(buffer);
}

// ---------------------------------------------------------------- state ---

std::string DosPath::directory_text() const { return "\\" + join_dos(parts); }
std::string DosPath::text() const { return std::string(1, letter_of(drive)) + ":" + directory_text(); }

Outcome from_errno(int err, bool writing) {
  switch (err) {
    case ENOENT: return {kErrFileNotFound};
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return {kErrPathNotFound};
    case EEXIST: return {kErrFileExists};
    case EMFILE:
    case ENFILE: return {kErrTooManyOpenFiles};
    case EXDEV: return {kErrNotSameDevice};
    case ENOSPC:
    case EDQUOT: return {kErrDiskFull};
    case ENOMEM: return {kErrInsufficientMemory};
    case EROFS: return Outcome::fail(kCritWriteProtect);
    case EIO: return Outcome::fail(writing ? kCritWriteFault : kCritReadFault);
    default: return {kErrAccessDenied};
  }
}

Dos::State::State(DriveTable table) : drives(std::move(table)) {
  for (int d = 0; d < 26; ++d) cwd_medium[d] = drives.medium(letter_of(d));
  current_drive = drives.find(drives.initial_drive) ? drives.initial_drive : 2;
  if (!drives.find(current_drive) && !drives.letters().empty()) current_drive = drives.letters().front() - 'A';
  std::string_view initial = drives.initial_directory;
  for (std::size_t start = 0; start < initial.size();) {
    auto end = initial.find('\\', start);
    if (end == std::string_view::npos) end = initial.size();
    auto name = normalize_dos_name(initial.substr(start, end - start), false);
    if (!name) {
      cwd[current_drive].clear();
      break;
    }
    cwd[current_drive].push_back(*name);
    start = end + 1;
  }
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string_view::npos) environment.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
  }
}

Dos::State::~State() {
  for (auto& [handle, f] : files) {
    if (f.fd >= 0) ::close(f.fd);
  }
}

const std::vector<std::string>& Dos::State::current_directory(int drive) {
  auto medium = drives.medium(letter_of(drive));
  if (medium != cwd_medium[drive]) {
    cwd[drive].clear();
    cwd_medium[drive] = medium;
  }
  return cwd[drive];
}

uint16_t Dos::State::parse(std::string_view text, PathUse use, DosPath& out) {
  if (text.empty() || text.size() > kMaxPathText) return kErrPathNotFound;
  int drive = current_drive;
  if (text.size() >= 2 && text[1] == ':') {
    char c = char(std::toupper(static_cast<unsigned char>(text[0])));
    if (c < 'A' || c > 'Z' || !drives.find(c - 'A')) return kErrInvalidDrive;
    drive = c - 'A';
    text.remove_prefix(2);
  }
  out.drive = drive;
  out.parts.clear();
  if (!text.empty() && is_separator(text.front())) {
    text.remove_prefix(1);
  } else {
    out.parts = current_directory(drive);
  }
  if (!text.empty() && is_separator(text.back())) {
    if (use == PathUse::file) return kErrPathNotFound;
    if (use == PathUse::pattern) return kErrNoMoreFiles;  // an empty name matches nothing
  }
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = start;
    while (end < text.size() && !is_separator(text[end])) ++end;
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string_view piece = pieces[i];
    if (piece.empty()) return kErrPathNotFound;  // "A\\B"
    if (piece == ".") continue;
    if (piece == "..") {
      if (!out.parts.empty()) out.parts.pop_back();  // ".." at a root stays there
      continue;
    }
    auto name = normalize_dos_name(piece, use == PathUse::pattern && i + 1 == pieces.size());
    if (!name) return kErrPathNotFound;
    out.parts.push_back(*name);
  }
  std::size_t directory = 1;
  for (std::size_t i = 0; i + 1 < out.parts.size(); ++i) directory += out.parts[i].size() + (i ? 1 : 0);
  if (directory > kMaxDirectory) return kErrPathNotFound;
  return 0;
}

Outcome Dos::State::root_of(int drive, fs::path& root) {
  const DriveSpec* spec = drives.find(drive);
  if (!spec) return {kErrInvalidDrive};
  auto medium = drives.medium(letter_of(drive));
  if (!medium) return Outcome::fail(kCritNotReady);
  auto real = real_path(*medium);
  if (!real) return spec->kind == DriveKind::removable ? Outcome::fail(kCritNotReady) : Outcome{kErrPathNotFound};
  root = *real;
  return {};
}

Outcome Dos::State::locate(const DosPath& path, HostEntry& out) {
  fs::path root;
  if (Outcome o = root_of(path.drive, root); o.failed()) return o;
  out = HostEntry{};
  if (path.parts.empty()) {
    out.host = root;
    out.exists = stat(root.c_str(), &out.st) == 0;
    return {};
  }
  fs::path dir = root;
  for (std::size_t i = 0; i + 1 < path.parts.size(); ++i) {
    auto listing = listings.get(dir);
    if (!listing) return errno == EIO ? Outcome::fail(kCritReadFault) : Outcome{kErrPathNotFound};
    const DirEntry* entry = listing->find(path.parts[i]);
    if (!entry) return {kErrPathNotFound};
    dir /= entry->host;
  }
  // Symbolic links may lead anywhere on the host: the directory must still
  // lie inside the drive.
  auto real_dir = real_path(dir);
  if (!real_dir || !inside(root, *real_dir)) return {kErrPathNotFound};
  auto listing = listings.get(dir);
  if (!listing) return errno == EIO ? Outcome::fail(kCritReadFault) : Outcome{kErrPathNotFound};
  const std::string& name = path.parts.back();
  const DirEntry* entry = listing->find(name);
  out.host_name = entry ? entry->host : name;
  out.host = dir / out.host_name;
  struct stat link {};
  if (lstat(out.host.c_str(), &link) != 0) return {};
  if (S_ISLNK(link.st_mode)) {
    auto real = real_path(out.host);
    if (!real || !inside(root, *real)) return {kErrAccessDenied};
  }
  out.exists = stat(out.host.c_str(), &out.st) == 0;
  return {};
}

Outcome Dos::State::precheck(int drive, Op op, bool writes) {
  for (Fault& fault : faults) {
    int fault_drive = std::toupper(static_cast<unsigned char>(fault.drive)) - 'A';
    if (fault.times != 0 && fault_drive == drive && (fault.op == Op::any || fault.op == op)) {
      if (fault.times > 0) --fault.times;
      return Outcome::fail(fault.critical_code);
    }
  }
  const DriveSpec* spec = drives.find(drive);
  if (!spec) return {kErrInvalidDrive};  // taken away meanwhile, by a critical-error handler say
  // Closing and seeking touch only the handle, not the medium.
  bool needs_medium = op != Op::close && op != Op::seek;
  if (needs_medium && spec->kind == DriveKind::removable && !drives.medium(letter_of(drive))) {
    return Outcome::fail(kCritNotReady);
  }
  if (writes && spec->write_protected) return Outcome::fail(kCritWriteProtect);
  return {};
}

bool Dos::State::ask(int drive, uint8_t code, bool writes, const std::string& device) {
  if (!handler) return true;
  CriticalError error;
  error.error_value = code;
  error.ah = kCritFailAllowed | kCritRetryAllowed | (writes ? kCritWrite : 0) | (device.empty() ? 0 : kCritNotDisk);
  error.drive = uint8_t(drive);
  error.device = device;
  switch (handler(error)) {
    case CriticalAnswer::retry: return false;
    case CriticalAnswer::abort: throw ProgramEnd{kCriticalAbortExitCode};
    default: return true;
  }
}

OpenFile* Dos::State::file(Handle handle) {
  auto it = files.find(handle);
  return it == files.end() ? nullptr : &it->second;
}

std::optional<Handle> Dos::State::free_handle() const {
  for (int h = 5; h < handle_limit; ++h) {
    if (!files.count(Handle(h))) return Handle(h);
  }
  return std::nullopt;
}

uint32_t Dos::State::cluster_size(const DriveSpec& spec) const {
  return spec.cluster_size ? spec.cluster_size : 2048;
}

uint64_t Dos::State::used_bytes(const fs::path& root, uint32_t cluster) const {
  // As on FAT: every file takes whole clusters, every directory but the
  // root one cluster.
  uint64_t used = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    const auto status = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(status)) {
      used += cluster;
    } else if (fs::is_regular_file(status)) {
      uint64_t size = it->file_size(ec);
      if (ec) break;
      used += (size + cluster - 1) / cluster * cluster;
    }
  }
  return used;
}

Outcome Dos::State::largest_size(const OpenFile& f, uint64_t& limit) {
  const DriveSpec& spec = *drives.find(f.drive);
  fs::path root;
  if (Outcome o = root_of(f.drive, root); o.failed()) return o;
  struct stat st {};
  if (fstat(f.fd, &st) != 0) return from_errno(errno, false);
  uint64_t cluster = cluster_size(spec);
  uint64_t total = spec.capacity / cluster * cluster;
  uint64_t used = used_bytes(root, uint32_t(cluster));
  uint64_t held = (uint64_t(st.st_size) + cluster - 1) / cluster * cluster;
  uint64_t room = total > used ? total - used : 0;
  limit = held + room;
  return {};
}

// ---------------------------------------------------------------- drives ---

Dos::Dos(DriveTable drives) : state_(std::make_unique<State>(std::move(drives))) {}
Dos::~Dos() = default;

DriveTable& Dos::drives() { return state_->drives; }
int Dos::current_drive() const { return state_->current_drive; }

// ---------------------------------------------------------------- errors ---

uint16_t Dos::last_error() const { return state_->last_error; }
void Dos::set_last_error(uint16_t code) { state_->last_error = code; }
void Dos::set_critical_handler(CriticalHandler handler) { state_->handler = std::move(handler); }
void Dos::inject_fault(const Fault& fault) { state_->faults.push_back(fault); }
void Dos::clear_faults() { state_->faults.clear(); }
void Dos::set_handle_limit(int files) { state_->handle_limit = std::clamp(files, 8, 255); }

}  // namespace velm::platform
