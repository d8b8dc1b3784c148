#pragma once

#include "host/OrvexExport.h"

// The simulation clock, one per process.
class ORVEX_EXPORT Scheduler {
 public:
  // Inline: the growth step reads the clock in its innermost loops.
  static Scheduler* instance() { return &clock_; }

  double getTopClock() const { return topClock_; }

  // Host side.
  void setTopClock(double clock) { topClock_ = clock; }

 private:
  constexpr Scheduler() = default;
  static Scheduler clock_;
  double topClock_ = 0.0;
};
