/*
 * Shares a list of tasks among threads through one atomic counter, the calling thread running the
 * same loop as its helpers.
 */
#include "app/run/SideBySide.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

std::size_t defaultWriterThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown; the lower bound makes that 1.
  return std::clamp<std::size_t>(cores, 1, kDefaultWriterThreads);
}

void runSideBySide(std::size_t threads, const std::vector<std::function<void()>>& tasks,
                   const std::vector<std::size_t>& order, const std::function<bool(std::size_t)>& skip) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // fetch_add hands each position in the order to one thread only.
    for (std::size_t k = next.fetch_add(1); k < order.size(); k = next.fetch_add(1)) {
      const std::size_t task = order[k];
      if (!skip(task)) tasks[task]();
    }
  };
  std::vector<std::thread> helpers;
  const std::size_t wanted = std::min(threads, order.size());
  // Counts from 1 because the calling thread is one of the wanted.
  for (std::size_t t = 1; t < wanted; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads: the ones there take the rest
    }
  }
  work();
  // The helpers use this call's locals by reference, so they must end before it returns.
  for (std::thread& helper : helpers) helper.join();
}
