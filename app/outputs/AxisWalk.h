#pragma once

#include <vector>

#include "host/GeomManager.h"
#include "hostsim/sim/GrowthSimulation.h"
#include "hostsim/sim/PlantGeometry.h"

// A plant's axes in walk order (a bearer before what it bears, each
// lateral's subtree right after it), with what the writers read of each
// looked up once for all of them: the placements in id order, one pass,
// instead of a search per axis.
struct WalkedAxis {
  BrancDUVE* axis;
  const GrowthSimulation::AxisInfo* info;  // never null: axes without are left out
  const GeomBranc* record;                  // null when the host keeps none
  const PlantGeometry::Axis* placed;        // null when never placed
};

std::vector<WalkedAxis> walkedAxes(GrowthSimulation& sim, const PlantGeometry& geometry);
