#include "platform/host.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <vector>

namespace velm::platform {
namespace {

constexpr int kMaxLinks = 40;     // as the kernel allows in one resolution
constexpr int kKernelTries = 16;  // openat2 answers EAGAIN when a rename raced a ".."

int openat2_call(int dir, const char* path, int flags, mode_t mode, uint64_t resolve = 0) {
  // openat2 refuses with EINVAL the flags that openat quietly drops from O_PATH.
  if (flags & O_PATH) flags &= O_PATH | O_DIRECTORY | O_NOFOLLOW;
  open_how how{};
  how.flags = uint64_t(flags | O_CLOEXEC);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | resolve;
  return int(syscall(SYS_openat2, dir, path, &how, sizeof how));
}

std::string proc_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

void split_into(std::string_view path, std::deque<std::string>& out) {
  std::vector<std::string> parts;
  for (std::size_t start = 0; start <= path.size();) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  out.insert(out.begin(), parts.begin(), parts.end());
}

// 1 when the entry is a link (its target read), 0 when it is none, -1 when
// it is a link we do not follow (errno set). `opened` is what opening the
// entry with O_NOFOLLOW gave, with `err` its errno.
int read_link(int dir, const std::string& name, const Fd& opened, int flags, int err, std::string& target) {
  Fd link;
  if (opened) {
    struct stat st {};
    if (!(flags & O_PATH) || fstat(opened.get(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
  } else {
    if (err != ELOOP && err != ENOTDIR) return 0;
    link = Fd(openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!link || fstat(link.get(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
  }
  int fd = opened ? opened.get() : link.get();
  // Links of /proc lead to whatever a process holds open, not to a place.
  struct statfs fs {};
  if (fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC) {
    errno = ELOOP;
    return -1;
  }
  char buffer[PATH_MAX];
  ssize_t n = readlinkat(fd, "", buffer, sizeof buffer);
  if (n < 0 || n == ssize_t(sizeof buffer)) {
    errno = ELOOP;
    return -1;
  }
  target.assign(buffer, std::size_t(n));
  return 1;
}

// An absolute link target made relative to the root, when it points inside.
bool inside_root(const std::string& root, std::string& target) {
  if (root == "/") return true;
  if (target.compare(0, root.size(), root) != 0 ||
      (target.size() > root.size() && target[root.size()] != '/')) {
    return false;
  }
  target.erase(0, root.size());
  return true;
}

// The resolution of open_beneath done by hand: every component opened from
// the directory before it with O_NOFOLLOW, every link read through its own
// descriptor and resolved again from where it stands, ".." taken back along
// the directories we came through and refused at the root.
Fd walk(const HostRoot& root, std::string_view relative, int flags, mode_t mode) {
  std::vector<Fd> dirs;
  dirs.emplace_back(openat(root.fd.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dirs.back()) return {};
  std::deque<std::string> todo;
  split_into(relative, todo);
  for (int links = 0;;) {
    while (!todo.empty() && todo.front() == ".") todo.pop_front();
    if (todo.empty()) return Fd(openat(dirs.back().get(), ".", flags | O_CLOEXEC, mode));
    std::string name = std::move(todo.front());
    todo.pop_front();
    if (name == "..") {
      if (dirs.size() == 1) {
        errno = EXDEV;
        return {};
      }
      dirs.pop_back();
      continue;
    }
    bool last = todo.empty();
    int step = last ? flags : O_PATH;
    Fd fd(openat(dirs.back().get(), name.c_str(), step | O_NOFOLLOW | O_CLOEXEC, mode));
    int err = errno;
    std::string target;
    int link = read_link(dirs.back().get(), name, fd, step, err, target);
    if (link < 0) return {};
    if (link == 0) {
      if (!fd || last) {
        errno = err;
        return fd;
      }
      struct stat st {};
      if (fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return {};
      }
      dirs.push_back(std::move(fd));
      continue;
    }
    if ((last && (flags & O_NOFOLLOW)) || ++links > kMaxLinks) {
      errno = ELOOP;
      return {};
    }
    if (target.starts_with('/')) {
      if (!inside_root(root.host, target)) {
        errno = EXDEV;
        return {};
      }
      dirs.resize(1);
    }
    split_into(target, todo);
  }
}

// O_PATH lets the kernel resolve from a real directory, so this asks what
// every drive will ask: a path beneath the root it holds.
bool kernel_resolves_beneath(int dir) {
  int fd = openat2_call(dir, ".", O_PATH, 0);
  if (fd < 0) return false;  // ENOSYS, or a sandbox that refuses the call
  ::close(fd);
  return true;
}

// lstat on "dir/" follows the link that "dir" may be.
std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool is_link_at(int dir, std::string_view name) {
  struct stat st {};
  return fstatat(dir, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The entry `name` opened with `flags` (open_child's rules for links), its
// kind unchecked; with O_PATH, `st` says what it is.
Fd find_child(const HostRoot& root, int dir, std::string_view dir_relative, std::string_view name, int flags,
              struct stat& st) {
  std::string entry(name);
  Fd fd(openat(dir, entry.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
  int err = errno;
  st = {};
  bool link = fd ? (flags & O_PATH) && fstat(fd.get(), &st) == 0 && S_ISLNK(st.st_mode)
                 : (err == ELOOP || err == ENOTDIR) && is_link_at(dir, name);
  if (!link || (flags & O_NOFOLLOW)) {
    if (!fd) errno = link ? ELOOP : err;
    return fd;
  }
  Fd followed = open_beneath(root, join_host(dir_relative, name), flags);
  if (!followed && (errno == ENOENT || errno == EXDEV)) errno = ELOOP;
  if (followed && (flags & O_PATH) && fstat(followed.get(), &st) != 0) return {};
  return followed;
}

// Opens for access the file an O_PATH descriptor holds, whatever its name
// leads to by now: a directory through itself, a file through its /proc
// link.
Fd reopen(int found, bool directory, int flags) {
  int access = (flags & ~O_NOFOLLOW) | O_CLOEXEC;
  if (directory) return Fd(openat(found, ".", access));
  return Fd(open(proc_path(found).c_str(), access));
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Resolver best_resolver() {
  static const Resolver resolver = [] {
    Fd top(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    return top && kernel_resolves_beneath(top.get()) ? Resolver::kernel : Resolver::walk;
  }();
  return resolver;
}

bool open_root(const std::string& host, Resolver wanted, HostRoot& out, bool link_allowed) {
  out.named_by = without_trailing_slashes(host);
  Fd fd(open(out.named_by.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | (link_allowed ? 0 : O_NOFOLLOW)));
  struct stat st {};
  if (!fd || fstat(fd.get(), &st) != 0) return false;
  char buffer[PATH_MAX];
  ssize_t n = readlink(proc_path(fd.get()).c_str(), buffer, sizeof buffer - 1);
  if (n > 0 && buffer[0] == '/') {
    out.host.assign(buffer, std::size_t(n));
  } else if (realpath(host.c_str(), buffer)) {
    out.host = buffer;
  } else {
    return false;
  }
  struct stat named {};
  if (lstat(out.named_by.c_str(), &named) != 0) return false;
  out.named_by_link = S_ISLNK(named.st_mode);
  out.fd = std::move(fd);
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  if (!root_in_place(out)) {  // swapped while being opened
    errno = ENOENT;
    return false;
  }
  out.kernel_resolves = kernel_resolves_beneath(out.fd.get());
  choose_resolver(out, wanted);
  return true;
}

void choose_resolver(HostRoot& root, Resolver wanted) {
  root.resolver = wanted == Resolver::kernel && root.kernel_resolves ? Resolver::kernel : Resolver::walk;
}

bool root_in_place(const HostRoot& root) {
  // A root removed has no path that leads to it.
  struct stat st {};
  if (lstat(root.named_by.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode) && (!root.named_by_link || stat(root.named_by.c_str(), &st) != 0)) return false;
  return st.st_dev == root.dev && st.st_ino == root.ino;
}

Fd open_beneath(const HostRoot& root, std::string_view relative, int flags, mode_t mode) {
  if (root.resolver == Resolver::kernel) {
    std::string path = relative.empty() ? std::string(".") : std::string(relative);
    for (int tries = 0; tries < kKernelTries; ++tries) {
      ++root.kernel_lookups;
      int fd = openat2_call(root.fd.get(), path.c_str(), flags, mode);
      if (fd >= 0) return Fd(fd);
      if (errno != EAGAIN) break;
    }
    // The kernel refuses every absolute link, also one that points back
    // into the drive; the walk sorts those out, and takes over when the
    // kernel keeps asking to try again.
    if (errno != EXDEV && errno != EAGAIN && errno != ENOSYS) return {};
  }
  return walk(root, relative, flags, mode);
}

Fd open_directory_beneath(const HostRoot& root, std::string_view relative) {
  constexpr int kRead = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;
  if (root.resolver == Resolver::kernel) {
    std::string path = relative.empty() ? std::string(".") : std::string(relative);
    int fd = openat2_call(root.fd.get(), path.c_str(), kRead, 0, RESOLVE_NO_SYMLINKS);
    if (fd >= 0 || errno != EAGAIN) return Fd(fd);
  }
  Fd dir(openat(root.fd.get(), ".", kRead | O_CLOEXEC));
  std::deque<std::string> parts;
  split_into(relative, parts);
  for (const auto& name : parts) {
    if (!dir) break;
    dir = Fd(openat(dir.get(), name.c_str(), kRead | O_CLOEXEC));
  }
  return dir;
}

Fd open_child(const HostRoot& root, int dir, std::string_view dir_relative, std::string_view name, int flags,
              struct stat* opened) {
  struct stat seen {};
  if (flags & O_PATH) {
    Fd fd = find_child(root, dir, dir_relative, name, flags, seen);  // looked at, to tell links
    if (opened) *opened = seen;
    return fd;
  }
  Fd found = find_child(root, dir, dir_relative, name, O_PATH | (flags & (O_NOFOLLOW | O_DIRECTORY)), seen);
  if (!found) return {};
  if (S_ISLNK(seen.st_mode)) {  // what O_NOFOLLOW leaves of a link
    errno = ELOOP;
    return {};
  }
  if (!S_ISREG(seen.st_mode) && !S_ISDIR(seen.st_mode)) {
    errno = ENXIO;
    return {};
  }
  Fd fd = reopen(found.get(), S_ISDIR(seen.st_mode), flags);
  if (!fd && !S_ISDIR(seen.st_mode) && access("/proc/self/fd", X_OK) != 0) {
    // No /proc to reopen through (none mounted, or closed to a process that
    // is not dumpable): the name is resolved again, and the open kept only
    // when it reached the file looked at. O_NONBLOCK keeps whatever was
    // swapped in meanwhile from blocking.
    struct stat unused {};
    fd = find_child(root, dir, dir_relative, name, flags | O_NONBLOCK, unused);
    int now = fd ? fcntl(fd.get(), F_GETFL) : -1;
    if (now >= 0 && !(flags & O_NONBLOCK)) fcntl(fd.get(), F_SETFL, now & ~O_NONBLOCK);
  }
  struct stat st {};
  if (fd && (fstat(fd.get(), &st) != 0 || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino)) {
    errno = ENXIO;
    return {};
  }
  if (opened) *opened = st;
  return fd;
}

std::string join_host(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty()) out += '/';
  out += name;
  return out;
}

namespace {

// An O_PATH descriptor takes no f*xattr call, but its /proc link does, as
// does any other descriptor's: one call serves both wherever /proc can be
// reached. Without it, the descriptor is asked itself.
bool proc_unreachable(int err) { return err == ENOENT || err == EACCES || err == EPERM || err == ENOTDIR; }

}  // namespace

ssize_t fd_getxattr(int fd, const char* name, void* value, std::size_t size) {
  ssize_t n = getxattr(proc_path(fd).c_str(), name, value, size);
  if (n < 0 && proc_unreachable(errno)) n = fgetxattr(fd, name, value, size);
  return n;
}

int fd_setxattr(int fd, const char* name, const void* value, std::size_t size) {
  int r = setxattr(proc_path(fd).c_str(), name, value, size, 0);
  if (r < 0 && proc_unreachable(errno)) r = fsetxattr(fd, name, value, size, 0);
  return r;
}

ssize_t entry_getxattr(int dir, const std::string& name, const char* attribute, void* value,
                       std::size_t size) {
  ssize_t n = lgetxattr((proc_path(dir) + "/" + name).c_str(), attribute, value, size);
  if (n >= 0 || !proc_unreachable(errno)) return n;
  Fd entry(openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  return entry ? fd_getxattr(entry.get(), attribute, value, size) : -1;
}

bool entry_writable(int dir, const std::string& name) {
  if (faccessat(dir, name.c_str(), W_OK, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  Fd entry(openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  return entry && fd_writable(entry.get());
}

int fd_chmod(int fd, mode_t mode) {
  int r = fchmod(fd, mode);
  if (r < 0 && errno == EBADF) r = chmod(proc_path(fd).c_str(), mode);
  return r;
}

int fd_chown(int fd, uid_t uid, gid_t gid) { return fchownat(fd, "", uid, gid, AT_EMPTY_PATH); }

int fd_set_mtime(int fd, const timespec& mtime) {
  const timespec times[2] = {{0, UTIME_OMIT}, mtime};
  int r = futimens(fd, times);
  if (r < 0 && errno == EBADF) r = utimensat(AT_FDCWD, proc_path(fd).c_str(), times, 0);
  return r;
}

bool fd_writable(int fd) {
  if (faccessat(fd, "", W_OK, AT_EMPTY_PATH) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  return access(proc_path(fd).c_str(), W_OK) == 0 || errno == ENOENT;  // kernels before 5.8
}

}  // namespace velm::platform
