/*
 * Builds an axis from its AxisClass, which must outlive it because the axis and its bud keep
 * pointers into it.
 */
#include "host/BrancDUVE.h"

#include <utility>

#include "host/GeomManager.h"

BrancDUVE::BrancDUVE(Plant* plant, const AxisClass& axisClass_)
    : BrancDUVE(plant, axisClass_, std::make_unique<FullRoom>()) {}

BrancDUVE::BrancDUVE(Plant* plant, const AxisClass& axisClass_, std::unique_ptr<FullRoom> room)
    : BrancDUVE(plant, axisClass_, static_cast<SubLevels*>(room.get())) {
  // The base already holds the raw pointer; moving the unique_ptr leaves the room at the same
  // address and makes the axis its owner.
  ownRoom_ = std::move(room);
}

BrancDUVE::BrancDUVE(Plant* plant, const AxisClass& axisClass_, SubLevels* below)
    : Branc(plant, axisClass_.name, below),
      axisKind(axisClass_.axisKind),
      class_(&axisClass_),
      internodeLevel_(axisClass_.internodeLevel) {
  bud_.axisReference = &axisClass_.reference;
  bud_.growthState.parameterSelector = axisClass_.parameterSelector;
  bud_.growthState.rhythm = axisClass_.rhythm;
}

BrancDUVE::~BrancDUVE() = default;
