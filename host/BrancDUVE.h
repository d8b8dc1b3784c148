#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/Branc.h"
#include "host/Bud.h"
#include "host/OrvexExport.h"

class Hierarc;
struct AxisClass;

// An axis with its growth rules: at once a Branc, a DecompAxeLevel and an
// OrvexObject, one pointer for all three.
class ORVEX_EXPORT BrancDUVE : public Branc {
 public:
  // Value of axisKind that marks a leaf axis.
  static constexpr int32_t kLeafKind = 2;

  BrancDUVE(Plant* plant, const AxisClass& axisClass);
  ~BrancDUVE() override;

  Hierarc* hierarc = nullptr;
  std::vector<Hierarc*> hierarcList;
  int32_t axisKind;

  Bud* getBud() { return &bud_; }
  // The internode at the axis's current position, or null.
  DecompAxeLevel* getCurrentEntn();
  // The bearer axis; the axis itself at the root.
  BrancDUVE* getBearer();
  // Index of the current internode within the axis, or -1.
  int getCurrentEntnIndexWithinBranch();
  // Number of internodes of the axis.
  int getCurrentEntnNumberWithinBranch();
  // Tests (internodes) per growth unit of the class.
  int getTestNumberWithinGu();
  // Tests the axis had done at its bud's time.
  int getTestNumberWithinBranch();

  // The class's initial internode length and diameter.
  int16_t computeInitialLengthDiameter(float* length, float* diameter);
  // Length and diameter after `tests` tests, from an initial value.
  float computeLength(float initial, int tests);
  float computeDiam(float initial, int tests);

  // Host side.
  const AxisClass& axisClass() const { return *class_; }
  int internodeLevel() const { return internodeLevel_; }
  void setTestNumberWithinBranch(int tests) { testNumberWithinBranch_ = tests; }

 private:
  const AxisClass* class_;
  int internodeLevel_;
  int testNumberWithinBranch_ = 0;
  Bud bud_;
};
