#include "app/PluginLoader.h"

#include <dlfcn.h>

#include <cstdint>

PluginLoader::PluginLoader(const std::string& path) : path_(path) {
  dlerror();
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    throw PluginError("cannot load the plug-in " + path + ": " + (why ? why : "unknown error"));
  }
  dlerror();
  void* symbol = dlsym(handle_, "StartPlugin");
  if (const char* why = dlerror(); why || !symbol) {
    const std::string text = why ? why : "StartPlugin is null";
    dlclose(handle_);
    throw PluginError("the plug-in " + path + " has no StartPlugin: " + text);
  }
  // POSIX guarantees that an object pointer from dlsym converts to a
  // function pointer; the detour through an integer keeps -Wpedantic quiet.
  start_ = reinterpret_cast<StartFunction>(reinterpret_cast<std::uintptr_t>(symbol));
}

PluginLoader::~PluginLoader() {
  if (handle_) dlclose(handle_);
}
