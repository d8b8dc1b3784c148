#include "hostsim/sim/light/StandLight.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "host/BrancDUVE.h"
#include "host/GeomManager.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// What one axis puts into the grid: its elements, then its apex.
struct Entry {
  float x, y, z;
  float shade;  // cm² of shadow area
  float area;   // a leaf's one-sided area, cm²; 0 for wood and the apex
  std::uint8_t kind;
  bool leaf;
  bool apex;
  std::int32_t cell = -1;
};

// How a class shades: its kind of shade and its area's factor.
struct Optics {
  std::uint8_t kind = 0;
  double factor = 1.0;
};

}  // namespace

StandLight::StandLight(std::vector<Member> members, StandPlot plot, double cell, Sky sky)
    : members_(std::move(members)), plot_(plot), cell_(cell), sky_(std::move(sky)) {
  if (!(cell_ > 0.0)) throw std::invalid_argument("the light model's cells must be larger than 0 cm");
  leafAngles_.push_back(1.0);
  for (const Member& m : members_) {
    for (const ClassDescription& c : m.simulation->description().classes) {
      if (!c.isLeaf()) continue;
      if (std::find(leafAngles_.begin(), leafAngles_.end(), c.light.leafAngle) == leafAngles_.end()) {
        leafAngles_.push_back(c.light.leafAngle);
      }
    }
  }
  if (leafAngles_.size() > 255) throw std::invalid_argument("at most 255 leaf angle distributions in one stand");
  std::vector<std::size_t> together;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (plot_.periodic() || !members_[i].alone) together.push_back(i);
    else scenes_.push_back({i});
  }
  if (!together.empty()) scenes_.insert(scenes_.begin(), together);
}

void StandLight::update(bool keepMap) {
  if (keepMap) maps_.clear();
  for (const std::vector<std::size_t>& scene : scenes_) light(scene, keepMap);
}

