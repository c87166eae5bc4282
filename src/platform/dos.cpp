#include "platform/dos.hpp"

#include <fcntl.h>
#include <sys/statvfs.h>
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
constexpr std::size_t kMaxDirectory = 64;  // "\DIR\SUB": 63 characters after the backslash

bool is_separator(char c) { return c == '\\' || c == '/'; }
char letter_of(int drive) { return char('A' + drive); }

std::string join(const std::vector<std::string>& parts) {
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

bool host_read_only(const HostEntry& e) {
  return (e.st.st_mode & 0222) == 0 || access(e.host.c_str(), W_OK) != 0;
}

}  // namespace

// ---------------------------------------------------------------- state ---

std::string DosPath::directory_text() const { return "\\" + join(parts); }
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
  if (Outcome o = root_of(path.drive, root); o.error || o.critical) return o;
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

// ---------------------------------------------------------------- drives ---

Dos::Dos(DriveTable drives) : state_(std::make_unique<State>(std::move(drives))) {}
Dos::~Dos() = default;

DriveTable& Dos::drives() { return state_->drives; }
int Dos::current_drive() const { return state_->current_drive; }

int Dos::set_current_drive(int drive) {
  auto& s = *state_;
  if (s.drives.find(drive)) s.current_drive = drive;
  auto letters = s.drives.letters();
  return std::max(5, letters.empty() ? 0 : letters.back() - 'A' + 1);
}

uint16_t Dos::get_current_directory(int drive, std::string& out) {
  auto& s = *state_;
  int d = drive == 0 ? s.current_drive : drive - 1;
  if (!s.drives.find(d)) return s.finish(kErrInvalidDrive);
  out = join(s.current_directory(d));
  return 0;
}

uint16_t Dos::change_directory(std::string_view path) {
  auto& s = *state_;
  DosPath p;
  if (uint16_t e = s.parse(path, PathUse::directory, p)) return s.finish(e);
  if (p.directory_text().size() > kMaxDirectory) return s.finish(kErrPathNotFound);
  return s.guarded(p.drive, Op::chdir, false, [&]() -> Outcome {
    HostEntry e;
    if (Outcome o = s.locate(p, e); o.error || o.critical) return o.error == kErrAccessDenied ? Outcome{kErrPathNotFound} : o;
    if (!e.exists || !S_ISDIR(e.st.st_mode)) return {kErrPathNotFound};
    s.current_directory(p.drive);
    s.cwd[p.drive] = p.parts;
    return {};
  });
}

uint16_t Dos::make_directory(std::string_view path) {
  auto& s = *state_;
  DosPath p;
  if (uint16_t e = s.parse(path, PathUse::directory, p)) return s.finish(e);
  if (p.parts.empty() || is_device_name(p.parts.back())) return s.finish(kErrAccessDenied);
  if (p.directory_text().size() > kMaxDirectory) return s.finish(kErrPathNotFound);
  return s.guarded(p.drive, Op::mkdir, true, [&]() -> Outcome {
    HostEntry e;
    if (Outcome o = s.locate(p, e); o.error || o.critical) return o;
    if (e.exists) return {kErrAccessDenied};
    const DriveSpec& spec = *s.drives.find(p.drive);
    if (spec.capacity) {
      fs::path root;
      s.root_of(p.drive, root);
      uint32_t cluster = s.cluster_size(spec);
      if (s.used_bytes(root, cluster) + cluster > spec.capacity / cluster * cluster) return {kErrAccessDenied};
    }
    if (::mkdir(e.host.c_str(), 0777) != 0) {
      Outcome o = from_errno(errno, true);
      return o.error == kErrFileExists ? Outcome{kErrAccessDenied} : o;
    }
    return {};
  });
}

uint16_t Dos::remove_directory(std::string_view path) {
  auto& s = *state_;
  DosPath p;
  if (uint16_t e = s.parse(path, PathUse::directory, p)) return s.finish(e);
  if (p.parts.empty()) return s.finish(kErrAccessDenied);
  const auto& current = s.current_directory(p.drive);
  if (current.size() >= p.parts.size() && std::equal(p.parts.begin(), p.parts.end(), current.begin())) {
    return s.finish(kErrCurrentDirectory);
  }
  return s.guarded(p.drive, Op::rmdir, true, [&]() -> Outcome {
    HostEntry e;
    if (Outcome o = s.locate(p, e); o.error || o.critical) return o;
    if (!e.exists || !S_ISDIR(e.st.st_mode)) return {kErrPathNotFound};
    if (::rmdir(e.host.c_str()) != 0) {
      Outcome o = from_errno(errno, true);
      return o.critical ? o : Outcome{kErrAccessDenied};  // not empty, busy, refused: DOS says 5
    }
    return {};
  });
}

