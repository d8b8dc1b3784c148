#pragma once

// How many of an internode's youngest rings still conduct. Header-only so
// that pipesim's disc shows the rings the engine counts, by the same code.

#include <cstdint>
#include <limits>

namespace ringcount {

// Truncation toward zero of a ring count computed in float. Counts beyond an
// int saturate, a NaN gives no effective ring, so the conversion is defined.
inline int32_t truncateCount(float x) {
  if (x != x) return 0;
  if (x >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (x <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);
}

// The rings that still conduct: all of them below the threshold, then fewer
// as the slope takes the older ones out. Float arithmetic, in this order.
inline int32_t effectiveRingCount(int32_t rings, float threshold, float slope) {
  const float m = static_cast<float>(rings);
  if (threshold > m) return rings;
  const float t1 = m - threshold;
  const float t2 = t1 * slope;
  const float t3 = m - t2;
  const float t4 = t3 - 1.0f;
  return truncateCount(t4);
}

}  // namespace ringcount
