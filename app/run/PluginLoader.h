#pragma once

#include <stdexcept>
#include <string>

#include "plugin/PluginEntry.h"

// A plug-in module opened with dlopen for the life of the object.
class PluginLoader {
 public:
  using StartFunction = StartPluginFunction;

  // Opens the module at `path` (a file name; a bare name is in the current
  // folder) and finds StartPlugin in it. Throws PluginError with the path
  // and the system's or dlerror()'s text when either fails, and when the
  // module marks itself a pipe model of a layout other than this program's.
  explicit PluginLoader(const std::string& path);
  ~PluginLoader();
  PluginLoader(const PluginLoader&) = delete;
  PluginLoader& operator=(const PluginLoader&) = delete;

  const std::string& path() const { return path_; }
  StartFunction start() const { return start_; }
  // Whether the module exports the pipe model's marker: only then is the
  // object its StartPlugin returns a PipeModel this program may read.
  bool isPipeModel() const { return isPipeModel_; }

 private:
  std::string path_;
  void* handle_ = nullptr;
  StartFunction start_ = nullptr;
  bool isPipeModel_ = false;
};

class PluginError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
