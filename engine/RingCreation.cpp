#include <cstdint>
#include <limits>
#include <vector>

#include "engine/CylinderDiameter.h"
#include "engine/EffectiveRingCount.h"
#include "engine/Geom.h"
#include "engine/GrowthTestCount.h"
#include "handlers/Records.h"
#include "host/BrancDUVE.h"
#include "host/Hierarc.h"

namespace {

// The internode that carries the current one: the one below on the axis, or
// for the base internode the bearer's internode at the insertion; null at the
// base of the main stem. Both axes are left where they stood.
DecompAxeLevel* carryingInternode(BrancDUVE* axis, int level) {
  axis->savePosition();
  if (axis->positOnPreviousElementOfSubLevel(level)) {
    DecompAxeLevel* below = axis->getCurrentEntn();
    axis->restorePosition();
    return below;
  }
  BrancDUVE* bearer = axis->getBearer();
  if (bearer == axis || bearer == nullptr || axis->hierarc == nullptr) {
    axis->restorePosition();
    return nullptr;
  }
  bearer->savePosition();
  bearer->positOnElementAtSubLevel(axis->hierarc->bearerIndex, level);
  DecompAxeLevel* insertion = bearer->getCurrentEntn();
  bearer->restorePosition();
  axis->restorePosition();
  return insertion;
}

}  // namespace

void Geom::createRingOnCurrentInternode(BrancDUVE* axis, int level) {
  const int tests = growthTestCount(axis);
  float initialLength = 0.0f;
  float initialDiameter = 0.0f;
  axis->computeInitialLengthDiameter(&initialLength, &initialDiameter);
  const float radius = 0.5f * initialDiameter;
  const float firstRing = static_cast<float>(static_cast<double>(radius * radius) * kPi);
  const float length = axis->computeLength(initialLength, tests);

  DecompAxeLevel* internode = axis->getCurrentEntn();
  if (internode == nullptr) return;

  // The length is fixed the first time it is found at zero (-0 included).
  // Without a record there is nothing to store back.
  if (float* lengthRecord = findRecord(internode, records::kLength)) {
    if (*lengthRecord == 0.0f) *lengthRecord = length;
    storeBack(internode, records::kLength, lengthRecord);
  }

  int32_t* ringNumber = findRecord(internode, records::kRingNumber);
  std::vector<float>* rings = findRecord(internode, records::kRingSurface);
  // Not an internode the decomposition handler equipped: no rings to work on.
  if (ringNumber == nullptr || rings == nullptr) return;

  const int32_t n = *ringNumber;
  const int32_t k = ringcount::effectiveRingCount(n, minEffectiveRingNumber, effectiveRingSlope);
  // The youngest k rings are read, indices n-1 down to n-k; a count that
  // would read outside the list (a negative slope, a list shorter than the
  // ring number) leaves the internode as it is.
  if (k > 0 && (k > n || static_cast<std::size_t>(n) > rings->size())) return;

  float* conductive = findOrAttachRecord(internode, records::kConductiveSurface, 0.0f);
  *conductive = 0.0f;
  if (k > 0) {
    float sum = 0.0f;
    for (int32_t i = n - 1; i >= n - k; --i) {
      sum = sum + (*rings)[static_cast<std::size_t>(i)];
      *conductive = sum;
    }
  }

  if (DecompAxeLevel* target = carryingInternode(axis, level)) {
    if (float* upper = findRecord(target, records::kUpperSurface)) *upper = *upper + *conductive;
  }

  // The first ring has the internode's initial cross-section; later ones
  // start empty and receive their surface from the distribution pass.
  const int32_t previous = *ringNumber;
  *ringNumber = previous + 1;
  rings->push_back(previous == 0 ? firstRing : 0.0f);
  storeBack(internode, records::kRingNumber, ringNumber);
  storeBack(internode, records::kRingSurface, rings);
}
