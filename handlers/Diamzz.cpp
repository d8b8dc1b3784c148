#include "plugin/Diamzz.h"

#include "engine/CylinderDiameter.h"
#include "handlers/AskedInternode.h"
#include "handlers/Records.h"
#include "host/DecompAxeLevel.h"

Diamzz::Diamzz(void* owner) : Orvex::subscriber<messageOrvexElemDiameter>(owner) {}

Diamzz::~Diamzz() = default;

void Diamzz::on_notify(const messageOrvexElemDiameter&, Orvex::paramMsg* param) {
  DecompAxeLevel* internode = askedInternode(param);
  if (internode == nullptr) return;
  const float* volume = findRecord(internode, records::kVolume);
  if (volume == nullptr) return;

  // A missing length counts as zero: no cylinder, the host's value stays.
  const float* length = findRecord(internode, records::kLength);
  if (length != nullptr && *length > 0.0f) param->value = cylinderDiameter(*volume, *length);

  // The fork factor serves this one answer, computed or not.
  if (const float* fork = findRecord(internode, records::kForkFactor)) {
    param->value = static_cast<double>(*fork) * param->value;
    internode->removeAdditionalData(records::kForkFactor.string());
  }
}
