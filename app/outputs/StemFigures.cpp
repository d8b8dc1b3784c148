/*
 * Sums the lengths of a stem's internodes from base to top, taking the diameter on the way, after
 * an optional walk over the plant's non-leaf axes for the wood volume.
 */
#include "app/outputs/StemFigures.h"

#include <cmath>

#include "handlers/Records.h"
#include "host/BrancDUVE.h"

StemFigures measureStem(GrowthSimulation& sim, bool wholeWood) {
  // The same sums, in the same order and precision, as the growth step's
  // wood volume and stem walk: woody axes in walk order, base to top.
  StemFigures f;
  const BrancDUVE* stem = sim.assembly().mainStem();
  const int level = stem->internodeLevel();
  if (wholeWood) {
    for (BrancDUVE* axis : sim.assembly().topoManager().axesInWalkOrder()) {
      if (axis->axisKind == BrancDUVE::kLeafKind) continue;
      for (const DecompAxeLevel* e : axis->elementsOfSubLevel(level)) {
        if (const float* v = findRecord(e, records::kVolume)) f.woodVolume = f.woodVolume + *v;
      }
    }
  }
  for (const DecompAxeLevel* e : stem->elementsOfSubLevel(level)) {
    const float* length = findRecord(e, records::kLength);
    if (length) f.height = f.height + *length;
    // A diameter still at 0 means none was taken yet, so an internode lacking a volume leaves the
    // measure to the next one up.
    if (f.height >= 130.0f && f.dbh == 0.0f) {
      const float* volume = findRecord(e, records::kVolume);
      if (!volume || !length) continue;
      const float p = 4.0f * *volume;
      // Solves a cylinder's volume for its diameter: 1570.8 cm3 over 20 cm gives sqrt(6283.2 / pi
      // / 20) = 10 cm.
      const double q = static_cast<double>(p) / 3.141592653589793 / static_cast<double>(*length);
      f.dbh = static_cast<float>(std::sqrt(q));
      if (const float* fc = findRecord(e, records::kForkFactor)) f.dbh = f.dbh * *fc;
    }
  }
  if (const float* added = findRecord(static_cast<OrvexObject*>(sim.owner()), records::kAddedWoodVolume)) {
    f.addedWoodVolume = *added;
  }
  return f;
}
