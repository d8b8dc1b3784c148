#include "hostsim/sim/growth/Vigour.h"

#include <cmath>

namespace growth {

double ownVigour(const ClassDescription& cls, int order, double above) {
  if (!cls.hasVigour) return 1.0;
  const Vigour& v = cls.vigour;
  double factor = std::pow(v.perOrder, order - 1);
  if (v.halfDepth > 0.0) factor *= std::exp2(-above / v.halfDepth);
  return factor;
}

int internodesAt(int testsPerGu, double vigour) { return static_cast<int>(std::floor(testsPerGu * vigour + 0.5)); }

}  // namespace growth
