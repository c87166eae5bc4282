/*
 * Turns DOS paths into open host descriptors and keeps the state the DOS services share. A path
 * text is parsed into a drive and normalized parts; the drive's root is opened or checked again,
 * the directories are walked one by one through their listings, and the last part is opened
 * beneath the directory reached. Directories reached by their own names stay open in a
 * most-recently-used list, and each reuse first compares device and inode with what the name holds
 * now. Around this, a check before each operation raises faults and medium errors, and the
 * critical-error handler decides between retry, failure and abort.
 */
#include "platform/dos.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include "platform/diskette_files.hpp"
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

// The same form walk_to builds part by part, since both serve as keys to the held directories:
// {DATA, SUB} gives DATA\SUB, and no parts give an empty text.
std::string join_dos(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += '\\';
    out += part;
  }
  return out;
}

// A file can still be closed, or its position moved, after its diskette was taken out.
bool needs_medium(Op op) { return op != Op::close && op != Op::seek; }

// ---------------------------------------------------------------- state ---

std::string DosPath::directory_text() const { return "\\" + join_dos(parts); }
std::string DosPath::text() const { return std::string(1, letter_of(drive)) + ":" + directory_text(); }

// "data/sub/memo.txt" gives "data/sub"; a name without a slash lies in the root and gives "".
std::string HostEntry::dir_relative() const {
  auto slash = relative.rfind('/');
  return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

// Most errors become plain DOS numbers. A read-only file system and an I/O error become critical
// errors instead, and `writing` matters only for the latter.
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
  notes.reserve(kMaxNotes);
  // Recorded before any directory is set: current_directory() takes a differing medium for a
  // change and would clear the initial directory at its first call.
  for (int d = 0; d < 26; ++d) cwd_medium[d] = drives.medium(letter_of(d));
  // The configured drive if it exists, else C (2), else the first letter in the table.
  current_drive = drives.find(drives.initial_drive) ? drives.initial_drive : 2;
  if (!drives.find(current_drive) && !drives.letters().empty())
    current_drive = drives.letters().front() - 'A';
  std::string_view initial = drives.initial_directory;
  for (std::size_t start = 0; start < initial.size();) {
    auto end = initial.find('\\', start);
    if (end == std::string_view::npos) end = initial.size();
    auto name = normalize_dos_name(initial.substr(start, end - start), false);
    if (!name) {
      // One unusable name drops the parts already taken too, so the drive starts at its root and
      // not halfway down.
      cwd[current_drive].clear();
      break;
    }
    cwd[current_drive].push_back(*name);
    start = end + 1;
  }
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry = *e;
    // Split at the first '=', so a value may hold more of them; an entry without one is left out.
    auto eq = entry.find('=');
    if (eq != std::string_view::npos) environment.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
  }
}

Dos::State::~State() = default;

// A medium change is noticed only here, when the directory is next asked for; the drive is then
// back at its root. `drive` indexes the arrays directly, so it must be 0 to 25.
const std::vector<std::string>& Dos::State::current_directory(int drive) {
  auto medium = drives.medium(letter_of(drive));
  if (medium != cwd_medium[drive]) {
    cwd[drive].clear();
    cwd_medium[drive] = medium;
  }
  return cwd[drive];
}

// Answers 0 or a DOS error number, and does not test whether the parts exist. After a failure
// `out` may be half filled.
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
  // Only one leading separator is taken, so a second one leaves an empty piece, refused below.
  // Without any, "C:MEMO.TXT" starts from C's own current directory.
  if (!text.empty() && is_separator(text.front())) {
    text.remove_prefix(1);
  } else {
    out.parts = current_directory(drive);
  }
  // Tested after the leading separator is gone, so "\" alone passes as the root. Where a trailing
  // one is allowed, "DATA\" splits into DATA alone, with no empty piece after it.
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
    bool last = i + 1 == pieces.size();
    auto name = normalize_dos_name(piece, use == PathUse::pattern && last);
    // A device name as the last part passes here; locate() refuses it as a host entry.
    if (!name || (!last && is_device_name(*name))) return kErrPathNotFound;  // a device holds no files
    out.parts.push_back(*name);
  }
  // Length of the directory part with its leading backslash, the last part left out:
  // \DATA\SUB\MEMO.TXT counts 1 + 4 + (3 + 1) = 9.
  std::size_t directory = 1;
  for (std::size_t i = 0; i + 1 < out.parts.size(); ++i) directory += out.parts[i].size() + (i ? 1 : 0);
  if (directory > kMaxDirectory) return kErrPathNotFound;
  return 0;
}

