#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "host/OrvexExport.h"

// Large blocks of memory for an arena or a pool, all freed with the store.
// The first few are small, so that a small plant takes little; after them
// each is a multiple of a huge page, aligned to one and advised to be one
// where the system gives them (Linux's transparent huge pages), so that a
// walk over a large plant's elements does not miss the address cache at
// every one. Not zeroed.
class ORVEX_EXPORT ChunkStore {
 public:
  static constexpr std::size_t kSmallChunk = 256 * 1024;
  static constexpr std::size_t kSmallChunks = 8;
  static constexpr std::size_t kHugePage = 2 * 1024 * 1024;

  // A new chunk of at least `least` bytes; its size in `size`.
  unsigned char* take(std::size_t least, std::size_t& size);

 private:
  struct Release {
    std::size_t alignment;
    void operator()(unsigned char* p) const;
  };
  std::vector<std::unique_ptr<unsigned char[], Release>> chunks_;
};
