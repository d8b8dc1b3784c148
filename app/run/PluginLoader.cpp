#include "app/run/PluginLoader.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/run/PluginFile.h"

namespace {

// The module being opened, while its constructors run: one that calls
// exit() there would end the program with its own exit code and nothing
// said. The handler says so and makes it a failure.
std::atomic<const char*> gOpening{nullptr};

void exitWhileOpening() {
  const char* path = gOpening.load();
  if (!path) return;
  const char head[] = "pipesim: the plug-in ";
  const char tail[] = " ended the program while it was being loaded\n";
  [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, head, sizeof head - 1);
  ignored = ::write(STDERR_FILENO, path, std::strlen(path));
  ignored = ::write(STDERR_FILENO, tail, sizeof tail - 1);
  ::_exit(2);
}

struct Opening {
  explicit Opening(const std::string& path) {
    static const bool registered = std::atexit(exitWhileOpening) == 0;
    (void)registered;
    gOpening = path.c_str();
  }
  ~Opening() { gOpening = nullptr; }
};

// The ELF symbol type of what `address` names in an open module, or -1.
int symbolType(const void* address) {
  Dl_info info;
  ElfW(Sym)* symbol = nullptr;
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&symbol), RTLD_DL_SYMENT) || !symbol ||
      info.dli_saddr != address) {
    return -1;
  }
  return ELF64_ST_TYPE(symbol->st_info);
}

}  // namespace

PluginLoader::PluginLoader(const std::string& path) : path_(path) {
  // A FIFO or a device would hang or feed dlopen without end, a cut or
  // foreign file would crash it.
  if (const std::string why = unloadablePluginFile(path); !why.empty()) {
    throw PluginError("cannot load the plug-in " + path + ": " + why);
  }
  // The plug-in is the file named, never one found on the library search
  // path: dlopen searches for a bare name, so a bare name gets its folder.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  dlerror();
  {
    const Opening opening(path);
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (!handle_) {
    const char* why = dlerror();
    throw PluginError("cannot load the plug-in " + path + ": " + (why ? why : "unknown error"));
  }
  dlerror();
  void* symbol = dlsym(handle_, kStartPluginSymbol);
  if (const char* why = dlerror(); why || !symbol) {
    const std::string text = why ? why : "StartPlugin is null";
    dlclose(handle_);
    throw PluginError("the plug-in " + path + " has no StartPlugin: " + text);
  }
  // Called through a pointer, anything but code would crash the caller.
  if (const int type = symbolType(symbol); type != STT_FUNC && type != STT_GNU_IFUNC) {
    dlclose(handle_);
    throw PluginError("the plug-in " + path + " has no StartPlugin: its StartPlugin is not a function");
  }
  // POSIX guarantees that an object pointer from dlsym converts to a
  // function pointer; the detour through an integer keeps -Wpedantic quiet.
  start_ = reinterpret_cast<StartFunction>(reinterpret_cast<std::uintptr_t>(symbol));

  // The marker is the only thing read before the plug-in runs: an int the
  // module exports itself, so no unknown memory is touched.
  dlerror();
  const void* marker = dlsym(handle_, kPipeModelLayoutSymbol);
  if (dlerror() || !marker) return;
  if (symbolType(marker) != STT_OBJECT) {
    dlclose(handle_);
    throw PluginError("the plug-in " + path + ": its " + kPipeModelLayoutSymbol + " is not a variable");
  }
  const int layout = *static_cast<const int*>(marker);
  if (layout != kPipeModelLayout) {
    dlclose(handle_);
    throw PluginError("the plug-in " + path + " is a pipe model of object layout " + std::to_string(layout) +
                      ", and this pipesim reads layout " + std::to_string(kPipeModelLayout) +
                      ": build the two from the same version");
  }
  isPipeModel_ = true;
}

PluginLoader::~PluginLoader() {
  if (handle_) dlclose(handle_);
}
