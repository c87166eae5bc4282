#pragma once
// A file a reader opened, closed on every way out of the reader.

#include "platform/dos.hpp"

namespace velm::viewer {

class OpenFile {
 public:
  explicit OpenFile(platform::Dos& dos) : dos_(dos) {}
  ~OpenFile() {
    if (open_) (void)dos_.close(handle_);  // read only: nothing is lost when a close fails
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  bool open(const std::string& name) {
    open_ = dos_.open(name, platform::Access::read, handle_) == 0;
    return open_;
  }
  platform::Handle handle() const { return handle_; }

 private:
  platform::Dos& dos_;
  platform::Handle handle_ = 0;
  bool open_ = false;
};

}  // namespace velm::viewer
