/*
 * Fades an apex's growth with age: with fadesFrom 10 and halfAge 5, period 20 gives 0.25.
 */
#include "hostsim/sim/growth/Dominance.h"

#include <cmath>

namespace growth {

double apexVigour(const ClassDescription& cls, int periods) {
  if (!cls.hasDominance) return 1.0;
  const Dominance& d = cls.dominance;
  if (!(periods > d.fadesFrom)) return 1.0;
  return std::exp2(-(periods - d.fadesFrom) / d.halfAge);
}

}  // namespace growth
