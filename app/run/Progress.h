#pragma once

#include <chrono>
#include <cstddef>

// A progress line on standard error (step, internodes, steps per second,
// elapsed time) once a run has taken more than a second, or the number of
// seconds in PIPESIM_PROGRESS_DELAY (0 shows it from the first step: tests
// set it so that they need not outrun a clock).
//
// Only where it cannot mix with the report lines: on a terminal, and not
// when standard output goes to that same terminal, where the plug-in's lines
// would be glued onto it.
class Progress {
 public:
  explicit Progress(bool wanted);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void update(long step, long steps, std::size_t internodes);
  // Removes the line, before pipesim says something else on standard error.
  void clear();

  // True when progress may be shown with these two descriptors as standard
  // output and standard error.
  static bool allowed(int outFd, int errFd);

  // PIPESIM_PROGRESS_DELAY when it is a number of seconds from 0 to 3600,
  // else 1.
  static double delaySeconds();

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  bool shown_ = false;
  double delay_;
  Clock::time_point start_;
  Clock::time_point last_;
};
