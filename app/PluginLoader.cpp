#include "app/PluginLoader.h"

#include <dlfcn.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

PluginLoader::PluginLoader(const std::string& path) : path_(path) {
  // A FIFO or a device would hang or feed dlopen without end.
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    throw PluginError("cannot load the plug-in " + path + ": " + std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) throw PluginError("cannot load the plug-in " + path + ": not a regular file");
  // The plug-in is the file named, never one found on the library search
  // path: dlopen searches for a bare name, so a bare name gets its folder.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  dlerror();
  handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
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
  // POSIX guarantees that an object pointer from dlsym converts to a
  // function pointer; the detour through an integer keeps -Wpedantic quiet.
  start_ = reinterpret_cast<StartFunction>(reinterpret_cast<std::uintptr_t>(symbol));

  // The marker is the only thing read before the plug-in runs: an int the
  // module exports itself, so no unknown memory is touched.
  dlerror();
  const void* marker = dlsym(handle_, kPipeModelLayoutSymbol);
  if (dlerror() || !marker) return;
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
