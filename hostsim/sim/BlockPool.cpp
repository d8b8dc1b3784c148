#include "hostsim/sim/BlockPool.h"

#include <cstring>

namespace {

constexpr std::size_t kAlign = alignof(std::max_align_t);

}  // namespace

// Every block aligned for any type, and large enough to hold the link.
BlockPool::BlockPool(std::size_t blockSize)
    : size_(((blockSize < sizeof(void*) ? sizeof(void*) : blockSize) + kAlign - 1) / kAlign * kAlign) {}

BlockPool::~BlockPool() = default;

void* BlockPool::allocate() {
  if (free_) {
    void* block = free_;
    std::memcpy(&free_, block, sizeof(void*));
    return block;
  }
  if (left_ == 0) {
    // Not zeroed: every block is constructed in place.
    std::size_t bytes = 0;
    next_ = chunks_.take(size_ * kBlocksPerChunk, bytes);
    left_ = bytes / size_;
  }
  void* block = next_;
  next_ += size_;
  --left_;
  return block;
}

void BlockPool::release(void* block) {
  if (!block) return;
  std::memcpy(block, &free_, sizeof(void*));
  free_ = block;
}
