#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/Bud.h"
#include "host/OrvexExport.h"

// Saturating growth of an internode dimension with its test count:
// value(n) = final - (final - initial) * (1 - approach)^n, computed in float.
// approach 0 keeps the initial value for ever; approach 1 reaches the final
// value at the first test.
struct ORVEX_EXPORT GrowthLaw {
  float initial = 1.0f;
  float final = 1.0f;
  float approach = 0.0f;

  float valueAfter(float from, int tests) const;
};

// The last answer of a growth law, with everything it was worked out from
// (the law's figures included, so that a changed law is asked afresh): the
// internodes of an axis all ask their class the same, one after the other,
// and are answered without the power function again. Kept by the class,
// which one plant's growth uses at a time.
class GrowthAnswer {
 public:
  float of(const GrowthLaw& law, float from, int tests) {
    const uint32_t finalBits = bitsOf(law.final);
    const uint32_t approachBits = bitsOf(law.approach);
    const uint32_t fromBits = bitsOf(from);
    if (known_ && tests == tests_ && fromBits == fromBits_ && finalBits == finalBits_ &&
        approachBits == approachBits_) {
      return value_;
    }
    value_ = law.valueAfter(from, tests);
    tests_ = tests;
    fromBits_ = fromBits;
    finalBits_ = finalBits;
    approachBits_ = approachBits;
    known_ = true;
    return value_;
  }

 private:
  static uint32_t bitsOf(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
  }

  bool known_ = false;
  int tests_ = 0;
  uint32_t fromBits_ = 0;
  uint32_t finalBits_ = 0;
  uint32_t approachBits_ = 0;
  float value_ = 0.0f;
};

// The growth rules of a class of axes, as the host knows them.
struct AxisClass {
  std::string name;
  int32_t axisKind = 0;    // 2 marks a leaf axis
  int internodeLevel = 2;  // 1: internodes on the axis; 2: axis, growth units, internodes
  int testsPerGu = 1;      // internodes per growth unit
  float rhythm = 1.0f;     // bud's rhythm
  int32_t parameterSelector = 0;
  AxisReference reference;  // numbered parameters; 123 scales the growth period
  GrowthLaw length;
  GrowthLaw diameter;

  // The laws' values, through their last answers.
  float lengthAfter(float from, int tests) const { return lengthAnswer_.of(length, from, tests); }
  float diameterAfter(float from, int tests) const { return diameterAnswer_.of(diameter, from, tests); }

 private:
  mutable GrowthAnswer lengthAnswer_;
  mutable GrowthAnswer diameterAnswer_;
};
