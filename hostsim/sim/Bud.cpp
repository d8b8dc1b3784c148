#include "host/Bud.h"

#include <math.h>

#include <utility>

#include "host/AxisClass.h"

float AxisReference::val1DParameter(int number, int selector, BrancDUVE*, int) const {
  const auto it = parameters_.find(number);
  if (it == parameters_.end() || it->second.empty()) return 0.0f;
  const std::vector<float>& values = it->second;
  if (selector < 0) return values.front();
  if (static_cast<std::size_t>(selector) >= values.size()) return values.back();
  return values[static_cast<std::size_t>(selector)];
}

void AxisReference::setParameter(int number, std::vector<float> valuesBySelector) {
  parameters_[number] = std::move(valuesBySelector);
}

float GrowthLaw::valueAfter(float from, int tests) const {
  const int n = tests < 0 ? 0 : tests;
  // All in float: powf, not the double pow that std::pow(float, int) picks.
  const float remaining = powf(1.0f - approach, static_cast<float>(n));
  return final - (final - from) * remaining;
}
