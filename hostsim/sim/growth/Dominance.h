#pragma once

#include "host/OrvexExport.h"
#include "hostsim/sim/PlantDescription.h"

// An apex's hold over its own growth: an axis of a class with a dominance
// grows fully for its first growth periods and then loses its own growth
// by halves, while what it bears keeps its vigour (a vigour's halfAge slows
// the axis and all it bears alike). A broadleaf's leader thus gives way to
// the limbs below it, which spread into a dome (docs/plant-description.md,
// the dominance block).
namespace growth {

// The factor on an axis's next growth unit when it has lived `periods`
// growth periods: 1 for a class without a dominance and up to `fadesFrom`,
// then 0.5^((periods - fadesFrom) / halfAge).
ORVEX_EXPORT double apexVigour(const ClassDescription& cls, int periods);

// Whether a rule bears laterals on its bearer's growth unit `unit` (0 the
// first): always, unless the rule names a range of units.
inline bool bearsOnUnit(const BranchRule& rule, int unit) {
  return !rule.hasUnits || (unit >= rule.firstUnit && unit <= rule.lastUnit);
}

}  // namespace growth
