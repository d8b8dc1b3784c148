#pragma once

#include <cmath>

// The mean shadow of a unit of leaf area on a plane across a beam at zenith
// angle θ (the projection G of the canopy's light extinction, k = G / cos θ),
// for leaves whose angles follow an ellipsoidal distribution: `ratio` is the
// ellipsoid's horizontal over its vertical semi-axis. Spherical leaves
// (ratio 1) give exactly 1/2 in every direction; otherwise Campbell's (1986)
// approximation, which is within 0.1 % of 1/2 at ratio 1, flat leaves
// (large ratios) tending to cos θ, upright ones (small) to (2/π) sin θ.
inline double leafProjection(double ratio, double zenith) {
  if (ratio == 1.0) return 0.5;
  const double c = std::cos(zenith), s = std::sin(zenith);
  return std::sqrt(ratio * ratio * c * c + s * s) / (ratio + 1.774 * std::pow(ratio + 1.182, -0.733));
}
