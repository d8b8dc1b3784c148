#pragma once

#include "framework/messages.h"
#include "framework/notifier.h"
#include "plugin/PipeModelExport.h"

// Copies the host's length answer into an internode's "length" while that is
// still zero. The model object never creates one: length questions reach no
// handler of the plug-in.
class PIPEMODEL_EXPORT Lengthzz : public Orvex::subscriber<messageOrvexElemLength> {
 public:
  explicit Lengthzz(void* owner);
  ~Lengthzz() override;

  // param->subject: the element's GeomElem; param->value: the host's length.
  void on_notify(const messageOrvexElemLength& message, Orvex::paramMsg* param) override;
};
