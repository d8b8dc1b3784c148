#include "host/Scheduler.h"

Scheduler* Scheduler::instance() {
  static Scheduler clock;
  return &clock;
}