uint16_t Dos::disk_free(int drive, DiskFree& out) {
  auto& s = *state_;
  int d = drive == 0 ? s.current_drive : drive - 1;
  const DriveSpec* spec = s.drives.find(d);
  if (!spec) return s.finish(kErrInvalidDrive);
  return s.guarded(d, Op::free_space, false, [&]() -> Outcome {
    fs::path root;
    if (Outcome o = s.root_of(d, root); o.error || o.critical) return o;
    constexpr uint32_t kSector = 512;
    if (spec->capacity) {
      uint32_t cluster = s.cluster_size(*spec);
      uint64_t total = spec->capacity / cluster;
      uint64_t used = s.used_bytes(root, cluster) / cluster;
      out = {cluster / kSector, kSector, uint32_t(total > used ? total - used : 0), uint32_t(total)};
      return {};
    }
    struct statvfs vfs {};
    if (statvfs(root.c_str(), &vfs) != 0) return from_errno(errno, false);
    uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    uint64_t total = uint64_t(vfs.f_blocks) * unit;
    uint64_t free = uint64_t(vfs.f_bavail) * unit;
    uint64_t cluster = std::max<uint64_t>(unit, kSector);
    while (total / cluster > 0xFFFFFFFFull) cluster *= 2;
    out = {uint32_t(cluster / kSector), kSector, uint32_t(free / cluster), uint32_t(total / cluster)};
    return {};
  });
}

void Dos::disk_reset() {
  auto& s = *state_;
  for (auto& [handle, f] : s.files) {
    if (f.fd >= 0) fdatasync(f.fd);
  }
  s.listings.clear();
}

// ----------------------------------------------------------------- files ---

namespace {

OpenFile device_file(std::string_view name) {
  OpenFile f;
  std::string base(name.substr(0, name.find('.')));
  bool printer = base == "PRN" || base == "LPT1" || base == "LPT2" || base == "LPT3";
  f.kind = printer ? OpenFile::Kind::printer : OpenFile::Kind::null_device;
  f.device = base;
  f.access = Access::read_write;
  return f;
}

}  // namespace

