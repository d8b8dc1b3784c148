// Modules that load but must not be run: built once with HOSTILE_DATA_ENTRY
// (a StartPlugin that is an int, not a function) and once with
// HOSTILE_EXIT_ON_LOAD (a constructor that ends the process).
#include <cstdlib>

#if defined(HOSTILE_DATA_ENTRY)
extern "C" {
__attribute__((visibility("default"))) int StartPlugin = 42;
}
#elif defined(HOSTILE_EXIT_ON_LOAD)
extern "C" __attribute__((visibility("default"))) void* StartPlugin(const void*, void*) { return nullptr; }
__attribute__((constructor)) static void endTheProcess() { std::exit(0); }
#endif
