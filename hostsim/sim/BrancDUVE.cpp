#include "host/BrancDUVE.h"

#include "host/AxisClass.h"
#include "host/Hierarc.h"

BrancDUVE::BrancDUVE(Plant* plant, const AxisClass& axisClass_)
    : Branc(plant, axisClass_.name),
      axisKind(axisClass_.axisKind),
      class_(&axisClass_),
      internodeLevel_(axisClass_.internodeLevel) {
  bud_.axisReference = &axisClass_.reference;
  bud_.growthState.parameterSelector = axisClass_.parameterSelector;
  bud_.growthState.rhythm = axisClass_.rhythm;
}

BrancDUVE::~BrancDUVE() = default;

DecompAxeLevel* BrancDUVE::getCurrentEntn() { return getCurrentElementOfSubLevel(internodeLevel_); }

BrancDUVE* BrancDUVE::getBearer() { return hierarc ? hierarc->getBearer()->getBranc() : this; }

int BrancDUVE::getCurrentEntnIndexWithinBranch() { return currentIndexOfSubLevel(internodeLevel_); }

int BrancDUVE::getCurrentEntnNumberWithinBranch() {
  return static_cast<int>(elementsOfSubLevel(internodeLevel_).size());
}

int BrancDUVE::getTestNumberWithinGu() { return class_->testsPerGu; }

int BrancDUVE::getTestNumberWithinBranch() { return testNumberWithinBranch_; }

int16_t BrancDUVE::computeInitialLengthDiameter(float* length, float* diameter) {
  if (length) *length = class_->length.initial;
  if (diameter) *diameter = class_->diameter.initial;
  return 1;
}

float BrancDUVE::computeLength(float initial, int tests) { return class_->length.valueAfter(initial, tests); }

float BrancDUVE::computeDiam(float initial, int tests) { return class_->diameter.valueAfter(initial, tests); }
