#pragma once
// Where a view's blocks come from: the line table, every line, the
// document and transfer buffers. One allocator for all of them, so that a
// test can refuse the n-th request and see that every way out gives back
// what was taken, and a benchmark can read the most a view ever held.

#include <cstddef>
#include <cstdint>

namespace velm::viewer {

class ViewMemory {
 public:
  ViewMemory() = default;
  ~ViewMemory() = default;
  ViewMemory(const ViewMemory&) = delete;
  ViewMemory& operator=(const ViewMemory&) = delete;

  // nullptr when the host has no memory or the request is the one refused.
  void* allocate(std::size_t bytes);
  void release(void* block, std::size_t bytes);

  // Refuses the n-th request from now on (1: the next one); 0 refuses none.
  void refuse_request(int n) { refused_ = n > 0 ? requests_ + n : 0; }
  int requests() const { return requests_; }
  std::size_t held() const { return held_; }
  std::size_t peak() const { return peak_; }

 private:
  int requests_ = 0;
  int refused_ = 0;
  std::size_t held_ = 0;
  std::size_t peak_ = 0;
};

// A buffer taken for one reading and given back when it ends.
class Block {
 public:
  Block(ViewMemory& memory, std::size_t bytes)
      : memory_(memory), bytes_(bytes), data_(static_cast<uint8_t*>(memory.allocate(bytes))) {}
  ~Block() {
    if (data_) memory_.release(data_, bytes_);
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  explicit operator bool() const { return data_ != nullptr; }
  uint8_t* data() { return data_; }
  std::size_t size() const { return bytes_; }

 private:
  ViewMemory& memory_;
  std::size_t bytes_;
  uint8_t* data_;
};

}  // namespace velm::viewer
