/*
 * Scatters a class's insertion angle about its mean, outliers landing exactly on 0 or 180.
 */
#include "hostsim/sim/growth/InsertionAngle.h"

#include <algorithm>

namespace growth {

double insertionAngle(const ClassDescription& cls, RandomStream& random) {
  if (!(cls.angleSd > 0.0)) return cls.angle;
  return std::clamp(cls.angle + cls.angleSd * random.normal(), 0.0, 180.0);
}

}  // namespace growth
