#pragma once

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

// How many parts a writer cuts `items` of work into: one per core, at most
// four, and one for small plants, whose threads would cost more than they
// save.
inline std::size_t partsFor(std::size_t items) {
  if (items < 50000) return 1;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min<std::size_t>(4, cores);
}

// Runs part(0), ..., part(parts - 1) side by side, the calling thread taking
// the first; a part that no thread can be made for runs on the calling
// thread. The parts must not throw, and must write to places of their own,
// so that the result is the same for any number of threads.
template <class Part>
void inParts(std::size_t parts, Part part) {
  std::vector<std::thread> threads;
  std::vector<std::size_t> left;
  for (std::size_t i = 1; i < parts; ++i) {
    try {
      threads.emplace_back([&part, i] { part(i); });
    } catch (const std::system_error&) {
      left.push_back(i);
    }
  }
  part(0);
  for (std::size_t i : left) part(i);
  for (std::thread& t : threads) t.join();
}
