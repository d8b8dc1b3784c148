#pragma once

#include <cmath>

// The double constant the model's areas and diameters use.
inline constexpr double kPi = 3.141592653589793;

// Diameter of the cylinder of that volume and length: sqrt(4 v / pi / l).
// 4 v is taken in float, then widened; the divisions and the root in double.
inline double cylinderDiameter(float volume, float length) {
  const float fourVolume = 4.0f * volume;
  return std::sqrt(static_cast<double>(fourVolume) / kPi / static_cast<double>(length));
}
