#include "hostsim/sim/growth/Orientation.h"

#include <algorithm>
#include <cmath>

namespace growth {

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

// The heading at `angle` (radians) from the upward vertical, in the
// vertical plane of the horizontal unit (hx, hy).
Heading atAngle(double angle, double hx, double hy) {
  return {std::sin(angle) * hx, std::sin(angle) * hy, std::cos(angle)};
}

bool horizontalOf(const Heading& h, const Heading& aside, double* hx, double* hy) {
  double n = std::hypot(h.x, h.y);
  if (n > 1e-12) {
    *hx = h.x / n;
    *hy = h.y / n;
    return true;
  }
  n = std::hypot(aside.x, aside.y);
  if (!(n > 1e-12)) return false;
  *hx = aside.x / n;
  *hy = aside.y / n;
  return true;
}

}  // namespace

Heading bent(const ClassDescription& cls, const Heading& heading, double along) {
  if (!cls.hasBend) return heading;
  double hx = 0.0;
  double hy = 0.0;
  // A vertical axis has no plane to bend in: it stays vertical.
  if (!horizontalOf(heading, Heading{0.0, 0.0, 0.0}, &hx, &hy)) return heading;
  const double now = std::acos(std::clamp(heading.z, -1.0, 1.0));
  const Bend& b = cls.bend;
  const double target = (b.hasTip && along >= b.tipBeyond ? b.tipToVertical : b.toVertical) * kDegree;
  const double step = cls.bend.perInternode * kDegree;
  const double next = now < target ? std::min(now + step, target) : std::max(now - step, target);
  return atAngle(next, hx, hy);
}

Heading aboveGround(const Heading& heading, double z, double length, const Heading& aside) {
  if (!(z + length * heading.z < 0.0)) return heading;
  double hx = 0.0;
  double hy = 0.0;
  if (!horizontalOf(heading, aside, &hx, &hy)) {
    hx = 1.0;
    hy = 0.0;
  }
  // Down to the ground, the rest of the way along it.
  const double down = z > 0.0 && z < length ? z / length : 0.0;
  const double level = std::sqrt(1.0 - down * down);
  return {level * hx, level * hy, -down};
}

}  // namespace growth
