#pragma once

#include <string>

#include "plugin/PipeModelExport.h"

class Decomp;
class Diamzz;
class Geom;

// The model object of one StartPlugin call: it creates the engine and the
// handlers through which the host reaches the plug-in from then on. The
// library never destroys a model object; a host that does also destroys the
// engine and the handlers, which leave their channels.
class PIPEMODEL_EXPORT PipeModel {
 public:
  // Engine parameters from the file; the handlers are created only when
  // the file initialisation succeeds.
  PipeModel(const std::string& paramFile, void* owner);
  // Default engine parameters; handlers always created.
  explicit PipeModel(void* owner);
  virtual ~PipeModel();
  PipeModel(const PipeModel&) = delete;
  PipeModel& operator=(const PipeModel&) = delete;

  Decomp* decomp = nullptr;
  Diamzz* diamzz = nullptr;
  Geom* geom = nullptr;
};

// The entry the host finds by its plain name. Never returns null; a failed
// initialisation shows only in the lines printed.
extern "C" PIPEMODEL_EXPORT PipeModel* StartPlugin(const std::string& paramFile, void* owner);
