#include "app/outputs/ScenePieces.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "handlers/Records.h"
#include "host/BrancDUVE.h"

#include "app/outputs/AxisWalk.h"
#include "app/outputs/InParts.h"
#include "app/outputs/Outputs.h"

namespace {

using Point = PlantGeometry::Point;

bool finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

void put(float* to, const Point& p) {
  to[0] = static_cast<float>(p.x);
  to[1] = static_cast<float>(p.y);
  to[2] = static_cast<float>(p.z);
}

// Leaf surface above every internode of every axis, by walk position: a
// lateral's subtree follows it in the walk, so a walk backwards meets all
// that an axis bears before the axis itself. One array for all axes, each
// axis's internodes from first[w] on: a plant of a million internodes has
// hundreds of thousands of axes, too many for a vector each.
struct CarriedSurfaces {
  std::vector<double> values;
  std::vector<std::size_t> first;
  double at(std::size_t w, std::size_t i) const { return values[first[w] + i]; }
};

CarriedSurfaces carriedSurfaces(const std::vector<WalkedAxis>& walk) {
  CarriedSurfaces carried;
  carried.first.resize(walk.size() + 1, 0);
  for (std::size_t w = 0; w < walk.size(); ++w) {
    carried.first[w + 1] = carried.first[w] + (walk[w].record ? walk[w].record->elements.size() : 0);
  }
  carried.values.assign(carried.first.back(), 0.0);
  // Walk position by axis id, the first axis of an id kept: the host numbers
  // a plant's axes 1, 2, ... as they appear, so a table holds them.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  int highest = 0;
  for (const WalkedAxis& a : walk) highest = std::max(highest, a.info->id);
  std::vector<std::size_t> byId(static_cast<std::size_t>(highest) + 1, kNone);
  for (std::size_t w = 0; w < walk.size(); ++w) {
    const int id = walk[w].info->id;
    if (id >= 0 && byId[static_cast<std::size_t>(id)] == kNone) byId[static_cast<std::size_t>(id)] = w;
  }
  const auto positionOf = [&](int id) { return id < 0 || id > highest ? kNone : byId[static_cast<std::size_t>(id)]; };
  for (std::size_t w = walk.size(); w-- > 0;) {
    const GeomBranc* record = walk[w].record;
    if (!record) continue;
    double* c = carried.values.data() + carried.first[w];
    const std::size_t n = record->elements.size();
    const bool leaf = walk[w].placed && walk[w].placed->leaf;
    for (std::size_t i = n; i-- > 0;) {
      if (leaf) c[i] += record->elements[i].length * record->elements[i].diameter;
      if (i + 1 < n) c[i] += c[i + 1];
    }
    const PlantGeometry::Axis* placed = walk[w].placed;
    if (!placed || placed->bearerId == 0 || n == 0) continue;
    const std::size_t bearer = positionOf(placed->bearerId);
    if (bearer == kNone || bearer >= w || placed->bearerIndex < 0) continue;
    // The bearer's internodes up to the bearing one carry this axis too;
    // their sums are made later in this walk, from the bearer's own end.
    if (!walk[bearer].record) continue;
    const auto index = static_cast<std::size_t>(placed->bearerIndex);
    if (index < walk[bearer].record->elements.size()) carried.values[carried.first[bearer] + index] += c[0];
  }
  return carried;
}

// The pieces of walk[from, to) into `out`.
void piecesOf(const PlantRun& run, const std::vector<WalkedAxis>& walk, const CarriedSurfaces& carried,
              std::size_t from, std::size_t to, std::vector<ScenePiece>& out) {
  const GrowthSimulation& sim = *run.simulation;
  std::vector<PlantGeometry::Segment> segments;
  std::vector<const std::int32_t*> ringRecords;
  for (std::size_t w = from; w < to; ++w) {
    const PlantGeometry::Axis* placed = walk[w].placed;
    const GeomBranc* record = walk[w].record;
    if (!placed || !record) continue;
    PlantGeometry::segments(*placed, record, segments);
    // The records of an axis looked up in a loop of their own: each lookup
    // is most often a cache miss, and these run side by side.
    ringRecords.resize(record->elements.size());
    for (std::size_t i = 0; i < ringRecords.size(); ++i) {
      ringRecords[i] = placed->leaf ? nullptr : findRecord(record->elements[i].element, records::kRingNumber);
    }
    const Point side{placed->direction.y * placed->across.z - placed->direction.z * placed->across.y,
                     placed->direction.z * placed->across.x - placed->direction.x * placed->across.z,
                     placed->direction.x * placed->across.y - placed->direction.y * placed->across.x};
    // The light model's irradiance, relative to the open sky; none without one.
    const float light = sim.lit() ? sim.lightOf(*walk[w].info).own : std::numeric_limits<float>::quiet_NaN();
    for (std::size_t i = 0; i < segments.size() && i < record->elements.size(); ++i) {
      const GeomElem& e = record->elements[i];
      const PlantGeometry::Segment& s = segments[i];
      if (!finite(s.start) || !finite(s.end) || !std::isfinite(e.diameter) || !(e.diameter > 0.0)) continue;
      if (s.start.x == s.end.x && s.start.y == s.end.y && s.start.z == s.end.z) continue;
      ScenePiece p{};
      put(p.start, s.start);
      put(p.end, s.end);
      put(p.across, placed->across);
      put(p.side, side);
      p.width = static_cast<float>(e.diameter);
      p.carried = static_cast<float>(carried.at(w, i));
      p.light = light;
      p.elementId = i < placed->stamps.size() ? placed->stamps[i].id : 0;
      p.appeared = i < placed->stamps.size() ? placed->stamps[i].step : 0;
      p.axis = walk[w].info->id;
      p.rings = ringRecords[i] ? *ringRecords[i] : -1;
      p.leaf = placed->leaf;
      out.push_back(p);
    }
  }
}

}  // namespace

SceneStep sceneStep(const PlantRun& run, const PlantGeometry& geometry, std::uint32_t step) {
  SceneStep scene;
  scene.step = step;
  scene.lit = run.simulation->lit();
  const std::vector<WalkedAxis> walk = walkedAxes(*run.simulation, geometry);
  const CarriedSurfaces carried = carriedSurfaces(walk);
  // The axes cut into parts of about as many elements, each part's pieces
  // made on a thread of its own and kept as it is.
  std::size_t elements = 0;
  for (const WalkedAxis& w : walk) elements += w.record ? w.record->elements.size() : 0;
  const std::size_t parts = partsFor(elements);
  std::vector<std::size_t> bounds{0};
  std::size_t seen = 0;
  for (std::size_t w = 0; w < walk.size(); ++w) {
    seen += walk[w].record ? walk[w].record->elements.size() : 0;
    if (bounds.size() < parts && seen * parts >= elements * bounds.size()) bounds.push_back(w + 1);
  }
  while (bounds.size() <= parts) bounds.push_back(walk.size());
  scene.parts.resize(parts);
  inParts(parts, [&](std::size_t k) {
    std::size_t own = 0;
    for (std::size_t w = bounds[k]; w < bounds[k + 1]; ++w) own += walk[w].record ? walk[w].record->elements.size() : 0;
    scene.parts[k].reserve(own);
    piecesOf(run, walk, carried, bounds[k], bounds[k + 1], scene.parts[k]);
  });
  return scene;
}
