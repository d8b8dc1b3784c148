#pragma once

#include <stdexcept>
#include <string>

class PipeModel;

// A plug-in module opened with dlopen for the life of the object.
class PluginLoader {
 public:
  // Entry of a pipe-model plug-in, called through its plain C name with its
  // exact type (a call through another function type is undefined).
  using StartFunction = PipeModel* (*)(const std::string& paramFile, void* owner);

  // Opens the module at `path` (a file name; a bare name is in the current
  // folder) and finds StartPlugin in it. Throws PluginError with the path
  // and the system's or dlerror()'s text when either fails.
  explicit PluginLoader(const std::string& path);
  ~PluginLoader();
  PluginLoader(const PluginLoader&) = delete;
  PluginLoader& operator=(const PluginLoader&) = delete;

  const std::string& path() const { return path_; }
  StartFunction start() const { return start_; }

 private:
  std::string path_;
  void* handle_ = nullptr;
  StartFunction start_ = nullptr;
};

class PluginError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
