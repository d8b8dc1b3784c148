#include "hostsim/sim/growth/Vigour.h"

#include <cmath>

namespace growth {

double ownVigour(const ClassDescription& cls, int order, double above, int periods) {
  if (!cls.hasVigour) return 1.0;
  const Vigour& v = cls.vigour;
  double factor = std::pow(v.perOrder, order - 1);
  if (v.halfDepth > 0.0) factor *= std::exp2(-above / v.halfDepth);
  // An ageing branch slows down whether or not it is overtopped.
  if (v.halfAge > 0.0) factor *= std::exp2(-periods / v.halfAge);
  return factor;
}

int internodesAt(int testsPerGu, double vigour) { return static_cast<int>(std::floor(testsPerGu * vigour + 0.5)); }

}  // namespace growth
