#pragma once

#include "host/OrvexExport.h"

// The simulation clock, one per process.
class ORVEX_EXPORT Scheduler {
 public:
  static Scheduler* instance();

  double getTopClock() const { return topClock_; }

  // Host side.
  void setTopClock(double clock) { topClock_ = clock; }

 private:
  Scheduler() = default;
  double topClock_ = 0.0;
};
