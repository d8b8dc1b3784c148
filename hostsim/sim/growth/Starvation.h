#pragma once

#include "hostsim/sim/PlantDescription.h"

// A plant whose foliage can no longer sustain it dies: read from its stem's
// class (docs/plant-description.md, the light block). The growth
// simulation keeps since when the plant has been starving.
namespace growth {

// Whether a plant whose stem's class has `response`, its crown in
// `crownLight` over `leafArea` cm2 of leaves, is starving: its crown's
// light below dieBelow, or no leaf left at all.
inline bool starving(const ClassLight& response, double crownLight, double leafArea) {
  return response.dieBelow > 0.0 && (crownLight < response.dieBelow || !(leafArea > 0.0));
}

// Whether a plant starving since `since` dies at `clock`.
inline bool starvedAt(const ClassLight& response, double since, double clock, double slack) {
  return clock + slack >= since + response.dieAfter;
}

}  // namespace growth
