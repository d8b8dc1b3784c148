#pragma once

// The plug-in's channels, the clock and std::cout are the process's: one run
// or fit at a time, whichever Python thread asks. A run holds the lock
// without the interpreter lock; whoever waits for it must not hold the
// interpreter lock either (pybind11::gil_scoped_release), or the run could
// never take it back to hand over its columns.

#include <mutex>

inline std::mutex& runLock() {
  static std::mutex lock;
  return lock;
}
