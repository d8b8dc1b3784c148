#include "app/run/Interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <initializer_list>

namespace interrupt {

namespace {

// A run has a handful of outputs; the list is fixed so that the handler
// reads it without locks or allocation.
constexpr int kSlots = 64;
std::atomic<const char*> temporaries[kSlots];
std::atomic<const char*> folders[kSlots];

int keep(std::atomic<const char*> (&list)[kSlots], const char* path) {
  for (int i = 0; i < kSlots; ++i) {
    const char* empty = nullptr;
    if (list[i].compare_exchange_strong(empty, path)) return i;
  }
  return -1;
}
volatile sig_atomic_t firstSignal = 0;

void onSignal(int signal) {
  if (firstSignal == 0) {
    firstSignal = signal;
    return;
  }
  // The second signal: no waiting for the step to end. unlink and _exit are
  // safe in a signal handler; the list holds only complete paths.
  for (auto& slot : temporaries) {
    if (const char* path = slot.load()) ::unlink(path);
  }
  // rmdir removes only an empty folder: one with what is not ours stays.
  // The last kept first: a folder made inside another (the viewer's in
  // the output folder) goes before it.
  for (int i = kSlots; i-- > 0;) {
    if (const char* path = folders[i].load()) ::rmdir(path);
  }
  ::_exit(128 + signal);
}

}  // namespace

void install() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // Restarted system calls: a signal between two writes must not turn into
  // a write error.
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

int received() { return firstSignal; }

const char* signalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

int keepTemporary(const char* path) { return keep(temporaries, path); }

void releaseTemporary(int slot) {
  if (slot >= 0 && slot < kSlots) temporaries[slot].store(nullptr);
}

int keepFolder(const char* path) { return keep(folders, path); }

void releaseFolder(int slot) {
  if (slot >= 0 && slot < kSlots) folders[slot].store(nullptr);
}

void forgetAll() {
  for (auto& slot : temporaries) slot.store(nullptr);
  for (auto& slot : folders) slot.store(nullptr);
}

}  // namespace interrupt