Outcome Dos::State::root_of(int drive, const HostRoot*& root) {
  const DriveSpec* spec = drives.find(drive);
  if (!spec) return {kErrInvalidDrive};
  HeldRoot& held = roots[drive];
  const uint64_t serial = drives.mount_serial(letter_of(drive));
  // A new mount serial makes the root held for the earlier mount worthless, even if it is still in
  // place.
  const bool mounted = held.root.fd && held.serial == serial;
  if (!mounted || !root_in_place(held.root)) {
    // Opened once per mount: a root removed, moved away or replaced (by a
    // link to anywhere, say) is a medium gone, not a path to open again.
    // Only a removable drive's slot may come to hold another directory, a
    // medium changed by hand; it is opened as the first was, through no
    // link that was not there then.
    const bool removable = spec->kind == DriveKind::removable;
    if (mounted && !removable) return Outcome::fail(kCritNotReady);
    auto medium = drives.medium(letter_of(drive));
    HostRoot opened;
    if (!medium || !open_root(medium->string(), resolver, opened, !mounted || held.root.named_by_link)) {
      // Only a failed first opening clears the slot. Later in the same mount the old root stays
      // recorded, so the next try still counts as mounted and keeps its rule about links.
      if (!mounted) held = HeldRoot{};
      return removable ? Outcome::fail(kCritNotReady) : Outcome{kErrPathNotFound};
    }
    held = HeldRoot{serial, std::move(opened)};
    // Directories held beneath the former root belong to another tree now.
    std::erase_if(held_dirs, [&](const HeldDirectory& h) { return h.drive == drive; });
  }
  choose_resolver(held.root, resolver);
  root = &held.root;
  return {};
}

Dos::Resolution Dos::resolution(char letter) {
  const HostRoot* root = nullptr;
  int drive = std::toupper(static_cast<unsigned char>(letter)) - 'A';
  // The range is tested first because root_of() indexes its array with the drive.
  if (drive < 0 || drive >= 26 || state_->root_of(drive, root).failed()) return {};
  return {root->resolver == Resolver::kernel, root->kernel_lookups};
}

namespace {

// Reads errno, so it must come directly after the call that failed.
Outcome listing_failed() { return errno == EIO ? Outcome::fail(kCritReadFault) : Outcome{kErrPathNotFound}; }

// The entry as opened: only regular files and directories are handed on.
// `st` is its status where it was looked at while opening.
Outcome check_entry(HostEntry& out, int err, const struct stat* st = nullptr) {
  if (!out.fd) {
    switch (err) {
      // Success with no descriptor: callers must look at `fd` to tell a missing entry from one
      // found.
      case ENOENT: return {};  // no such entry; a link that leads nowhere gives ELOOP
      case EIO: return Outcome::fail(kCritReadFault);
      case EMFILE:
      case ENFILE:
      case ENOMEM: return from_errno(err, false);
      default: return {kErrAccessDenied};
    }
  }
  if (st) {
    out.st = *st;
  } else if (fstat(out.fd.get(), &out.st) != 0) {
    return from_errno(errno, false);
  }
  if (!S_ISREG(out.st.st_mode) && !S_ISDIR(out.st.st_mode)) {
    // Closed before the refusal, so that no caller is left holding a pipe, socket or device.
    out.fd.reset();
    return {kErrAccessDenied};
  }
  return {};
}

}  // namespace

