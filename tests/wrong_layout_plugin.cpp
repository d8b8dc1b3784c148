// A module that claims to be a pipe model of another object layout: pipesim
// must refuse it before calling its entry, whose object it could not read.
#include <cstdio>
#include <string>

class PipeModel;

extern "C" __attribute__((visibility("default"))) const int PipeModelLayout = 999;

extern "C" __attribute__((visibility("default"))) PipeModel* StartPlugin(const std::string&, void*) {
  std::puts("wrong layout plug-in started");
  return nullptr;
}
