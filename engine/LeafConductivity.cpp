/*
 * Computes a leaf's contribution to the growth step from its size and the time elapsed, and
 * answers two questions about what an axis bears. The conductivity measures from lastComputeTime,
 * which the step moves on only at its end, so its leaves share one starting time.
 */
#include "engine/Geom.h"
#include "engine/GrowthTestCount.h"
#include "host/BrancDUVE.h"
#include "host/Hierarc.h"
#include "host/Scheduler.h"

float Geom::computeBranchUpperConductivity(BrancDUVE* axis) {
  // A leaf without internodes has no surface yet: neither bud nor clock is read.
  if (axis->getCurrentEntnNumberWithinBranch() == 0) return 0.0f;

  const int tests = growthTestCount(axis);
  float initialLength = 0.0f;
  float initialDiameter = 0.0f;
  axis->computeInitialLengthDiameter(&initialLength, &initialDiameter);
  const float length = axis->computeLength(initialLength, tests);
  const float diameter = axis->computeDiam(initialDiameter, tests);
  const float perTime = (length * leafConductiveCoeff) * diameter;  // float, in this order

  // Elapsed time in double; the product rounded to float at the end.
  const double elapsed =
      Scheduler::instance()->getTopClock() - static_cast<double>(lastComputeTime);
  // With length 10, coefficient 0.5, diameter 2 and 3 clock units elapsed, perTime is 10 and the
  // result 30.
  return static_cast<float>(elapsed * static_cast<double>(perTime));
}

bool Geom::hasLeaves(BrancDUVE* axis) {
  Hierarc* entry = axis->hierarc;
  for (int i = 0; i < entry->getNbBorne(); ++i) {
    if (entry->getBorne(i)->axisKind == BrancDUVE::kLeafKind) return true;
  }
  return false;
}

bool Geom::hasGreenBranch(BrancDUVE* axis) {
  // The answer depends on where the axis stands: only branches inserted at its current internode
  // count, so position it first.
  const int current = axis->getCurrentEntnIndexWithinBranch();
  Hierarc* entry = axis->hierarc;
  for (int i = 0; i < entry->getNbBorne(); ++i) {
    BrancDUVE* borne = entry->getBorne(i);
    const int32_t insertion = borne->hierarc->bearerIndex;
    const int internodes = borne->getCurrentEntnNumberWithinBranch();
    if (borne->axisKind != BrancDUVE::kLeafKind && insertion == current && internodes > 0 &&
        hasLeaves(borne)) {
      return true;
    }
  }
  return false;
}
