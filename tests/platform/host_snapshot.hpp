#pragma once
// What a test needs to show that nothing outside a drive was touched: a
// snapshot of a host tree (kind, mode, bytes or link target, and our
// extended attribute of every entry), and a watchdog for calls that might
// hang.

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace velm::platform::testing {

inline std::string describe_entry(const std::filesystem::path& p) {
  struct stat st {};
  if (lstat(p.c_str(), &st) != 0) return "gone";
  std::ostringstream out;
  out << std::oct << st.st_mode << std::dec << ' ';
  if (S_ISREG(st.st_mode)) {
    std::ifstream in(p, std::ios::binary);
    out << in.rdbuf();
  } else if (S_ISLNK(st.st_mode)) {
    out << "-> " << std::filesystem::read_symlink(p).string();
  }
  char xattr[64];
  ssize_t n = lgetxattr(p.c_str(), "user.velmorix.dos", xattr, sizeof xattr);
  if (n > 0) out << " xattr " << std::string(xattr, std::size_t(n));
  return out.str();
}

// Every entry under `dir`, and `dir` itself, by path relative to it.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> out{{".", describe_entry(dir)}};
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    out[std::filesystem::relative(it->path(), dir).string()] = describe_entry(it->path());
  }
  return out;
}

// Ends the test program when a call has not come back within the limit: a
// hung call cannot be taken back, and the run must not wait for it.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::milliseconds limit) : limit_(limit), thread_([this] { watch(); }) {}
  ~Watchdog() {
    stop_ = true;
    thread_.join();
  }
  // Before each call; `what` says which call it is.
  void pet(const char* what) {
    what_ = what;
    last_ = now();
  }

 private:
  static int64_t now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void watch() {
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (now() - last_ > limit_.count()) {
        std::fprintf(stderr, "watchdog: %s did not come back within %lld ms\n", what_.load(),
                     static_cast<long long>(limit_.count()));
        std::_Exit(99);
      }
    }
  }
  std::chrono::milliseconds limit_;
  std::atomic<int64_t> last_{now()};
  std::atomic<const char*> what_{"start"};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace velm::platform::testing
