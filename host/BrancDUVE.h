#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/AxisClass.h"
#include "host/Branc.h"
#include "host/Bud.h"
#include "host/Hierarc.h"
#include "host/OrvexExport.h"

struct GeomBranc;

// An axis with its growth rules: at once a Branc, a DecompAxeLevel and an
// OrvexObject, one pointer for all three.
//
// The calls a growth step makes on an axis are defined here, and the
// virtual ones are final: a call through a BrancDUVE pointer binds at
// compile time and inlines.
class ORVEX_EXPORT BrancDUVE : public Branc {
 public:
  // Value of axisKind that marks a leaf axis.
  static constexpr int32_t kLeafKind = 2;

  // The class outlives the axis. This axis keeps the state of its
  // sub-levels on the heap, with room for every level.
  BrancDUVE(Plant* plant, const AxisClass& axisClass);
  ~BrancDUVE() override;

  void savePosition() final { saveCursors(); }
  void restorePosition() final { restoreCursors(); }
  Plant* getPlant() final { return plant_; }

  // First in the axis, with what the walk over a plant's axes reads next:
  // a pass that skips the leaves touches one cache line of each.
  int32_t axisKind;
  // Host side: the growth simulation's id of the axis, 0 for none (beside
  // axisKind, where it takes no room of its own).
  int32_t simulationId = 0;
  Hierarc* hierarc = nullptr;
  std::vector<Hierarc*> hierarcList;

  Bud* getBud() { return &bud_; }
  // The internode at the axis's current position, or null.
  DecompAxeLevel* getCurrentEntn() { return getCurrentElementOfSubLevel(internodeLevel_); }
  // The bearer axis; the axis itself at the root.
  BrancDUVE* getBearer() { return hierarc ? hierarc->getBearer()->getBranc() : this; }
  // Index of the current internode within the axis, or -1.
  int getCurrentEntnIndexWithinBranch() { return currentIndexOfSubLevel(internodeLevel_); }
  // Number of internodes of the axis.
  int getCurrentEntnNumberWithinBranch() {
    return static_cast<int>(elementsOfSubLevel(internodeLevel_).size());
  }
  // Tests (internodes) per growth unit of the class.
  int getTestNumberWithinGu() { return class_->testsPerGu; }
  // Tests the axis had done at its bud's time.
  int getTestNumberWithinBranch() { return testNumberWithinBranch_; }

  // The class's initial internode length and diameter.
  int16_t computeInitialLengthDiameter(float* length, float* diameter) {
    if (length) *length = class_->length.initial;
    if (diameter) *diameter = class_->diameter.initial;
    return 1;
  }
  // Length and diameter after `tests` tests, from an initial value.
  float computeLength(float initial, int tests) { return class_->lengthAfter(initial, tests); }
  float computeDiam(float initial, int tests) { return class_->diameterAfter(initial, tests); }

  // Host side.
  const AxisClass& axisClass() const { return *class_; }
  int internodeLevel() const { return internodeLevel_; }
  void setTestNumberWithinBranch(int tests) { testNumberWithinBranch_ = tests; }
  // The axis's geometry record, made by its plant's GeomManager (which
  // finds it here) and released with the axis.
  std::unique_ptr<GeomBranc> geomBranc;
  // Where the plant that holds the axis keeps it among its axes.
  std::size_t assemblySlot = 0;

 protected:
  // For an axis that brings the state of its sub-levels, sized to its
  // class's internode level, after these fields (see SubLevelsRoom).
  BrancDUVE(Plant* plant, const AxisClass& axisClass, SubLevels* below);

 private:
  // An axis that brings none keeps this on the heap (see ownsSubLevels_).
  using FullRoom = SubLevelsRoom<kMaxSubLevels>;

  int internodeLevel_;
  int testNumberWithinBranch_ = 0;
  Bud bud_;
};
