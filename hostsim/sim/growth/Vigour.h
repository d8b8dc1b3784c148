#pragma once

#include "host/OrvexExport.h"
#include "hostsim/sim/PlantDescription.h"

// How strongly an axis grows where it stands: the rule behind the growth
// units that a class's vigour shortens (docs/plant-description.md).
namespace growth {

// The factor an axis of `cls` and `order` adds to its bearer's vigour when
// `above` of the bearer's internodes stand above the one bearing it and it
// has lived `periods` growth periods: 1 for a class without vigour.
ORVEX_EXPORT double ownVigour(const ClassDescription& cls, int order, double above, int periods);

// Internodes of a growth unit of `testsPerGu` at `vigour`: rounded, none
// below half an internode.
ORVEX_EXPORT int internodesAt(int testsPerGu, double vigour);

}  // namespace growth
