#pragma once

#include <limits>

#include "hostsim/sim/GrowthSimulation.h"

// What a forester reads off a plant besides its stem figures, after a step:
// whether it lives, where its crown starts, its leaf area and its stem's
// wood. The stand table is made of these and the stem figures.
struct PlantFigures {
  bool alive = true;
  // Height on the stem of the insertion of the lowest first-order branch
  // that bears a living leaf (on it or on what it bears), cm: the sum of
  // the stem's internode lengths up to the bearing one, as the stem's
  // length is summed. NaN when no branch bears one.
  float crownBaseCm = std::numeric_limits<float>::quiet_NaN();
  // Sum of length x width of the living leaves, m2.
  double leafAreaM2 = 0.0;
  // Sum of the stem's internode volumes, cm3.
  float stemVolumeCm3 = 0.0f;
  // Leaf-area-weighted mean relative irradiance of the plant's leaves, 0 to
  // 1; NaN where no light was computed.
  double light = std::numeric_limits<double>::quiet_NaN();
};

// Reads them; call it after the step.
PlantFigures measurePlant(GrowthSimulation& sim);
