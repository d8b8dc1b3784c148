#pragma once

#include <cstddef>
#include <functional>
#include <vector>

// Tasks run side by side on a few threads: the writers of a run's outputs,
// each into a file of its own.

// The threads a run's writers use when not told: the machine's cores, at
// most kDefaultWriterThreads (a few writers hold most of the bytes).
inline constexpr std::size_t kDefaultWriterThreads = 4;
std::size_t defaultWriterThreads();

// Runs tasks[order[0]], tasks[order[1]], ... on at most `threads` threads,
// the calling thread among them, each free thread taking the next one in
// `order`; with one thread, each in turn on the calling thread. A task must
// not throw. `skip(i)`, asked just before task i would start, leaves it out
// when true. Returns once every task started has ended; when a thread
// cannot be made, the others take its share.
void runSideBySide(std::size_t threads, const std::vector<std::function<void()>>& tasks,
                   const std::vector<std::size_t>& order, const std::function<bool(std::size_t)>& skip);
