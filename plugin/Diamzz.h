#pragma once

#include "framework/messages.h"
#include "framework/notifier.h"
#include "plugin/PipeModelExport.h"

// Answers the host's diameter question for an internode from its "volume"
// and "length", times a pending fork factor, which the answer consumes.
class PIPEMODEL_EXPORT Diamzz : public Orvex::subscriber<messageOrvexElemDiameter> {
 public:
  explicit Diamzz(void* owner);
  ~Diamzz() override;

  // param->subject: the element's GeomElem, its axis positioned on the
  // element; param->value: the diameter, overwritten when it can be computed.
  void on_notify(const messageOrvexElemDiameter& message, Orvex::paramMsg* param) override;
};
