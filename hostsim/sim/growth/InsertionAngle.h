#pragma once

#include "host/OrvexExport.h"
#include "hostsim/sim/PlantDescription.h"
#include "hostsim/sim/RandomStream.h"

// The angle at which one axis of a class leaves its bearer.
namespace growth {

// The class's `angle`; with an `angleSd`, that angle plus angleSd x z (z a
// standard normal drawn from `random`), kept within 0 to 180 degrees. A
// class without a spread draws nothing.
ORVEX_EXPORT double insertionAngle(const ClassDescription& cls, RandomStream& random);

}  // namespace growth
