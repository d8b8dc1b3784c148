#include <iostream>

#include "plugin/PipeModel.h"

namespace {
constexpr const char* kLoading = "loading pipe model module";
}

extern "C" PipeModel* StartPlugin(const std::string& paramFile, void* owner) {
  std::cout << kLoading << std::endl;
  return new PipeModel(paramFile, owner);
}
