/*
 * Allocates chunks in whole units and keeps them until the store goes.
 */
#include "hostsim/sim/ChunkStore.h"

#include <sys/mman.h>

#include <new>

unsigned char* ChunkStore::take(std::size_t least, std::size_t& size) {
  const bool huge = chunks_.size() >= kSmallChunks;
  const std::size_t unit = huge ? kHugePage : kSmallChunk;
  // Rounds up to whole units: 300 KiB in small chunks of 256 KiB becomes 512 KiB.
  size = (least + unit - 1) / unit * unit;
  if (size == 0) size = unit;
  const std::size_t alignment = huge ? kHugePage : alignof(std::max_align_t);
  // Owned before push_back, so a throw there frees the chunk; Release carries the alignment
  // because the aligned delete must be given the one used by new.
  std::unique_ptr<unsigned char[], Release> chunk(
      static_cast<unsigned char*>(::operator new(size, std::align_val_t{alignment})), Release{alignment});
  unsigned char* memory = chunk.get();
  chunks_.push_back(std::move(chunk));
#ifdef MADV_HUGEPAGE
  // Only advice: where it is not taken, the chunk is ordinary memory.
  if (huge) madvise(memory, size, MADV_HUGEPAGE);
#endif
  return memory;
}

void ChunkStore::Release::operator()(unsigned char* p) const { ::operator delete(p, std::align_val_t{alignment}); }
