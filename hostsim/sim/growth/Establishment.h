#pragma once

#include <cstddef>

#include "host/OrvexExport.h"
#include "hostsim/sim/PlantDescription.h"

// A seedling's first shoots are short: the factor on the length law of a
// woody axis by the growth units it has grown.
namespace growth {

// 1 for a class without an establishment; else `from` while the axis's
// first growth unit is its latest (`unitsGrown` 1 or less), rising in a
// straight line to 1 when unit `over` + 1 is.
ORVEX_EXPORT double establishmentFactor(const ClassDescription& cls, int unitsGrown);

}  // namespace growth
