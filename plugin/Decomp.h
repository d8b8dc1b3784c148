#pragma once

#include "framework/messages.h"
#include "framework/notifier.h"
#include "plugin/PipeModelExport.h"

// Equips every new internode of a woody axis with its empty growth records.
// Subscribes itself on the decomposition channel when constructed.
class PIPEMODEL_EXPORT Decomp : public Orvex::subscriber<messageOrvexDecompAxeLevel> {
 public:
  explicit Decomp(void* owner);
  ~Decomp() override;

  // param->subject: the element the host has just created (DecompAxeLevel*).
  void on_notify(const messageOrvexDecompAxeLevel& message, Orvex::paramMsg* param) override;
};
