#include "engine/GrowthTestCount.h"

#include <cmath>
#include <cstdint>

#include "host/Bud.h"
#include "host/BrancDUVE.h"
#include "host/Scheduler.h"

namespace {

// Periods that start less than this before the clock are not yet begun.
constexpr double kClockMargin = 1e-6;

// Scales the bud's growth period.
constexpr int kPeriodParameter = 123;

// 32-bit addition that wraps instead of overflowing.
int32_t addWrapping(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

int growthTestCount(BrancDUVE* axis) {
  const AxisReference* reference = axis->getBud()->axisReference;
  const int32_t testsPerGu = axis->getTestNumberWithinGu();
  float time = static_cast<float>(axis->getBud()->budTime);
  int32_t count = axis->getTestNumberWithinBranch();

  // A NaN on either side fails the comparison and ends the loop.
  while (Scheduler::instance()->getTopClock() - kClockMargin > static_cast<double>(time)) {
    count = addWrapping(count, testsPerGu);
    const double perUnit = 1.0 / static_cast<double>(axis->getBud()->growthState.rhythm);
    // Without numbered parameters there is no period to advance by.
    if (reference == nullptr) break;
    const float scale = reference->val1DParameter(
        kPeriodParameter, axis->getBud()->growthState.parameterSelector, axis, 1);
    // Divided in double, rounded to float; added in float.
    const float period = static_cast<float>(perUnit / static_cast<double>(scale));
    if (!(period > 0.0f) || std::isinf(period)) break;
    const float next = time + period;
    if (next == time) break;
    time = next;
  }
  return count;
}
