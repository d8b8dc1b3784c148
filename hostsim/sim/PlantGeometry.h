#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/OrvexExport.h"
#include "hostsim/sim/GrowthSimulation.h"

struct GeomBranc;

// Where every element of a plant stands in space, in cm: the stem grows up
// (+z) from the origin; a lateral leaves the end of its bearing internode at
// its class's insertion angle to the bearer, turned around the bearer by its
// class's divergence from the bearer's previous lateral (the members of a
// whorl spread evenly instead). An axis runs straight unless its class
// bends it, or the ground turns it: no element goes below z = 0, an
// internode that would is laid along the ground instead.
//
// An element is placed once, at the first update that sees it, and never
// moves: a woody internode keeps the length it had then; a leaf keeps its
// start and direction and reaches as far as its current answered length.
// Call update() after every step; it places only what is new.
class ORVEX_EXPORT PlantGeometry {
 public:
  struct Point {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
  };
  struct Segment {
    Point start;
    Point end;
  };
  // When an element was first seen: its id, unique within the plant and
  // given in order of appearance (so equal inputs give equal ids), and the
  // number of the update that saw it, the step when updated after each.
  struct Stamp {
    std::uint32_t id = 0;
    std::uint32_t step = 0;
  };
  // How an axis was placed.
  struct Axis {
    int id = 0;
    int bearerId = 0;         // 0 for the stem
    int bearerIndex = -1;     // the bearing internode within the bearer, 0-based; -1 for the stem
    bool leaf = false;
    Point base;               // start of the first internode
    Point direction;          // unit
    Point across;             // unit, perpendicular to direction: the leaf blade's width, a tube's first vertex
    double azimuth = 0.0;     // degrees around the bearer, from the bearer's `across`
    // Woody axes that left the straight line (bent, or turned by the
    // ground): the end of each placed internode. Empty while the axis is
    // straight, which `direction` and its internodes' ends then describe
    // alone.
    std::vector<Point> tips;
    bool bends = false;
    const ClassDescription* cls = nullptr;
    // Every internode seen, base first, woody or leaf.
    std::vector<Stamp> stamps;

    // What only a woody axis keeps, apart: a stand holds millions of
    // leaves, which grow no internode after their first and bear nothing.
    struct Woody {
      // Distance from the base to the end of each placed internode.
      std::vector<double> ends;
      Point heading;  // of the next internode
      // Bookkeeping of the laterals this axis bears.
      int lateralsBorne = 0;
      double lastAzimuth = 0.0;  // of the latest group (single lateral or whorl)
      int groupIndex = -1;       // bearing internode of the latest group
      const ClassDescription* groupClass = nullptr;
      int groupSize = 0;
      int groupJoined = 0;
    };
    std::unique_ptr<Woody> woody;  // null for a leaf

    // Woody: the placed internodes' count.
    std::size_t placedInternodes() const { return woody ? woody->ends.size() : 0; }
  };

  // Places what appeared since the last call and forgets the axes that left.
  void update(GrowthSimulation& sim);
  // Without stamps (set before the first update), the axes' `stamps` stay
  // empty: for a reader of the places alone (the light model), which a
  // stand's millions of leaves then spare 32 bytes each.
  void keepStamps(bool keep) { stamping_ = keep; }

  // The placement of a living axis, or null when it was never placed.
  const Axis* find(int axisId) const;
  const Axis* find(const GrowthSimulation& sim, const BrancDUVE* axis) const;

  // The axis's internodes as they stand now, base first: a woody axis's
  // placed internodes, a leaf's internodes at their current lengths.
  std::vector<Segment> segments(GrowthSimulation& sim, const BrancDUVE* axis) const;
  // The same for an axis already found and its host record (null: none),
  // into `out`, whose room a caller may keep from axis to axis.
  static void segments(const Axis& placed, const GeomBranc* record, std::vector<Segment>& out);

  std::size_t axisCount() const { return axes_.size(); }
  // Every placed axis, by ascending id.
  const std::vector<Axis>& placedAxes() const { return axes_; }
  // Updates so far: the step of the latest one when called after each step.
  std::uint32_t updates() const { return updates_; }

 private:
  void place(GrowthSimulation& sim, const GrowthSimulation::AxisInfo& info);
  void extend(GrowthSimulation& sim, Axis& axis, const BrancDUVE* host);
  Axis* findMutable(int axisId);
  static Point at(const Axis& axis, double s);
  // The end of placed internode i, and the direction it runs in.
  static Point tipOf(const Axis& axis, std::size_t i);
  static Point directionAt(const Axis& axis, std::size_t i);

  // Laterals a bearer's class sets on one internode, by lateral class and
  // position within the growth unit (the lateral's unitPosition, not its
  // index: vigour shortens units): the size of a whorl there. Read once per
  // bearer class and order, so that a bearer of many rules costs each
  // lateral a lookup.
  int whorlSize(const GrowthSimulation::AxisInfo& bearer, const GrowthSimulation::AxisInfo& lateral);
  using WhorlTable = std::unordered_map<std::string, std::vector<int>>;
  std::map<std::pair<const ClassDescription*, int>, WhorlTable> whorls_;

  std::vector<Axis> axes_;  // by id, ascending, as the simulation lists them
  std::uint32_t updates_ = 0;
  std::uint32_t nextElementId_ = 1;
  bool stamping_ = true;
};
