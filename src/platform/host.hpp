#pragma once
// Host files reached beneath a drive's root. A drive holds its root open as
// a directory descriptor, and every DOS call finds its host file from there,
// one component at a time, acting on the descriptors it got and never on a
// path string again: whatever another process swaps in meanwhile, nothing
// outside the root is reached.

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace velm::platform {

// An owned host descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// A descriptor shared by whoever holds it, closed with the last: the
// directories a drive keeps open are handed out so, and stay open for a
// call that holds one when the drive lets it go.
class SharedFd {
 public:
  SharedFd() = default;
  explicit SharedFd(Fd fd) : fd_(std::make_shared<Fd>(std::move(fd))) {}
  int get() const { return fd_ ? fd_->get() : -1; }
  explicit operator bool() const { return fd_ && *fd_; }

 private:
  std::shared_ptr<Fd> fd_;
};

// How links are followed beneath a root: by the kernel (openat2 with
// RESOLVE_BENEATH), or by our own walk, one component at a time with
// O_NOFOLLOW, for kernels without openat2 (before Linux 5.6) and sandboxes
// that refuse it. best_resolver() says what this host can do.
enum class Resolver : uint8_t { kernel, walk };
Resolver best_resolver();

// A drive's root, held open while the drive or its medium is mounted.
struct HostRoot {
  Fd fd;                 // O_PATH directory
  std::string host;      // its canonical host path when mounted: where absolute links into the drive point
  std::string named_by;  // the path the drive was configured with
  bool named_by_link = false;  // that path was a link when the root was opened
  dev_t dev = 0;
  ino_t ino = 0;
  bool kernel_resolves = false;  // openat2 answers beneath this very root
  Resolver resolver = Resolver::walk;
  // openat2 calls made beneath it: tests tell the resolvers apart by it.
  mutable uint64_t kernel_lookups = 0;
};

// Opens the host directory that a drive's root is, links beneath it
// resolved by the kernel where `wanted` is kernel and it works there; false
// with errno set. Without `link_allowed`, `host` must not itself be a link.
bool open_root(const std::string& host, Resolver wanted, HostRoot& out, bool link_allowed = true);
// Switches the resolver of a held root (the kernel's only where it works).
void choose_resolver(HostRoot& root, Resolver wanted);
// The root is still what its configured path names: not removed, the path
// no link unless it was one at opening, and leading to the same directory.
// A root that is not is never opened again by its path while the drive or
// medium stays mounted: whoever swapped it could point the drive anywhere.
bool root_in_place(const HostRoot& root);

// Opens `relative` (host names joined by '/', "" for the root itself)
// beneath the root with open(2) flags. Links are followed while they stay
// inside the root, the last one not when O_NOFOLLOW is given; links of
// /proc are never followed. Fails with EXDEV for a path that leads out.
Fd open_beneath(const HostRoot& root, std::string_view relative, int flags, mode_t mode = 0);

// Opens for reading the directory `relative` beneath the root through no
// link at all, neither of the path nor at its end.
Fd open_directory_beneath(const HostRoot& root, std::string_view relative);

// Opens `name` inside `dir`, a directory opened beneath the root whose host
// path from the root is `dir_relative`. The entry itself is opened without
// following; a link is then followed as open_beneath does, unless O_NOFOLLOW
// is given. A link that leads nowhere inside the root fails with ELOOP.
// Without O_PATH the entry is first looked up with O_PATH and opened for
// access only when it is a regular file or a directory, and then that very
// file: anything else fails with ENXIO without ever being opened (a FIFO
// blocks its reader, a device answers to being opened).
// `opened`, when given, gets the status of what was opened.
Fd open_child(const HostRoot& root, int dir, std::string_view dir_relative, std::string_view name, int flags,
              struct stat* opened = nullptr);

std::string join_host(std::string_view dir, std::string_view name);  // "a/b" + "c"

// Calls on the file behind a descriptor, also one opened with O_PATH.
// They answer as the calls they stand for (-1 with errno on failure).
ssize_t fd_getxattr(int fd, const char* name, void* value, std::size_t size);
int fd_setxattr(int fd, const char* name, const void* value, std::size_t size);
int fd_chmod(int fd, mode_t mode);
int fd_chown(int fd, uid_t uid, gid_t gid);
int fd_set_mtime(int fd, const timespec& mtime);  // the access time left as it is
bool fd_writable(int fd);                         // by the caller's permissions
// The same of the entry `name` of the directory `dir`, not followed.
ssize_t entry_getxattr(int dir, const std::string& name, const char* attribute, void* value,
                       std::size_t size);
bool entry_writable(int dir, const std::string& name);

}  // namespace velm::platform
