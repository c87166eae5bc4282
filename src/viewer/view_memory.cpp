/*
 * Requests are counted even when refused. held_ follows the sizes callers pass, so release must
 * get the same size allocate did, or the total drifts.
 */
#include "viewer/view_memory.hpp"

#include <algorithm>
#include <new>

namespace velm::viewer {

void* ViewMemory::allocate(std::size_t bytes) {
  if (++requests_ == refused_) return nullptr;
  void* block = ::operator new(bytes, std::nothrow);
  if (block == nullptr) return nullptr;
  held_ += bytes;
  peak_ = std::max(peak_, held_);
  return block;
}

void ViewMemory::release(void* block, std::size_t bytes) {
  if (block == nullptr) return;
  ::operator delete(block);
  held_ -= bytes;
}

}  // namespace velm::viewer
