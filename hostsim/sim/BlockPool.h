#pragma once

#include <cstddef>

#include "host/OrvexExport.h"
#include "hostsim/sim/ChunkStore.h"

// Blocks of one size for what comes and goes often (a leaf and what it is
// made of): a released block is handed out again before new memory is
// taken, and the memory goes back only with the pool, so that leaves being
// born and falling cost no malloc and free. Not thread-safe: one pool per
// plant.
class ORVEX_EXPORT BlockPool {
 public:
  explicit BlockPool(std::size_t blockSize);
  ~BlockPool();
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  std::size_t blockSize() const { return size_; }
  void* allocate();
  void release(void* block);

 private:
  static constexpr std::size_t kBlocksPerChunk = 256;
  std::size_t size_;
  ChunkStore chunks_;
  unsigned char* next_ = nullptr;  // the unused rest of the last chunk
  std::size_t left_ = 0;           // blocks in it
  void* free_ = nullptr;           // released blocks, each holding the next
};
