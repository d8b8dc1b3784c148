#pragma once

#include <cstdint>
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
};