void StandLight::light(const std::vector<std::size_t>& scene, bool keepMap) {
  // Every element of the scene's plants where it stands, axis by axis in
  // each plant's order, with how many entries each axis made.
  std::vector<Entry> entries;
  std::vector<std::vector<std::uint32_t>> counts(scene.size());
  std::vector<PlantGeometry::Segment> segments;
  for (std::size_t s = 0; s < scene.size(); ++s) {
    const Member& m = members_[scene[s]];
    GrowthSimulation& sim = *m.simulation;
    const std::vector<ClassDescription>& classes = sim.description().classes;
    std::vector<Optics> optics(classes.size());
    for (std::size_t c = 0; c < classes.size(); ++c) {
      const ClassLight& l = classes[c].light;
      if (classes[c].isLeaf()) {
        optics[c].kind = static_cast<std::uint8_t>(
            std::find(leafAngles_.begin(), leafAngles_.end(), l.leafAngle) - leafAngles_.begin());
        optics[c].factor = l.clumping;
      } else {
        optics[c].factor = l.woodFactor * kPi / 2.0;
      }
    }
    GeomManager& geom = sim.assembly().geomManager();
    counts[s].reserve(sim.axes().size());
    for (const GrowthSimulation::AxisInfo& info : sim.axes()) {
      const std::size_t before = entries.size();
      const PlantGeometry::Axis* placed = m.geometry->find(info.id);
      const GeomBranc* record = geom.findGeomBranc(info.axis);
      if (placed && record) {
        PlantGeometry::segments(*placed, record, segments);
        const Optics& o = optics[static_cast<std::size_t>(info.cls - classes.data())];
        const bool leaf = info.cls->isLeaf();
        const std::size_t n = std::min(segments.size(), record->elements.size());
        for (std::size_t i = 0; i < n; ++i) {
          const PlantGeometry::Segment& g = segments[i];
          const GeomElem& e = record->elements[i];
          // A leaf's diameter is its blade's width.
          const double area = static_cast<double>(e.length) * e.diameter;
          Entry entry{static_cast<float>((g.start.x + g.end.x) / 2 + m.x),
                      static_cast<float>((g.start.y + g.end.y) / 2 + m.y),
                      static_cast<float>((g.start.z + g.end.z) / 2),
                      static_cast<float>(area * o.factor),
                      leaf ? static_cast<float>(area) : 0.0f,
                      leaf ? o.kind : std::uint8_t{0},
                      leaf,
                      false};
          if (!(entry.shade >= 0.0f) || !std::isfinite(entry.shade)) entry.shade = entry.area = 0.0f;
          entries.push_back(entry);
        }
        if (n > 0) {
          const PlantGeometry::Point& tip = segments[n - 1].end;
          entries.push_back(Entry{static_cast<float>(tip.x + m.x), static_cast<float>(tip.y + m.y),
                                  static_cast<float>(tip.z), 0.0f, 0.0f, 0, false, true});
        }
      }
      counts[s].push_back(static_cast<std::uint32_t>(entries.size() - before));
    }
  }

  // The grid: the plot, or the scene's extent in an open field.
  CanopyGrid::Frame f;
  double top = 0.0;
  double minX = 0.0, maxX = 0.0, minY = 0.0, maxY = 0.0;
  bool any = false;
  for (const Entry& e : entries) {
    if (!std::isfinite(e.x) || !std::isfinite(e.y) || !std::isfinite(e.z)) continue;
    top = std::max(top, static_cast<double>(e.z));
    if (!any) {
      minX = maxX = e.x;
      minY = maxY = e.y;
      any = true;
    }
    minX = std::min(minX, static_cast<double>(e.x));
    maxX = std::max(maxX, static_cast<double>(e.x));
    minY = std::min(minY, static_cast<double>(e.y));
    maxY = std::max(maxY, static_cast<double>(e.y));
  }
  f.dz = cell_;
  f.nz = static_cast<int>(std::floor(top / cell_)) + 1;
  if (plot_.periodic()) {
    f.periodic = true;
    f.nx = std::max(1, static_cast<int>(std::lround(plot_.width / cell_)));
    f.ny = std::max(1, static_cast<int>(std::lround(plot_.depth / cell_)));
    f.dx = plot_.width / f.nx;
    f.dy = plot_.depth / f.ny;
  } else {
    f.dx = f.dy = cell_;
    f.x0 = std::floor(minX / cell_) * cell_;
    f.y0 = std::floor(minY / cell_) * cell_;
    f.nx = static_cast<int>(std::floor(maxX / cell_) - std::floor(minX / cell_)) + 1;
    f.ny = static_cast<int>(std::floor(maxY / cell_) - std::floor(minY / cell_)) + 1;
  }
  const double cells = static_cast<double>(f.nx) * f.ny * f.nz;
  if (cells > static_cast<double>(kMaxCells)) {
    throw LightGridTooLarge("the light model's grid would take " + std::to_string(static_cast<long long>(cells)) +
                            " cells of " + std::to_string(static_cast<int>(cell_)) + " cm (the plants span " +
                            std::to_string(static_cast<long long>(f.nx * f.dx / 100)) + " x " +
                            std::to_string(static_cast<long long>(f.ny * f.dy / 100)) + " x " +
                            std::to_string(static_cast<long long>(f.nz * f.dz / 100)) + " m), past the limit of " +
                            std::to_string(kMaxCells) + "; stand the plants closer, or grow them in a plot");
  }
  CanopyGrid grid(f, leafAngles_);
  for (Entry& e : entries) {
    e.cell = static_cast<std::int32_t>(grid.cellAt(e.x, e.y, e.z));
    if (e.cell < 0) continue;
    if (e.apex) grid.want(e.cell);
    else if (e.shade > 0.0f || e.leaf) grid.add(e.cell, e.kind, e.shade, e.leaf);
  }
  int sectionRow = -1;
  if (keepMap && !scene.empty()) {
    const double y = members_[scene.front()].y;
    const long row = static_cast<long>(std::floor((y - f.y0) / f.dy));
    sectionRow = static_cast<int>(f.periodic ? ((row % f.ny) + f.ny) % f.ny : std::min<long>(std::max<long>(row, 0), f.ny - 1));
  }
  grid.compute(sky_, sectionRow);
  if (plot_.periodic()) {
    double sum = 0.0;
    for (float v : grid.floor()) sum += v;
    floorLight_ = sum / static_cast<double>(grid.floor().size());
  }
  if (keepMap) {
    Map map;
    map.frame = f;
    map.sectionY = f.y0 + (sectionRow + 0.5) * f.dy;
    map.section = grid.section();
    map.floor = grid.floor();
    map.plants = scene;
    maps_.push_back(std::move(map));
  }

  // Each plant's axes: a leaf's light from its elements, what a woody axis
  // bears itself, and its crown, up the bearers.
  const Entry* next = entries.data();
  for (std::size_t s = 0; s < scene.size(); ++s) {
    GrowthSimulation& sim = *members_[scene[s]].simulation;
    const std::vector<GrowthSimulation::AxisInfo>& axes = sim.axes();
    const std::size_t n = axes.size();
    std::vector<double> ownSum(n, 0.0), ownArea(n, 0.0), crownSum(n, 0.0), crownArea(n, 0.0);
    std::vector<float> apex(n, -1.0f);
    std::vector<std::size_t> bearer(n, n);
    for (std::size_t p = 0; p < n; ++p) {
      const std::uint32_t count = counts[s][p];
      for (std::uint32_t k = 0; k < count; ++k) {
        const Entry& e = next[k];
        if (e.cell < 0) continue;
        const float light = grid.light(e.cell);
        if (e.apex) {
          apex[p] = light;
        } else if (e.leaf && e.area > 0.0f) {
          ownSum[p] += static_cast<double>(e.area) * light;
          ownArea[p] += e.area;
        }
      }
      next += count;
      if (axes[p].bearerId != 0) {
        bearer[p] = static_cast<std::size_t>(sim.infoOf(axes[p].axis->getBearer()) - axes.data());
      }
    }
    // A woody axis's own leaves are the leaf axes it bears; its crown all
    // it bears. Bearers come before what they bear.
    std::vector<double> borneSum(n, 0.0), borneArea(n, 0.0);
    for (std::size_t p = 0; p < n; ++p) {
      crownSum[p] = ownSum[p];
      crownArea[p] = ownArea[p];
      if (axes[p].cls->isLeaf() && bearer[p] < n) {
        borneSum[bearer[p]] += ownSum[p];
        borneArea[bearer[p]] += ownArea[p];
      }
    }
    for (std::size_t p = n; p-- > 0;) {
      if (bearer[p] < n) {
        crownSum[bearer[p]] += crownSum[p];
        crownArea[bearer[p]] += crownArea[p];
      }
    }
    std::vector<AxisLight> byAxis(n);
    for (std::size_t p = 0; p < n; ++p) {
      AxisLight& l = byAxis[p];
      const float around = bearer[p] < n ? byAxis[bearer[p]].own : 1.0f;
      l.apex = apex[p] >= 0.0f ? apex[p] : around;
      const bool leaf = axes[p].cls->isLeaf();
      const double own = leaf ? ownSum[p] : borneSum[p], ownA = leaf ? ownArea[p] : borneArea[p];
      l.own = ownA > 0.0 ? static_cast<float>(own / ownA) : l.apex;
      l.ownLeafArea = static_cast<float>(ownA);
      l.crown = crownArea[p] > 0.0 ? static_cast<float>(crownSum[p] / crownArea[p]) : l.apex;
      l.crownLeafArea = static_cast<float>(crownArea[p]);
    }
    sim.setLight(std::move(byAxis));
  }
}
