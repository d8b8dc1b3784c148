/*
 * Turns the simulation's list of living axes into points and directions, incrementally. `update`
 * merges that list with the axes already placed; a new axis goes through `place`, which fixes its
 * base and frame from its bearer, and both new and known axes go through `extend`, which adds the
 * internodes not yet seen. The bearer's `Woody` record carries the state that spreads successive
 * laterals around it, so the order in which laterals are placed decides their azimuths. `segments`
 * only reads the result, measuring leaves from the host's record at each call.
 */
#include "hostsim/sim/PlantGeometry.h"

#include <algorithm>
#include <cmath>

#include "host/BrancDUVE.h"
#include "host/GeomManager.h"
#include "host/Hierarc.h"
#include "hostsim/sim/growth/Orientation.h"

namespace {

using Point = PlantGeometry::Point;

constexpr double kDegree = 3.14159265358979323846 / 180.0;

Point operator+(const Point& a, const Point& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Point operator*(double s, const Point& a) { return {s * a.x, s * a.y, s * a.z}; }
Point cross(const Point& a, const Point& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector comes back unchanged, which avoids dividing by zero.
Point unit(const Point& a) {
  const double n = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  return n > 0.0 ? Point{a.x / n, a.y / n, a.z / n} : a;
}
double dot(const Point& a, const Point& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
growth::Heading headingOf(const Point& p) { return {p.x, p.y, p.z}; }
Point pointOf(const growth::Heading& h) { return {h.x, h.y, h.z}; }
// Exact comparison on purpose: a heading that was merely carried along is bit for bit the same,
// and any turn, however small, counts as leaving the line.
bool same(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

// The table for a bearer's class and order is filled at the first request and reused. It is keyed
// by the class's address, so the descriptions must neither move nor change while this object is in
// use.
int PlantGeometry::whorlSize(const GrowthSimulation::AxisInfo& bearer, const GrowthSimulation::AxisInfo& lateral) {
  const ClassDescription& cls = *bearer.cls;
  const int perUnit = std::max(cls.axisClass.testsPerGu, 1);
  auto [entry, isNew] = whorls_.try_emplace({&cls, bearer.order});
  WhorlTable& table = entry->second;
  if (isNew) {
    for (const BranchRule& rule : cls.branches) {
      // The bearer's order plus one is the lateral's; a rule that bears nothing at that order must
      // not enlarge the whorl.
      if (bearer.order + 1 > rule.maxOrder) continue;
      std::vector<int>& counts = table[rule.className];
      counts.resize(static_cast<std::size_t>(perUnit), 0);
      for (int position : rule.at) {
        // Rules for the same lateral class add up: counts 2 and 3 at one position make a whorl of
        // 5. Positions outside the unit are dropped.
        if (position >= 0 && position < perUnit) counts[static_cast<std::size_t>(position)] += rule.count;
      }
    }
  }
  const auto it = table.find(lateral.cls->axisClass.name);
  const int position = lateral.unitPosition;
  // With no matching rule the lateral stands alone, as a group of one.
  if (it == table.end() || position < 0 || position >= perUnit) return 1;
  return std::max(it->second[static_cast<std::size_t>(position)], 1);
}

// Binary search, so `axes_` must be sorted by id whenever this is called. The pointer holds only
// until `axes_` next changes.
const PlantGeometry::Axis* PlantGeometry::find(int axisId) const {
  const auto it = std::lower_bound(axes_.begin(), axes_.end(), axisId,
                                   [](const Axis& a, int id) { return a.id < id; });
  return it != axes_.end() && it->id == axisId ? &*it : nullptr;
}

PlantGeometry::Axis* PlantGeometry::findMutable(int axisId) {
  return const_cast<Axis*>(static_cast<const PlantGeometry*>(this)->find(axisId));
}

const PlantGeometry::Axis* PlantGeometry::find(const GrowthSimulation& sim, const BrancDUVE* axis) const {
  const GrowthSimulation::AxisInfo* info = sim.infoOf(axis);
  return info ? find(info->id) : nullptr;
}

// The point at distance `s` along the axis from its base. Every end and
// start goes through here, so that equal distances give equal points.
Point PlantGeometry::at(const Axis& axis, double s) { return axis.base + s * axis.direction; }

Point PlantGeometry::tipOf(const Axis& axis, std::size_t i) {
  return axis.tips.empty() ? at(axis, axis.woody->ends[i]) : axis.tips[i];
}

Point PlantGeometry::directionAt(const Axis& axis, std::size_t i) {
  if (axis.tips.empty()) return axis.direction;
  const Point start = i == 0 ? axis.base : axis.tips[i - 1];
  return unit(axis.tips[i] + (-1.0) * start);
}

// Example: with 1, 2, 3, 5 placed and 1, 3, 5, 6 listed, 2 is skipped, 3 and 5 move down one slot,
// the vector is cut to three and 6 is appended.
void PlantGeometry::update(GrowthSimulation& sim) {
  // Both lists run by ascending id and a new axis has a larger id than any
  // placed one: one merge drops the axes that left, extends those that grew
  // and appends the new ones, whose bearers are older and so done by then.
  ++updates_;
  const std::size_t before = axes_.size();
  std::size_t kept = 0;
  std::size_t mine = 0;
  bool appending = false;
  for (const GrowthSimulation::AxisInfo& info : sim.axes()) {
    while (mine < before && axes_[mine].id < info.id) ++mine;  // fallen
    if (!appending && mine < before && axes_[mine].id == info.id) {
      // The test avoids moving an axis onto itself, which could empty its vectors.
      if (kept != mine) axes_[kept] = std::move(axes_[mine]);
      extend(sim, axes_[kept], info.axis);
      ++kept;
      ++mine;
      continue;
    }
    // The cut must precede the first `place`: that searches `axes_` for the bearer and appends to
    // it, and leftover moved-from slots would break the id order.
    if (!appending) {
      axes_.resize(kept);
      appending = true;
    }
    place(sim, info);
  }
  if (!appending) axes_.resize(kept);
}

void PlantGeometry::place(GrowthSimulation& sim, const GrowthSimulation::AxisInfo& info) {
  Axis a;
  a.id = info.id;
  a.leaf = info.cls->isLeaf();
  a.direction = {0.0, 0.0, 1.0};
  a.across = {1.0, 0.0, 0.0};
  BrancDUVE* bearerAxis = info.axis->getBearer();
  // An axis that is its own bearer has none: it keeps the defaults, upward from the origin.
  const GrowthSimulation::AxisInfo* bearerInfo = bearerAxis != info.axis ? sim.infoOf(bearerAxis) : nullptr;
  Axis* bearer = bearerInfo ? findMutable(bearerInfo->id) : nullptr;
  if (bearer) {
    const int index = info.axis->hierarc->bearerIndex;
    a.bearerId = bearer->id;
    a.bearerIndex = index;
    std::size_t bearing = 0;
    // The bearer must be woody, since a leaf's `woody` is null.
    Axis::Woody& b = *bearer->woody;
    if (!b.ends.empty()) {
      // The index is clamped to the placed internodes: of five, 7 gives the last and -1 the first.
      bearing = std::min<std::size_t>(static_cast<std::size_t>(std::max(index, 0)), b.ends.size() - 1);
      a.base = tipOf(*bearer, bearing);
    } else {
      a.base = bearer->base;
    }
    // Around the bearer: a new group turns by the class's divergence from
    // the previous one; the members of a whorl share its circle evenly.
    double azimuth = 0.0;
    // `lastAzimuth` stays that of the group's first member. A whorl of three starting at 0 stands
    // at 0, 120 and 240; with a divergence of 137.5 the next starts at 137.5, not at 240 plus
    // that.
    if (b.groupJoined > 0 && b.groupIndex == index && b.groupClass == info.cls && b.groupJoined < b.groupSize) {
      azimuth = b.lastAzimuth + 360.0 * b.groupJoined / b.groupSize;
      ++b.groupJoined;
    } else {
      if (b.lateralsBorne > 0) azimuth = std::fmod(b.lastAzimuth + info.cls->divergence, 360.0);
      b.lastAzimuth = azimuth;
      b.groupIndex = index;
      b.groupClass = info.cls;
      b.groupSize = whorlSize(*bearerInfo, info);
      b.groupJoined = 1;
    }
    ++b.lateralsBorne;
    a.azimuth = std::fmod(azimuth, 360.0);
    const double phi = a.azimuth * kDegree;
    const double insertion = info.angle * kDegree;
    // d, u and v form a right-handed frame on the bearing internode, with azimuth counted from u
    // towards v. On an upright stem, azimuth 90 and insertion 90 point the lateral along +y.
    const Point d = directionAt(*bearer, bearing);
    // A bent bearer's internode: `across` made square to it again.
    const Point u = same(d, bearer->direction) ? bearer->across : unit(bearer->across + (-dot(bearer->across, d)) * d);
    const Point v = cross(d, u);
    const Point radial = std::cos(phi) * u + std::sin(phi) * v;
    a.direction = unit(std::cos(insertion) * d + std::sin(insertion) * radial);
    a.across = unit(-std::sin(phi) * u + std::cos(phi) * v);
  }
  if (!a.leaf) {
    a.woody = std::make_unique<Axis::Woody>();
    a.woody->heading = a.direction;
  }
  a.bends = info.cls->hasBend;
  a.cls = info.cls;
  // Appending may relocate the vector, so `bearer` and `b` must not be used after this.
  axes_.push_back(std::move(a));
  extend(sim, axes_.back(), info.axis);
}

// Resumes after the last internode already handled, so repeated calls add nothing twice. Without a
// host record nothing is placed, and a later update tries again.
void PlantGeometry::extend(GrowthSimulation& sim, Axis& axis, const BrancDUVE* host) {
  const GeomBranc* record = sim.assembly().geomManager().findGeomBranc(host);
  if (!record) return;
  if (stamping_) {
    for (std::size_t i = axis.stamps.size(); i < record->elements.size(); ++i) {
      axis.stamps.push_back({nextElementId_++, updates_});
    }
  }
  // A leaf is measured when asked; a woody internode once, now.
  if (axis.leaf) return;
  std::vector<double>& ends = axis.woody->ends;
  for (std::size_t i = ends.size(); i < record->elements.size(); ++i) {
    const double length = record->elements[i].length;
    // Running sum: lengths 5, 3 and 2 give ends 5, 8 and 10.
    ends.push_back((i == 0 ? 0.0 : ends[i - 1]) + length);
    const Point start = i == 0 ? axis.base : tipOf(axis, i - 1);
    growth::Heading h = headingOf(axis.woody->heading);
    // `ends[i - 1]` is where this internode starts along the axis; the first one keeps the
    // insertion direction.
    if (axis.bends && i > 0) h = growth::bent(*axis.cls, h, ends[i - 1]);
    h = growth::aboveGround(h, start.z, length, headingOf(axis.across));
    const Point heading = pointOf(h);
    // Once `tips` has an entry the axis never counts as straight again, even if its heading
    // returns to `direction`.
    const bool straight = axis.tips.empty() && same(heading, axis.direction);
    if (axis.tips.empty() && !straight) {
      // Leaving the straight line: the internodes so far keep their places.
      for (std::size_t k = 0; k < i; ++k) axis.tips.push_back(at(axis, ends[k]));
    }
    // Keeps `tips` either empty or as long as `ends`, which `tipOf` relies on.
    if (!straight) {
      Point end = start + length * heading;
      if (end.z < 0.0) end.z = 0.0;  // rounding on a level heading
      axis.tips.push_back(end);
    }
    // The next internode bends from the heading after the ground has turned it.
    axis.woody->heading = heading;
  }
}

std::vector<PlantGeometry::Segment> PlantGeometry::segments(GrowthSimulation& sim, const BrancDUVE* axis) const {
  std::vector<Segment> out;
  const Axis* a = find(sim, axis);
  if (a) segments(*a, a->leaf ? sim.assembly().geomManager().findGeomBranc(axis) : nullptr, out);
  return out;
}

// `out` is emptied first, so a leaf without a record yields no segments rather than those of the
// previous axis.
void PlantGeometry::segments(const Axis& placed, const GeomBranc* record, std::vector<Segment>& out) {
  out.clear();
  const Axis* a = &placed;
  if (!a->leaf) {
    out.reserve(a->placedInternodes());
    for (std::size_t i = 0; i < a->placedInternodes(); ++i) {
      out.push_back({i == 0 ? a->base : tipOf(*a, i - 1), tipOf(*a, i)});
    }
    return;
  }
  if (!record) return;
  // A leaf that would reach below the ground at its length now lies on it.
  double total = 0.0;
  for (const GeomElem& e : record->elements) total += e.length;
  // The whole leaf takes one direction, hence the total length first. The stored direction is left
  // alone, so each call starts again from the original insertion.
  const Point direction =
      pointOf(growth::aboveGround(headingOf(a->direction), a->base.z, total, headingOf(a->across)));
  double s = 0.0;
  for (const GeomElem& e : record->elements) {
    const Point start = a->base + s * direction;
    s += e.length;
    Point end = a->base + s * direction;
    if (end.z < 0.0) end.z = 0.0;
    out.push_back({start, end});
  }
}
