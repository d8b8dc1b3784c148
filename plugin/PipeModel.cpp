#include "plugin/PipeModel.h"

#include <iostream>

#include "engine/Geom.h"
#include "plugin/Decomp.h"
#include "plugin/Diamzz.h"

namespace {
constexpr const char* kInitFailed = "ERROR initializing pipe model plugin";
}

PipeModel::PipeModel(const std::string& paramFile, void* owner) {
  geom = new Geom(owner);
  if (!geom->init(paramFile, owner)) {
    // The engine stays subscribed but idle; no handler is created.
    std::cout << kInitFailed << std::endl;
    return;
  }
  diamzz = new Diamzz(owner);
  decomp = new Decomp(owner);
}

PipeModel::PipeModel(void* owner) {
  diamzz = new Diamzz(owner);
  decomp = new Decomp(owner);
  geom = new Geom(owner);
  geom->init(owner);
}

// The library never destroys a model object; a host that does takes the
// engine and the handlers off their channels with it.
PipeModel::~PipeModel() {
  delete decomp;
  delete diamzz;
  delete geom;
}