uint16_t Dos::open(std::string_view path, Access access, Handle& handle) {
  auto& s = *state_;
  if (uint8_t(access) > 2) return s.finish(kErrInvalidAccess);
  DosPath p;
  if (uint16_t e = s.parse(path, PathUse::file, p)) return s.finish(e);
  auto slot = s.free_handle();
  if (!slot) return s.finish(kErrTooManyOpenFiles);
  if (!p.parts.empty() && is_device_name(p.parts.back())) {
    s.files[*slot] = device_file(p.parts.back());
    handle = *slot;
    return 0;
  }
  return s.guarded(p.drive, Op::open, false, [&]() -> Outcome {
    HostEntry e;
    if (Outcome o = s.locate(p, e); o.error || o.critical) return o;
    if (p.parts.empty()) return {kErrAccessDenied};
    if (!e.exists) return {kErrFileNotFound};
    if (!S_ISREG(e.st.st_mode)) return {kErrAccessDenied};
    if (access != Access::read && host_read_only(e)) return {kErrAccessDenied};
    int flags = access == Access::read ? O_RDONLY : access == Access::write ? O_WRONLY : O_RDWR;
    int fd = ::open(e.host.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return from_errno(errno, access != Access::read);
    s.files[*slot] = OpenFile{OpenFile::Kind::file, fd, p.drive, access, e.host, s.drives.medium(letter_of(p.drive))};
    handle = *slot;
    return {};
  });
}

namespace {

uint16_t create_file(Dos::State& s, std::string_view path, uint8_t attributes, Handle& handle, bool exclusive) {
  if (attributes & (kAttrVolume | kAttrDirectory)) return s.finish(kErrAccessDenied);
  DosPath p;
  if (uint16_t e = s.parse(path, PathUse::file, p)) return s.finish(e);
  if (p.parts.empty()) return s.finish(kErrPathNotFound);
  auto slot = s.free_handle();
  if (!slot) return s.finish(kErrTooManyOpenFiles);
  if (is_device_name(p.parts.back())) {
    s.files[*slot] = device_file(p.parts.back());
    handle = *slot;
    return 0;
  }
  return s.guarded(p.drive, Op::create, true, [&]() -> Outcome {
    HostEntry e;
    if (Outcome o = s.locate(p, e); o.error || o.critical) return o;
    int fd = -1;
    if (e.exists) {
      if (exclusive) return {kErrFileExists};
      if (!S_ISREG(e.st.st_mode) || host_read_only(e)) return {kErrAccessDenied};
      fd = ::open(e.host.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
    } else {
      fd = ::open(e.host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    }
    if (fd < 0) {
      Outcome o = from_errno(errno, true);
      return (o.error == kErrFileExists && !exclusive) ? Outcome{kErrAccessDenied} : o;
    }
    // A new file without attributes reads as archive already; otherwise,
    // as DOS does, the file takes the attributes given.
    if (e.exists || (attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem))) {
      s.attributes.set(e.host, attributes | kAttrArchive);
    }
    s.files[*slot] = OpenFile{OpenFile::Kind::file, fd, p.drive, Access::read_write, e.host,
                              s.drives.medium(letter_of(p.drive))};
    handle = *slot;
    return {};
  });
}

}  // namespace

uint16_t Dos::create(std::string_view path, uint8_t attributes, Handle& handle) {
  return create_file(*state_, path, attributes, handle, false);
}

uint16_t Dos::create_new(std::string_view path, uint8_t attributes, Handle& handle) {
  return create_file(*state_, path, attributes, handle, true);
}

uint16_t Dos::read(Handle handle, void* buffer, uint32_t count, uint32_t& done) {
  auto& s = *state_;
  done = 0;
  OpenFile* f = s.file(handle);
  if (!f) return s.finish(kErrInvalidHandle);
  if (f->access == Access::write) return s.finish(kErrAccessDenied);
  if (f->kind != OpenFile::Kind::file) return 0;
  return s.guarded(f->drive, Op::read, false, [&]() -> Outcome {
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (done < count) {
      ssize_t n = ::read(f->fd, bytes + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return from_errno(errno, false);
      if (n == 0) break;
      done += uint32_t(n);
    }
    return {};
  });
}

uint16_t Dos::write(Handle handle, const void* buffer, uint32_t count, uint32_t& done) {
  auto& s = *state_;
  done = 0;
  OpenFile* f = s.file(handle);
  if (!f) return s.finish(kErrInvalidHandle);
  if (f->access == Access::read) return s.finish(kErrAccessDenied);
  if (f->kind == OpenFile::Kind::printer) f->printed.append(static_cast<const char*>(buffer), count);
  if (f->kind != OpenFile::Kind::file) {
    done = count;
    return 0;
  }
  return s.guarded(f->drive, Op::write, true, [&]() -> Outcome {
    off_t position = lseek(f->fd, 0, SEEK_CUR);
    if (position < 0) return from_errno(errno, true);
    f->written = true;
    if (count == 0) {  // DOS: a write of nothing cuts the file here
      if (ftruncate(f->fd, position) != 0) return from_errno(errno, true);
      return {};
    }
    uint64_t fits = count;
    const DriveSpec& spec = *s.drives.find(f->drive);
    if (spec.capacity) {
      fs::path root;
      if (Outcome o = s.root_of(f->drive, root); o.error || o.critical) return o;
      struct stat st {};
      fstat(f->fd, &st);
      uint64_t cluster = s.cluster_size(spec);
      uint64_t size = uint64_t(st.st_size);
      uint64_t total = spec.capacity / cluster * cluster;
      uint64_t used = s.used_bytes(root, uint32_t(cluster));
      uint64_t held = (size + cluster - 1) / cluster * cluster;
      uint64_t room = total > used ? total - used : 0;
      uint64_t limit = held + room / cluster * cluster;  // the largest this file can grow to
      fits = limit > uint64_t(position) ? std::min<uint64_t>(count, limit - uint64_t(position)) : 0;
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    while (done < fits) {
      ssize_t n = ::write(f->fd, bytes + done, fits - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == ENOSPC || errno == EDQUOT)) break;  // DOS reports a full disk as a short count
      if (n < 0) return from_errno(errno, true);
      done += uint32_t(n);
    }
    if (s.verify && fdatasync(f->fd) != 0 && errno == EIO) return Outcome::fail(kCritWriteFault);
    return {};
  });
}

uint16_t Dos::seek(Handle handle, int64_t offset, Whence whence, uint32_t& position) {
  auto& s = *state_;
  OpenFile* f = s.file(handle);
  if (!f) return s.finish(kErrInvalidHandle);
  if (uint8_t(whence) > 2) return s.finish(kErrInvalidFunction);
  if (f->kind != OpenFile::Kind::file) {
    position = 0;
    return 0;
  }
  return s.guarded(f->drive, Op::seek, false, [&]() -> Outcome {
    int64_t base = 0;
    if (whence == Whence::current) base = lseek(f->fd, 0, SEEK_CUR);
    if (whence == Whence::end) {
      struct stat st {};
      if (fstat(f->fd, &st) != 0) return from_errno(errno, false);
      base = st.st_size;
    }
    int64_t target = base + offset;
    if (base < 0 || target < 0 || target > int64_t(0xFFFFFFFF)) return {kErrSeek};
    if (lseek(f->fd, target, SEEK_SET) < 0) return from_errno(errno, false);
    position = uint32_t(target);
    return {};
  });
}

uint16_t Dos::close(Handle handle) {
  auto& s = *state_;
  OpenFile* f = s.file(handle);
  if (!f) return s.finish(kErrInvalidHandle);
  if (f->kind != OpenFile::Kind::file) {
    if (f->kind == OpenFile::Kind::printer) print_job(s.drives.printer, f->printed);
    s.files.erase(handle);
    return 0;
  }
  return s.guarded(f->drive, Op::close, false, [&]() -> Outcome {
    if (f->written && s.verify) fdatasync(f->fd);
    ::close(f->fd);
    if (f->written) s.attributes.mark_written(f->host);
    s.files.erase(handle);
    return {};
  });
}

uint16_t Dos::file_size(Handle handle, uint32_t& size) {
  auto& s = *state_;
  OpenFile* f = s.file(handle);
  if (!f) return s.finish(kErrInvalidHandle);
  size = 0;
  if (f->kind != OpenFile::Kind::file) return 0;
  struct stat st {};
  if (fstat(f->fd, &st) != 0) return s.finish(from_errno(errno, false).error);
  size = uint32_t(std::min<uint64_t>(uint64_t(st.st_size), 0xFFFFFFFF));  // too large reads as 0xFFFFFFFF
  return 0;
}

uint16_t Dos::remove(std::string_view path) {
  auto& s = *state_;
  DosPath p;
  if (uint16_t e = s.parse(path, PathUse::file, p)) return s.finish(e);
  if (p.parts.empty() || is_device_name(p.parts.back())) return s.finish(kErrAccessDenied);
  return s.guarded(p.drive, Op::remove, true, [&]() -> Outcome {
    HostEntry e;
    if (Outcome o = s.locate(p, e); o.error || o.critical) return o;
    if (!e.exists) return {kErrFileNotFound};
    if (S_ISDIR(e.st.st_mode) || host_read_only(e)) return {kErrAccessDenied};
    if (::unlink(e.host.c_str()) != 0) return from_errno(errno, true);
    return {};
  });
}

uint16_t Dos::rename(std::string_view from, std::string_view to) {
  auto& s = *state_;
  DosPath a, b;
  if (uint16_t e = s.parse(from, PathUse::file, a)) return s.finish(e);
  if (uint16_t e = s.parse(to, PathUse::file, b)) return s.finish(e);
  if (a.drive != b.drive) return s.finish(kErrNotSameDevice);
  if (a.parts.empty() || b.parts.empty() || is_device_name(b.parts.back())) return s.finish(kErrAccessDenied);
  return s.guarded(a.drive, Op::rename, true, [&]() -> Outcome {
    HostEntry source, target;
    if (Outcome o = s.locate(a, source); o.error || o.critical) return o;
    if (!source.exists) return {kErrFileNotFound};
    if (Outcome o = s.locate(b, target); o.error || o.critical) return o;
    if (target.exists) return {kErrAccessDenied};
    if (::rename(source.host.c_str(), target.host.c_str()) != 0) return from_errno(errno, true);
    return {};
  });
}

uint16_t Dos::get_attributes(std::string_view path, uint8_t& attributes) {
  auto& s = *state_;
  DosPath p;
  if (uint16_t e = s.parse(path, PathUse::file, p)) return s.finish(e);
  if (p.parts.empty()) return s.finish(kErrPathNotFound);
  return s.guarded(p.drive, Op::attributes, false, [&]() -> Outcome {
    HostEntry e;
    if (Outcome o = s.locate(p, e); o.error || o.critical) return o;
    if (!e.exists) return {kErrFileNotFound};
    attributes = s.attributes.get(e.host, e.st, e.host_name);
    return {};
  });
}

uint16_t Dos::set_attributes(std::string_view path, uint8_t attributes) {
  auto& s = *state_;
  if (attributes & (kAttrVolume | kAttrDirectory)) return s.finish(kErrAccessDenied);
  DosPath p;
  if (uint16_t e = s.parse(path, PathUse::file, p)) return s.finish(e);
  if (p.parts.empty()) return s.finish(kErrPathNotFound);
  return s.guarded(p.drive, Op::attributes, true, [&]() -> Outcome {
    HostEntry e;
    if (Outcome o = s.locate(p, e); o.error || o.critical) return o;
    if (!e.exists) return {kErrFileNotFound};
    if (int err = s.attributes.set(e.host, attributes)) return from_errno(err, true);
    return {};
  });
}

uint16_t Dos::get_file_time(Handle handle, uint16_t& date, uint16_t& time) {
  auto& s = *state_;
  OpenFile* f = s.file(handle);
  if (!f) return s.finish(kErrInvalidHandle);
  if (f->kind != OpenFile::Kind::file) {
    dos_stamp_of(::time(nullptr), date, time);
    return 0;
  }
  return s.guarded(f->drive, Op::attributes, false, [&]() -> Outcome {
    struct stat st {};
    if (fstat(f->fd, &st) != 0) return from_errno(errno, false);
    dos_stamp_of(st.st_mtime, date, time);
    return {};
  });
}

uint16_t Dos::set_file_time(Handle handle, uint16_t date, uint16_t time) {
  auto& s = *state_;
  OpenFile* f = s.file(handle);
  if (!f) return s.finish(kErrInvalidHandle);
  if (f->kind != OpenFile::Kind::file) return 0;
  return s.guarded(f->drive, Op::attributes, true, [&]() -> Outcome {
    timespec times[2] = {{0, UTIME_OMIT}, {host_time_of(date, time), 0}};
    if (futimens(f->fd, times) != 0) return from_errno(errno, true);
    return {};
  });
}

uint16_t Dos::host_path(std::string_view path, fs::path& out) {
  auto& s = *state_;
  DosPath p;
  if (uint16_t e = s.parse(path, PathUse::file, p)) return s.finish(e);
  return s.guarded(p.drive, Op::open, false, [&]() -> Outcome {
    HostEntry e;
    if (Outcome o = s.locate(p, e); o.error || o.critical) return o;
    out = e.host;
    return {};
  });
}

uint16_t Dos::full_path(std::string_view path, std::string& out) {
  auto& s = *state_;
  DosPath p;
  if (uint16_t e = s.parse(path, PathUse::directory, p)) return s.finish(e);
  out = p.text();
  return 0;
}

// ---------------------------------------------------------------- errors ---

uint16_t Dos::last_error() const { return state_->last_error; }
void Dos::set_last_error(uint16_t code) { state_->last_error = code; }
void Dos::set_critical_handler(CriticalHandler handler) { state_->handler = std::move(handler); }
void Dos::inject_fault(const Fault& fault) { state_->faults.push_back(fault); }
void Dos::clear_faults() { state_->faults.clear(); }
void Dos::set_handle_limit(int files) { state_->handle_limit = std::clamp(files, 8, 255); }

}  // namespace velm::platform
