#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/OrvexExport.h"

class BrancDUVE;

// Numbered parameters of an axis class, each with one value per selector.
class ORVEX_EXPORT AxisReference {
 public:
  // The value of parameter `number` for `selector` (the last value when the
  // selector is beyond the list), or 0 for an unknown parameter.
  // Inline: the growth-test count asks once per growth period of every
  // internode and leaf.
  float val1DParameter(int number, int selector, BrancDUVE*, int) const {
    // A class has a handful of numbered parameters: a scan beats a search.
    for (const Numbered& p : parameters_) {
      if (p.number < number) continue;
      if (p.number > number || p.values.empty()) break;
      if (selector < 0) return p.values.front();
      if (static_cast<std::size_t>(selector) >= p.values.size()) return p.values.back();
      return p.values[static_cast<std::size_t>(selector)];
    }
    return 0.0f;
  }

  // Host side.
  void setParameter(int number, std::vector<float> valuesBySelector);

 private:
  struct Numbered {
    int number;
    std::vector<float> values;
  };
  std::vector<Numbered> parameters_;  // by number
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
