// Every finite float through the outputs' nine-digit form against the C
// library's "%.9g" (and every sixteenth through the seventeen-digit form
// against "%.17g"); prints the count of differences, the first few, and
// exits 1 on any. Minutes on a few cores:
//     number_format_exhaustive [THREADS]

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/outputs/NumberFormat.h"

int main(int argc, char** argv) {
  const unsigned threads = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : std::thread::hardware_concurrency();
  std::atomic<uint64_t> differences{0}, checked{0};
  std::mutex printing;
  auto work = [&](unsigned t) {
    uint64_t local = 0, seen = 0;
    for (uint64_t b = t; b <= 0xffffffffu; b += threads) {
      const uint32_t bits = static_cast<uint32_t>(b);
      float f;
      std::memcpy(&f, &bits, sizeof f);
      if (!std::isfinite(f)) continue;
      ++seen;
      char ours[numfmt::kMaxChars + 1], theirs[64];
      *numfmt::nineDigits(ours, f) = '\0';
      std::snprintf(theirs, sizeof theirs, "%.9g", static_cast<double>(f));
      bool same = std::strcmp(ours, theirs) == 0;
      if (same && (bits & 15) == 0) {
        *numfmt::seventeenDigits(ours, f) = '\0';
        std::snprintf(theirs, sizeof theirs, "%.17g", static_cast<double>(f));
        same = std::strcmp(ours, theirs) == 0;
      }
      if (!same && ++local <= 5) {
        std::lock_guard<std::mutex> lock(printing);
        std::printf("0x%08x: %s, printf %s\n", bits, ours, theirs);
      }
    }
    differences += local;
    checked += seen;
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work, t);
  for (std::thread& t : pool) t.join();
  std::printf("%llu finite floats, %llu differences\n", static_cast<unsigned long long>(checked.load()),
              static_cast<unsigned long long>(differences.load()));
  return differences == 0 ? 0 : 1;
}