// Leaves in `out` the directory that the first `count` parts lead to: its descriptor, its host
// path beneath the root, and whether it was reached through no link.
Outcome Dos::State::walk_to(const DosPath& path, std::size_t count, HostEntry& out) {
  out = HostEntry{};
  if (Outcome o = root_of(path.drive, out.root); o.failed()) return o;
  const HostRoot& root = *out.root;
  HeldRoot& held_root = roots[path.drive];
  // Opened once for each held root; root_of() replaces the whole HeldRoot, and this descriptor
  // goes with it.
  if (!held_root.dir)
    held_root.dir = SharedFd(Fd(openat(root.fd.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC)));
  if (!held_root.dir) return listing_failed();
  out.dir = held_root.dir;
  const int link_rule = follow_links ? 0 : O_NOFOLLOW;
  bool by_name = true;  // every directory so far reached by its own name, through no link
  std::string dos_path;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) dos_path += '\\';
    dos_path += path.parts[i];
    // A hit spares reading the parent's listing and opening the directory. Past a link nothing is
    // looked up or held.
    if (const HeldDirectory* held_dir =
            by_name ? held_directory(path.drive, dos_path, out.dir.get()) : nullptr) {
      out.dir = held_dir->fd;
      out.relative = held_dir->relative;
      continue;
    }
    auto listing = listings.get(out.dir.get());
    if (!listing) return listing_failed();
    const DirEntry* entry = listing->find(path.parts[i]);
    // A missing directory on the way is error 3, not the "file not found" of a last component.
    if (!entry) return {kErrPathNotFound};
    struct stat st {};
    Fd next =
        open_child(root, out.dir.get(), out.relative, entry->host, O_PATH | O_DIRECTORY | link_rule, &st);
    if (!next) return listing_failed();
    const std::string host = entry->host;
    if (by_name) hold(path.drive, dos_path, out, host, next, st);
    // hold() empties `next` when it keeps the directory and puts it at the front of the list. If
    // `next` is still open, a link was followed or the name changed meanwhile, and the walk goes
    // on with a descriptor of its own.
    if (!next) {  // held from now on
      out.dir = held_dirs.front().fd;
    } else {
      by_name = false;
      out.dir = SharedFd(std::move(next));
    }
    out.relative = join_host(out.relative, host);
  }
  out.dir_held = by_name;
  return {};
}

// Opens what the path names. For a missing entry it succeeds without a descriptor, leaving in
// `out` the parent directory and the host name to use.
Outcome Dos::State::locate(const DosPath& path, HostEntry& out, int flags) {
  const std::size_t directories = path.parts.empty() ? 0 : path.parts.size() - 1;
  if (Outcome o = walk_to(path, directories, out); o.failed()) return o;
  const HostRoot& root = *out.root;
  // Nothing but a regular file or a directory is opened for access (see
  // open_child), so nothing can block the open.
  flags |= O_NOCTTY;
  if (path.parts.empty()) {
    out.fd = Fd(openat(root.fd.get(), ".", flags | O_CLOEXEC));
    return check_entry(out, errno);
  }
  const std::string& name = path.parts.back();
  if (is_device_name(name)) return {kErrAccessDenied};  // never a host entry, whatever the call
  struct stat st {};
  // Only for O_PATH: a duplicate shares the mode of the held descriptor, which can neither read
  // nor write.
  if ((flags & O_PATH) && out.dir_held) {
    // A directory held already is taken again as it is, without a lookup.
    if (const HeldDirectory* held_dir =
            held_directory(path.drive, join_dos(path.parts), out.dir.get(), &st)) {
      out.host_name = held_dir->host_name;
      out.relative = held_dir->relative;
      // The caller gets a descriptor of its own, since the held one may be dropped at any later
      // lookup.
      out.fd = Fd(fcntl(held_dir->fd.get(), F_DUPFD_CLOEXEC, 0));
      return check_entry(out, errno, &st);
    }
  }
  auto listing = listings.get(out.dir.get());
  if (!listing) return listing_failed();
  const DirEntry* entry = listing->find(name);
  // With no entry listed, the DOS name itself is tried, and serves as the host name of a file to
  // be made.
  out.host_name = entry ? entry->host : name;
  const int link_rule = follow_links ? 0 : O_NOFOLLOW;
  out.fd = open_child(root, out.dir.get(), out.relative, out.host_name, flags | link_rule, &st);
  // Saved at once, as building the path below may change errno.
  int err = errno;
  out.relative = join_host(out.relative, out.host_name);
  return check_entry(out, err, &st);
}

