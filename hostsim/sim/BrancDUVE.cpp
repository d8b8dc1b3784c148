/*
 * Sets up an axis and its bud from an axis class, either on sub-levels passed in or on a room it
 * creates and later deletes itself.
 */
#include "host/BrancDUVE.h"

#include <utility>

#include "host/GeomManager.h"

BrancDUVE::BrancDUVE(Plant* plant, const AxisClass& axisClass_) : BrancDUVE(plant, axisClass_, new FullRoom()) {
  ownsSubLevels_ = true;
}

BrancDUVE::BrancDUVE(Plant* plant, const AxisClass& axisClass_, SubLevels* below)
    : Branc(plant, axisClass_, below), axisKind(axisClass_.axisKind), internodeLevel_(axisClass_.internodeLevel) {
  // The bud points into axisClass_, so the class must outlive it.
  bud_.axisReference = &axisClass_.reference;
  bud_.growthState.parameterSelector = axisClass_.parameterSelector;
  bud_.growthState.rhythm = axisClass_.rhythm;
}

BrancDUVE::~BrancDUVE() {
  // The room goes first, with the elements it owns, as a member would.
  if (ownsSubLevels_) delete static_cast<FullRoom*>(subLevels());
}
