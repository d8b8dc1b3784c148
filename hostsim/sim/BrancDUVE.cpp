#include "host/BrancDUVE.h"

#include "host/GeomManager.h"

BrancDUVE::BrancDUVE(Plant* plant, const AxisClass& axisClass_)
    : Branc(plant, axisClass_.name, &below_),
      axisKind(axisClass_.axisKind),
      class_(&axisClass_),
      internodeLevel_(axisClass_.internodeLevel) {
  bud_.axisReference = &axisClass_.reference;
  bud_.growthState.parameterSelector = axisClass_.parameterSelector;
  bud_.growthState.rhythm = axisClass_.rhythm;
}

BrancDUVE::~BrancDUVE() = default;
