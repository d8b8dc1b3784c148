/*
 * Shortens a woody axis's first units: with from 0.4 and over 4, the third unit gets 0.7.
 */
#include "hostsim/sim/growth/Establishment.h"

#include <algorithm>

namespace growth {

double establishmentFactor(const ClassDescription& cls, int unitsGrown) {
  if (!cls.hasEstablishment) return 1.0;
  const Establishment& e = cls.establishment;
  const double k = std::max(0, unitsGrown - 1);
  if (!(k < e.over)) return 1.0;
  return e.from + (1.0 - e.from) * k / e.over;
}

}  // namespace growth
