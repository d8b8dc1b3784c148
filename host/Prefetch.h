#pragma once

// Asks the memory for the first `Lines` cache lines at `object`, so that a
// walk far out of the cache finds what it reaches next already on its way.
// A hint: nothing computed depends on it.
template <int Lines>
inline void prefetchLines(const void* object) {
  constexpr int kCacheLine = 64;
  const char* p = static_cast<const char*>(object);
  for (int line = 0; line < Lines; ++line) __builtin_prefetch(p + line * kCacheLine);
}
