#include "host/Scheduler.h"

// Constant-initialised: ready before any other static object asks for it.
Scheduler Scheduler::clock_;
