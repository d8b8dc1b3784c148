#include "plugin/Decomp.h"

#include <cstdint>
#include <vector>

#include "handlers/Records.h"
#include "host/BrancDUVE.h"
#include "host/DecompAxeLevel.h"
#include "host/Plant.h"
#include "host/PlantBuilder.h"

Decomp::Decomp(void* owner) : Orvex::subscriber<messageOrvexDecompAxeLevel>(owner) {}

Decomp::~Decomp() = default;

void Decomp::on_notify(const messageOrvexDecompAxeLevel&, Orvex::paramMsg* param) {
  if (param == nullptr || param->subject == nullptr) return;
  auto* element = static_cast<DecompAxeLevel*>(param->subject);
  Plant* plant = element->getPlant();
  if (plant == nullptr || plant->plantBuilder == nullptr) return;
  auto* axis = dynamic_cast<BrancDUVE*>(element->getParentOfLevel(0));
  if (axis == nullptr) return;
  if (element->level != plant->plantBuilder->getLevelOfDecomposition(axis->getClassType())) return;
  if (axis->axisKind == BrancDUVE::kLeafKind) return;

  // Added without looking first: on an internode notified again the host
  // replaces these records, so the rings restart together with their count.
  attachRecord(element, records::kRingNumber, int32_t{0});
  // An existing length is kept, and never duplicated.
  findOrAttachRecord(element, records::kLength, 0.0f);
  attachRecord(element, records::kVolume, 0.0f);
  attachRecord(element, records::kRingSurface, std::vector<float>{});
  if (float* upper = findRecord(element, records::kUpperSurface)) *upper = 0.0f;
  if (float* conductive = findRecord(element, records::kConductiveSurface)) *conductive = 0.0f;
}
