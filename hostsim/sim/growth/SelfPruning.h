#pragma once

#include "hostsim/sim/PlantDescription.h"

// Crowns recede from below: a lateral whose leaves stay in deep shade dies
// and is shed with all it bears (docs/plant-description.md, the light
// block). The growth simulation keeps, per lateral, since when its crown
// has been in deep shade.
namespace growth {

// Whether a lateral of a class with `response`, its crown in `crownLight`,
// stands in deep shade.
inline bool inDeepShade(const ClassLight& response, double crownLight) {
  return response.pruneBelow > 0.0 && crownLight < response.pruneBelow;
}

// Whether a lateral in deep shade since `since` has stayed so long enough
// at `clock` to die (`slack`: the clock's rounding).
inline bool prunedAt(const ClassLight& response, double since, double clock, double slack) {
  return clock + slack >= since + response.pruneAfter;
}

}  // namespace growth
