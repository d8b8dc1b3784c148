/*
 * Keeps numbered parameter values and works out a growth law's value after a number of tests.
 */
#include "host/Bud.h"

#include <math.h>

#include <algorithm>
#include <utility>

#include "host/AxisClass.h"

void AxisReference::setParameter(int number, std::vector<float> valuesBySelector) {
  const auto it = std::lower_bound(parameters_.begin(), parameters_.end(), number,
                                   [](const Numbered& p, int n) { return p.number < n; });
  if (it != parameters_.end() && it->number == number) {
    it->values = std::move(valuesBySelector);
  } else {
    // Inserting at the lower bound keeps the list sorted by number, which the binary search relies
    // on.
    parameters_.insert(it, Numbered{number, std::move(valuesBySelector)});
  }
}

float GrowthLaw::valueAfter(float from, int tests) const {
  const int n = tests < 0 ? 0 : tests;
  // All in float: powf, not the double pow that std::pow(float, int) picks.
  const float remaining = powf(1.0f - approach, static_cast<float>(n));
  // From 2 towards 10 with approach 0.5, two tests leave 0.25 of the gap: 10 - 8 * 0.25 = 8.
  return final - (final - from) * remaining;
}
