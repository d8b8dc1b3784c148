// Memory of a generated tree per woody internode, in the plug-in's host
// records or in flat arrays (FlatTree), run one per process:
//
//   tree_memory product N [STEPS]   build the tree, STEPS growth steps, each with its diameter round
//   tree_memory flat N [STEPS]      the same on a flat copy of a freshly built tree
//
// The heap is counted through the global operator new and delete (usable
// bytes of every live block, and their peak); the flat copy is counted from
// the moment its build starts, so the host tree it is read from is not in
// its figures. The process's peak resident size is printed beside it, for
// the product only a fair figure.
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "bench/FlatTree.h"
#include "bench/GeneratedTree.h"

namespace {

std::size_t liveBytes = 0;
std::size_t peakBytes = 0;

void* allocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p != nullptr) {
    liveBytes += malloc_usable_size(p);
    if (liveBytes > peakBytes) peakBytes = liveBytes;
  }
  return p;
}

// Over-aligned blocks (the host's huge-page chunks) count the bytes asked
// for: glibc's usable size of one includes up to an alignment of slack that
// is never touched. They are few, so a fixed table without allocation keeps
// their sizes.
constexpr std::size_t kAlignedSlots = 1 << 16;
struct AlignedBlock {
  void* block;
  std::size_t size;
};
AlignedBlock alignedBlocks[kAlignedSlots];
const auto kRemoved = reinterpret_cast<void*>(1);

std::size_t slotOf(const void* p) {
  return static_cast<std::size_t>((std::uint64_t{reinterpret_cast<std::uintptr_t>(p)} * 0x9E3779B97F4A7C15u) >> 48);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
  const auto align = static_cast<std::size_t>(alignment);
  const std::size_t bytes = size == 0 ? align : (size + align - 1) / align * align;
  void* p = std::aligned_alloc(align, bytes);
  if (p == nullptr) return nullptr;
  for (std::size_t i = slotOf(p);; i = (i + 1) % kAlignedSlots) {
    AlignedBlock& slot = alignedBlocks[i];
    if (slot.block == nullptr || slot.block == kRemoved) {
      slot = {p, bytes};
      break;
    }
  }
  liveBytes += bytes;
  if (liveBytes > peakBytes) peakBytes = liveBytes;
  return p;
}

void releaseAligned(void* p) {
  if (p == nullptr) return;
  for (std::size_t i = slotOf(p); alignedBlocks[i].block != nullptr; i = (i + 1) % kAlignedSlots) {
    if (alignedBlocks[i].block == p) {
      liveBytes -= alignedBlocks[i].size;
      alignedBlocks[i].block = kRemoved;
      break;
    }
  }
  std::free(p);
}

void release(void* p) {
  if (p == nullptr) return;
  liveBytes -= malloc_usable_size(p);
  std::free(p);
}

long maxResidentKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int usage() {
  std::fprintf(stderr, "usage: tree_memory product|flat WOODY_INTERNODES [STEPS]\n");
  return 2;
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* p = allocateAligned(size, alignment)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocateAligned(size, alignment);
}
void operator delete(void* p, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { releaseAligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { releaseAligned(p); }

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) return usage();
  const std::string mode = argv[1];
  if (mode != "product" && mode != "flat") return usage();
  const std::size_t target = std::strtoull(argv[2], nullptr, 10);
  const int steps = argc == 4 ? std::atoi(argv[3]) : 5;

  const long rssBefore = maxResidentKib();
  const std::size_t heapBefore = liveBytes;
  auto start = std::chrono::steady_clock::now();
  GeneratedTree tree(target);
  const double productBuild = seconds(start);
  std::printf("woody_internodes %zu woody_axes %zu host_build_s %.2f\n", tree.woodyInternodes(),
              tree.woodyAxes(), productBuild);
  const auto n = static_cast<double>(tree.woodyInternodes());

  if (mode == "product") {
    const std::size_t heapBuilt = liveBytes;
    const long rssBuilt = maxResidentKib();
    start = std::chrono::steady_clock::now();
    // Each step followed by its diameter round, as a host's step is.
    for (int i = 0; i < steps; ++i) {
      tree.growthStep();
      tree.diameterRound();
    }
    const double stepping = seconds(start);
    std::printf("product: built %.0f B/internode, after %d steps and their diameter rounds %.0f B/internode, "
                "peak %.0f B/internode (heap); max RSS %.0f B/internode built, %.0f after the steps; "
                "steps %.2f s\n",
                (heapBuilt - heapBefore) / n, steps, (liveBytes - heapBefore) / n, (peakBytes - heapBefore) / n,
                (rssBuilt - rssBefore) * 1024.0 / n, (maxResidentKib() - rssBefore) * 1024.0 / n, stepping);
    return 0;
  }

  // The host builds its walk order on the first walk; that is the host's.
  tree.assembly().topoManager().axesInWalkOrder();
  const std::size_t heapHost = liveBytes;
  peakBytes = liveBytes;
  start = std::chrono::steady_clock::now();
  FlatTree flat(tree);
  const double flatBuild = seconds(start);
  const std::size_t heapBuilt = liveBytes;
  for (int i = 0; i < steps; ++i) {
    flat.growthStep();
    flat.diameterRound();
  }
  std::printf("flat: built %.0f B/internode, after %d steps and their diameter rounds %.0f B/internode, "
              "peak %.0f B/internode (heap); copy %.2f s\n",
              (heapBuilt - heapHost) / n, steps, (liveBytes - heapHost) / n, (peakBytes - heapHost) / n, flatBuild);
  return 0;
}
