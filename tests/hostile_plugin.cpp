// Modules that load but must not be run: built once with HOSTILE_DATA_ENTRY
// (a StartPlugin that is an int, not a function), once with
// HOSTILE_EXIT_ON_LOAD (a constructor that ends the process) and once with
// HOSTILE_KILLED_ON_START (a run killed as the out-of-memory killer would
// kill it, when the plug-in is started).
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// The entry's real type: a run calls it through a pointer of that type, and
// clang's function sanitizer stops a call through a pointer of another.
class PipeModel;

#if defined(HOSTILE_DATA_ENTRY)
extern "C" {
__attribute__((visibility("default"))) int StartPlugin = 42;
}
#elif defined(HOSTILE_EXIT_ON_LOAD)
extern "C" __attribute__((visibility("default"))) PipeModel* StartPlugin(const std::string&, void*) { return nullptr; }
__attribute__((constructor)) static void endTheProcess() { std::exit(0); }
#elif defined(HOSTILE_KILLED_ON_START)
extern "C" __attribute__((visibility("default"))) PipeModel* StartPlugin(const std::string&, void*) {
  ::kill(::getpid(), SIGKILL);
  return nullptr;
}
#endif
