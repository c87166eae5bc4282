#pragma once
// A child process holding a file, locked or open for writing, until the
// holder goes out of scope: another process, as the host's lock and
// open-file tables see it.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

namespace velm::testing {

class FileHolder {
 public:
  enum How { flock_lock, fcntl_lock, writing };

  FileHolder(const std::filesystem::path& file, How how) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(file.c_str(), how == writing ? O_WRONLY : O_RDONLY);
      struct flock region {};
      region.l_type = F_RDLCK;
      region.l_whence = SEEK_SET;
      const bool held = fd >= 0 && (how == writing || (how == flock_lock ? flock(fd, LOCK_EX) == 0
                                                                          : fcntl(fd, F_SETLK, &region) == 0));
      const char answer = held ? 'y' : 'n';
      (void)!::write(ready[1], &answer, 1);
      for (;;) pause();
    }
    close(ready[1]);
    char answer = 0;
    EXPECT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    EXPECT_EQ(answer, 'y');
  }
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;
  ~FileHolder() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace velm::testing
