#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "host/OrvexExport.h"

class BrancDUVE;

// Numbered parameters of an axis class, each with one value per selector.
class ORVEX_EXPORT AxisReference {
 public:
  // The value of parameter `number` for `selector` (the last value when the
  // selector is beyond the list), or 0 for an unknown parameter.
  float val1DParameter(int number, int selector, BrancDUVE* axis, int dimension) const;

  // Host side.
  void setParameter(int number, std::vector<float> valuesBySelector);

 private:
  std::map<int, std::vector<float>> parameters_;
};

struct GrowthState {
  int32_t parameterSelector = 0;
  float rhythm = 1.0f;  // growth units per clock unit, before parameter 123
};

// The bud an axis grew from.
struct Bud {
  double budTime = 0.0;
  const AxisReference* axisReference = nullptr;
  GrowthState growthState;
};
