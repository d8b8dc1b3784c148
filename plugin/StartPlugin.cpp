#include <iostream>

#include "plugin/PipeModel.h"
#include "plugin/PluginEntry.h"

namespace {
constexpr const char* kLoading = "loading pipe model module";
}

// Tells a host that StartPlugin returns a PipeModel of this layout.
extern "C" PIPEMODEL_EXPORT const int PipeModelLayout = kPipeModelLayout;

extern "C" PipeModel* StartPlugin(const std::string& paramFile, void* owner) {
  std::cout << kLoading << std::endl;
  return new PipeModel(paramFile, owner);
}