namespace {

// Shared by all drives; it bounds the descriptors kept open.
constexpr std::size_t kHeldDirectories = 64;

bool same_directory(const struct stat& st, dev_t dev, ino_t ino) {
  return S_ISDIR(st.st_mode) && st.st_dev == dev && st.st_ino == ino;
}

}  // namespace

// The pointer is to the front of the list and holds only until the list next changes. `parent`
// must be the directory that holds the last part of `path`.
const Dos::State::HeldDirectory* Dos::State::held_directory(int drive, const std::string& path, int parent,
                                                            struct stat* found) {
  if (listings.rebuilds() != held_rebuilds) {
    // A listing changed behind the program: a DOS name may lead elsewhere now.
    held_dirs.clear();
    held_rebuilds = listings.rebuilds();
  }
  const uint64_t serial = roots[drive].serial;
  auto it = std::find_if(held_dirs.begin(), held_dirs.end(),
                         [&](const HeldDirectory& h) { return h.drive == drive && h.path == path; });
  if (it == held_dirs.end()) return nullptr;
  struct stat st {};
  // The name is looked at without following a link, so a link or another directory put in its
  // place is a miss and drops the entry.
  if (it->serial != serial || fstatat(parent, it->host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !same_directory(st, it->dev, it->ino)) {
    held_dirs.erase(it);
    return nullptr;
  }
  if (found) *found = st;
  // Moves the entry found to the front: [A, B, C] with C found becomes [C, A, B], so the last is
  // the least recently used.
  std::rotate(held_dirs.begin(), it, it + 1);
  return &held_dirs.front();
}

// Takes `fd` over only when it holds the directory; on a refusal the caller still owns it.
void Dos::State::hold(int drive, const std::string& path, const HostEntry& parent,
                      const std::string& host_name, Fd& fd, const struct stat& opened) {
  // Only the directory its name holds, not one a link there leads to.
  struct stat named {};
  if (fstatat(parent.dir.get(), host_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !same_directory(named, opened.st_dev, opened.st_ino)) {
    return;
  }
  // The old entry for this path goes before the size is tested, so replacing it pushes out no
  // other.
  std::erase_if(held_dirs, [&](const HeldDirectory& h) { return h.drive == drive && h.path == path; });
  if (held_dirs.size() == kHeldDirectories) held_dirs.pop_back();
  held_dirs.insert(held_dirs.begin(),
                   HeldDirectory{drive, roots[drive].serial, path, join_host(parent.relative, host_name),
                                 host_name, SharedFd(std::move(fd)), opened.st_dev, opened.st_ino});
}

// Drops a directory and all beneath it. The '/' test keeps neighbours: "data" drops "data" and
// "data/sub", but not "data2".
void Dos::State::let_go(int drive, const std::string& relative) {
  std::erase_if(held_dirs, [&](const HeldDirectory& h) {
    return h.drive == drive && h.relative.starts_with(relative) &&
           (h.relative.size() == relative.size() || h.relative[relative.size()] == '/');
  });
}

// The order counts: the observer sees even operations that fail, and an injected fault comes
// before the drive, medium and write-protection checks.
Outcome Dos::State::precheck(int drive, Op op, bool writes) {
  if (operation_observer) operation_observer(drive, op);
  for (Fault& fault : faults) {
    if (fault.sector) continue;  // a bad sector fails only the accesses that touch it
    int fault_drive = std::toupper(static_cast<unsigned char>(fault.drive)) - 'A';
    if (fault.times != 0 && fault_drive == drive && (fault.op == Op::any || fault.op == op)) {
      // With after = 2 and times = 1, two matching operations pass this fault and the third fails.
      // While it waits, later faults in the list may still strike.
      if (fault.after > 0) {
        --fault.after;
        continue;
      }
      // -1 is never counted down and so lasts until cleared; 0 marks a spent fault, which stays in
      // the list.
      if (fault.times > 0) --fault.times;
      return Outcome::fail(fault.critical_code);
    }
  }
  const DriveSpec* spec = drives.find(drive);
  if (!spec) return {kErrInvalidDrive};  // taken away meanwhile, by a critical-error handler say
  if (needs_medium(op) && spec->kind == DriveKind::removable && !drives.medium(letter_of(drive))) {
    return Outcome::fail(kCritNotReady);
  }
  if (writes && spec->write_protected) return Outcome::fail(kCritWriteProtect);
  return {};
}

// True means the operation fails, false that the caller is to repeat it.
bool Dos::State::ask(int drive, uint8_t code, bool writes, const std::string& device) {
  if (!handler) return true;
  CriticalError error;
  error.error_value = code;
  // A disk write gives 0x08 + 0x10 + 0x01 = 0x19, a write to a character device 0x99. Ignore is
  // not offered, and an answer of ignore counts as fail.
  error.ah =
      kCritFailAllowed | kCritRetryAllowed | (writes ? kCritWrite : 0) | (device.empty() ? 0 : kCritNotDisk);
  error.drive = uint8_t(drive);
  error.device = device;
  switch (handler(error)) {
    case CriticalAnswer::retry: return false;
    case CriticalAnswer::abort: throw ProgramEnd{kCriticalAbortExitCode};
    default: return true;
  }
}

// Guards an open handle against a swapped medium: the root's device and inode must be those
// recorded in the open file.
Outcome Dos::State::on_its_medium(const OpenFile& f, Op op) {
  if (!drives.find(f.drive)) return {kErrInvalidHandle};
  if (!needs_medium(op)) return {};
  if (f.fat) return diskette_file_present(*this, f);
  const HostRoot* root = nullptr;
  // A critical error is passed on as such, for the handler to offer a retry; other failures mean
  // the handle is no longer good.
  if (Outcome o = root_of(f.drive, root); o.failed()) return o.critical ? o : Outcome{kErrInvalidHandle};
  if (root->dev != f.medium_dev || root->ino != f.medium_ino) return {kErrInvalidHandle};  // another medium
  return {};
}

OpenFile* Dos::State::file(Handle handle) {
  auto it = files.find(handle);
  return it == files.end() ? nullptr : &it->second;
}

// Lowest free number first, above the five standard handles: a limit of 20 leaves 5 to 19.
std::optional<Handle> Dos::State::free_handle() const {
  for (int h = 5; h < handle_limit; ++h) {
    if (!files.count(Handle(h))) return Handle(h);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- drives ---

Dos::Dos(DriveTable drives) : state_(std::make_unique<State>(std::move(drives))) {}
// Defined here, where State is complete, as unique_ptr needs to delete it.
Dos::~Dos() = default;

DriveTable& Dos::drives() { return state_->drives; }
int Dos::current_drive() const { return state_->current_drive; }

// ---------------------------------------------------------------- errors ---

uint16_t Dos::last_error() const { return state_->last_error; }
void Dos::set_last_error(uint16_t code) { state_->last_error = code; }
CriticalHandler Dos::set_critical_handler(CriticalHandler handler) {
  return std::exchange(state_->handler, std::move(handler));
}
// precheck() goes through faults in the order they were added, and the first that strikes ends its
// search.
void Dos::inject_fault(const Fault& fault) { state_->faults.push_back(fault); }
void Dos::clear_faults() { state_->faults.clear(); }
void Dos::set_operation_observer(std::function<void(int, Op)> observer) {
  state_->operation_observer = std::move(observer);
}
uint64_t Dos::directory_reads() const { return state_->listings.reads() + state_->space_walk_reads; }
// At least 8 leaves handles 5 to 7 to give out. Lowering the limit closes nothing: files open
// above it stay usable.
void Dos::set_handle_limit(int files) { state_->handle_limit = std::clamp(files, 8, 255); }

}  // namespace velm::platform
