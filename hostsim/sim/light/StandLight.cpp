/*
 * Turns the geometry of a stand's plants into shadow on a CanopyGrid and hands each plant the
 * light that comes back. The constructor fixes the scenes and the kinds of shade. Each light()
 * call then handles one scene: it turns elements and apexes into entries, sizes the grid from
 * them, deposits them, computes, and reads the cells back in the same order to build per-axis
 * light. updateAlone() may light a lone plant's scene early, and the next update() skips it,
 * lights the others and clears the flags. The entry list and its per-axis counts tie the two
 * passes together, so both must walk members, axes and elements in one order.
 */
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

// What one axis puts into the grid: its elements, then its apex, each by
// its cell's whole coordinates (in a plot wrapped into it; in an open field
// counted from the origin, the grid's corner not yet known) and its shadow.
struct Entry {
  // Once the grid exists, light() overwrites i with the entry's cell index, and j has no meaning
  // from then on.
  std::int32_t i, j;
  // The layer, with the kind of shade and whether it is a leaf or the apex
  // in the top byte: layers stay far below 2^24.
  std::uint32_t packed;
  float shade;  // cm² of shadow area

  // Bits 24 to 28 hold the kind and bits 0 to 23 the layer, so a new flag has no free bit left. An
  // entry marked kNone has no valid position.
  static constexpr std::uint32_t kLeaf = 1u << 31, kApex = 1u << 30, kNone = 1u << 29;
  int layer() const { return static_cast<int>(packed & 0xFFFFFFu); }
  int kind() const { return static_cast<int>((packed >> 24) & 0x1Fu); }
  bool leaf() const { return packed & kLeaf; }
  bool apex() const { return packed & kApex; }
  bool placed() const { return !(packed & kNone); }
};

// How a class shades: its kind of shade and its area's factor.
struct Optics {
  std::uint8_t kind = 0;
  double factor = 1.0;
};

}  // namespace

StandLight::StandLight(std::vector<Member> members, StandPlot plot, double cell, Sky sky)
    : members_(std::move(members)), plot_(plot), cell_(cell), sky_(std::move(sky)) {
  // Written as a negated comparison so that NaN is rejected along with zero and negative sizes.
  if (!(cell_ > 0.0)) throw std::invalid_argument("the light model's cells must be larger than 0 cm");
  // Kind 0 is ratio 1. Wood relies on it, since Optics::kind stays 0 for woody classes, and leaves
  // with a ratio of exactly 1 share it.
  leafAngles_.push_back(1.0);
  for (const Member& m : members_) {
    for (const ClassDescription& c : m.simulation->description().classes) {
      if (!c.isLeaf()) continue;
      // Ratios are matched by exact equality, here and again in light(), so a class's leafAngle
      // must not change after construction or the later lookup would miss it.
      if (std::find(leafAngles_.begin(), leafAngles_.end(), c.light.leafAngle) == leafAngles_.end()) {
        leafAngles_.push_back(c.light.leafAngle);
      }
    }
  }
  // The limit comes from the five bits an Entry has for its kind, 0 to 31.
  if (leafAngles_.size() > 32) throw std::invalid_argument("at most 32 leaf angle distributions in one stand");
  std::vector<std::size_t> together;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (plot_.periodic() || !members_[i].alone) together.push_back(i);
    else scenes_.push_back({i});
  }
  // The shared scene, when there is one, goes in front and becomes scene 0, so the scenes of lone
  // members start at 1. In a periodic plot it is the sole scene.
  if (!together.empty()) scenes_.insert(scenes_.begin(), together);
  // scenes_.size() marks a member of the shared scene, which updateAlone() refuses.
  aloneIn_.assign(members_.size(), scenes_.size());
  for (std::size_t s = together.empty() ? 0 : 1; s < scenes_.size(); ++s) aloneIn_[scenes_[s].front()] = s;
  litAlready_.assign(scenes_.size(), false);
  mapOf_.resize(scenes_.size());
}

void StandLight::update(bool keepMap) {
  for (std::size_t s = 0; s < scenes_.size(); ++s) {
    if (!litAlready_[s]) light(s, keepMap);
  }
  // The maps in the scenes' order, however they were lit.
  if (keepMap) {
    maps_.clear();
    for (Map& map : mapOf_) maps_.push_back(std::move(map));
    // The maps were moved out, so fresh ones are put back for the next round. Without keepMap,
    // maps_ still holds those of the last update that kept them.
    mapOf_.assign(scenes_.size(), Map{});
  }
  litAlready_.assign(scenes_.size(), false);
}

bool StandLight::updateAlone(std::size_t member, bool keepMap) {
  if (member >= aloneIn_.size() || aloneIn_[member] == scenes_.size()) return false;
  const std::size_t s = aloneIn_[member];
  light(s, keepMap);
  litAlready_[s] = true;
  return true;
}

void StandLight::light(std::size_t sceneIndex, bool keepMap) {
  const std::vector<std::size_t>& scene = scenes_[sceneIndex];
  // Every element of the scene's plants where it stands, axis by axis in
  // each plant's order, with how many entries each axis made.
  const bool periodic = plot_.periodic();
  // The cell is stretched or shrunk so that whole columns tile the plot: a width of 110 with cells
  // of 25 gives lround(4.4) = 4 columns of 27.5 cm. A plot narrower than half a cell still gets
  // one column. Layers keep the height cell_.
  const int nx = periodic ? std::max(1, static_cast<int>(std::lround(plot_.width / cell_))) : 0;
  const int ny = periodic ? std::max(1, static_cast<int>(std::lround(plot_.depth / cell_))) : 0;
  const double dx = periodic ? plot_.width / nx : cell_, dy = periodic ? plot_.depth / ny : cell_;
  // The cell of a point, as CanopyGrid::cellAt finds it once the grid is
  // made.
  const auto entryAt = [&](double x, double y, double z, float shade, std::uint32_t flags) {
    const double fi = std::floor(x / dx), fj = std::floor(y / dy), fk = std::floor(z / cell_);
    Entry e{0, 0, Entry::kNone, 0.0f};
    // Checked before the casts to integer. The negated test on fk catches NaN as well as points
    // below the ground, 1e6 layers fit the 24 bits, and columns within ±1e9 fit 32 bits, as does
    // the difference of two of them.
    if (!std::isfinite(fi) || !std::isfinite(fj) || !(fk >= 0.0) || fk >= 1e6 || std::fabs(fi) >= 1e9 ||
        std::fabs(fj) >= 1e9) {
      return e;
    }
    if (periodic) {
      // fmod keeps the sign of its first argument, hence the second pass: with nx = 4, column -1
      // gives -1, then 3, and column 5 gives 1, then 5, then 1.
      e.i = static_cast<std::int32_t>(std::fmod(std::fmod(fi, nx) + nx, nx));
      e.j = static_cast<std::int32_t>(std::fmod(std::fmod(fj, ny) + ny, ny));
    } else {
      e.i = static_cast<std::int32_t>(fi);
      e.j = static_cast<std::int32_t>(fj);
    }
    e.packed = static_cast<std::uint32_t>(fk) | flags;
    e.shade = shade;
    return e;
  };
  std::vector<Entry> entries;
  std::vector<std::vector<std::uint32_t>> counts(scene.size());
  std::vector<std::vector<const GeomBranc*>> leafRecords(scene.size());  // by axis; null for wood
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
        // Multiplied later by length x diameter: an internode 10 cm long and 2 cm thick with wood
        // factor 1 casts 10 x 2 x π/2, about 31.4 cm².
        optics[c].factor = l.woodFactor * kPi / 2.0;
      }
    }
    GeomManager& geom = sim.assembly().geomManager();
    counts[s].reserve(sim.axes().size());
    leafRecords[s].reserve(sim.axes().size());
    // The placements run by ascending id, as the axes do: one merge finds
    // each axis's.
    const std::vector<PlantGeometry::Axis>& placements = m.geometry->placedAxes();
    std::size_t at = 0;
    for (const GrowthSimulation::AxisInfo& info : sim.axes()) {
      const std::size_t before = entries.size();
      while (at < placements.size() && placements[at].id < info.id) ++at;
      const PlantGeometry::Axis* placed = at < placements.size() && placements[at].id == info.id ? &placements[at] : nullptr;
      const GeomBranc* record = geom.findGeomBranc(info.axis);
      // Pushed for every axis, placed or not, so that the list stays aligned with sim.axes().
      leafRecords[s].push_back(info.cls->isLeaf() ? record : nullptr);
      if (placed && record) {
        PlantGeometry::segments(*placed, record, segments);
        const Optics& o = optics[static_cast<std::size_t>(info.cls - classes.data())];
        const bool leaf = info.cls->isLeaf();
        const std::size_t n = std::min(segments.size(), record->elements.size());
        for (std::size_t i = 0; i < n; ++i) {
          const PlantGeometry::Segment& g = segments[i];
          const GeomElem& e = record->elements[i];
          // A leaf's diameter is its blade's width.
          float shade = static_cast<float>(static_cast<double>(e.length) * e.diameter * o.factor);
          if (!(shade >= 0.0f) || !std::isfinite(shade)) shade = 0.0f;
          // An entry is pushed even for a point outside the grid's reach, because the second pass
          // takes the axis's k-th entry to be its k-th element.
          entries.push_back(entryAt((g.start.x + g.end.x) / 2 + m.x, (g.start.y + g.end.y) / 2 + m.y,
                                    (g.start.z + g.end.z) / 2, shade,
                                    leaf ? Entry::kLeaf | static_cast<std::uint32_t>(o.kind) << 24 : 0u));
        }
        if (n > 0) {
          const PlantGeometry::Point& tip = segments[n - 1].end;
          // The apex comes after the axis's elements and casts no shadow; it just asks for the
          // light at the tip.
          entries.push_back(entryAt(tip.x + m.x, tip.y + m.y, tip.z, 0.0f, Entry::kApex));
        }
      }
      // An axis with no placement or no record counts 0 entries, which keeps the later walk in
      // step.
      counts[s].push_back(static_cast<std::uint32_t>(entries.size() - before));
    }
  }

  // The grid: the plot, or the scene's extent in an open field.
  CanopyGrid::Frame f;
  // Starting from zero gives a scene without placed entries a grid of one layer, and in an open
  // field of a single cell.
  int top = 0;
  std::int32_t minI = 0, maxI = 0, minJ = 0, maxJ = 0;
  bool any = false;
  for (const Entry& e : entries) {
    if (!e.placed()) continue;
    top = std::max(top, e.layer());
    if (!any) {
      minI = maxI = e.i;
      minJ = maxJ = e.j;
      any = true;
    }
    minI = std::min(minI, e.i);
    maxI = std::max(maxI, e.i);
    minJ = std::min(minJ, e.j);
    maxJ = std::max(maxJ, e.j);
  }
  f.dx = dx;
  f.dy = dy;
  f.dz = cell_;
  f.nz = top + 1;
  f.periodic = periodic;
  if (periodic) {
    f.nx = nx;
    f.ny = ny;
  } else {
    // Columns were counted from the origin, so the corner falls on a cell boundary: minI = -2 and
    // maxI = 1 with 25 cm cells give x0 = -50 and nx = 4.
    f.x0 = minI * cell_;
    f.y0 = minJ * cell_;
    f.nx = maxI - minI + 1;
    f.ny = maxJ - minJ + 1;
  }
  // Multiplied as doubles, since the product could overflow an integer before it is compared. The
  // check precedes the grid's construction, so an oversized grid is never allocated.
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
  // Each entry's cell, kept in place of its column's first coordinate.
  for (Entry& e : entries) {
    if (!e.placed()) continue;
    const long c = grid.cellOf(e.i - (periodic ? 0 : minI), e.j - (periodic ? 0 : minJ), e.layer());
    // A cell index fits 32 bits: even if the halo made each layer 25 times larger, 60 million
    // cells would come to 1.5e9.
    e.i = static_cast<std::int32_t>(c);
    if (c < 0) continue;
    // A leaf with no shadow is still added, because that is what gets its cell lit; wood with none
    // is dropped.
    if (e.apex()) grid.want(c);
    else if (e.shade > 0.0f || e.leaf()) grid.add(c, e.kind(), e.shade, e.leaf());
  }
  int sectionRow = -1;
  if (keepMap && !scene.empty()) {
    const double y = members_[scene.front()].y;
    const long row = static_cast<long>(std::floor((y - f.y0) / f.dy));
    // The first stem may stand outside the columns: a periodic row wraps (-1 of 4 becomes 3), an
    // open one is clamped to the nearest edge row.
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
    mapOf_[sceneIndex] = std::move(map);
  }

  // Each plant's axes: a leaf's light from its elements, what a woody axis
  // bears itself, and its crown, up the bearers.
  std::size_t next = 0;  // the first entry of the axis
  for (std::size_t s = 0; s < scene.size(); ++s) {
    GrowthSimulation& sim = *members_[scene[s]].simulation;
    const std::vector<GrowthSimulation::AxisInfo>& axes = sim.axes();
    const std::size_t n = axes.size();
    std::vector<double> ownSum(n, 0.0), ownArea(n, 0.0), crownSum(n, 0.0), crownArea(n, 0.0);
    // Light runs from 0 to 1, so -1 can mark an axis whose apex got no reading.
    std::vector<float> apex(n, -1.0f);
    // n, one past the last index, stands for an axis without a bearer.
    std::vector<std::size_t> bearer(n, n);
    for (std::size_t p = 0; p < n; ++p) {
      const std::uint32_t count = counts[s][p];
      const GeomBranc* record = leafRecords[s][p];
      for (std::uint32_t k = 0; k < count; ++k) {
        const Entry& e = entries[next + k];
        const std::int32_t cell = e.i;
        if (!e.placed() || cell < 0) continue;
        // Wood entries read a value here too, but neither branch below uses it.
        const float light = grid.light(cell);
        if (e.apex()) {
          apex[p] = light;
        } else if (e.leaf() && record && k < record->elements.size()) {
          const GeomElem& element = record->elements[k];
          // The weight is the plain blade area, without the clumping that went into the shadow.
          const double area = static_cast<double>(element.length) * element.diameter;
          if (!(area > 0.0) || !std::isfinite(area)) continue;
          ownSum[p] += area * light;
          ownArea[p] += area;
        }
      }
      next += count;
      if (axes[p].bearerId != 0) {
        // The index is a pointer difference, so infoOf must return an element of this same axes
        // array.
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
    // Running backwards, each axis has received everything it bears before it passes its sum on: a
    // leaf's 50 cm² reaches its branch first, then the trunk.
    for (std::size_t p = n; p-- > 0;) {
      if (bearer[p] < n) {
        crownSum[bearer[p]] += crownSum[p];
        crownArea[bearer[p]] += crownArea[p];
      }
    }
    std::vector<AxisLight> byAxis(n);
    for (std::size_t p = 0; p < n; ++p) {
      AxisLight& l = byAxis[p];
      // Running forwards, the bearer's entry is already filled in. An axis without an apex reading
      // takes its bearer's own light, or full light when nothing bears it.
      const float around = bearer[p] < n ? byAxis[bearer[p]].own : 1.0f;
      l.apex = apex[p] >= 0.0f ? apex[p] : around;
      const bool leaf = axes[p].cls->isLeaf();
      const double own = leaf ? ownSum[p] : borneSum[p], ownA = leaf ? ownArea[p] : borneArea[p];
      // Area-weighted mean: 30 cm² at 0.8 and 10 cm² at 0.4 give 28 / 40 = 0.7. Without leaf area
      // the apex light stands in, which also avoids dividing by zero.
      l.own = ownA > 0.0 ? static_cast<float>(own / ownA) : l.apex;
      l.ownLeafArea = static_cast<float>(ownA);
      l.crown = crownArea[p] > 0.0 ? static_cast<float>(crownSum[p] / crownArea[p]) : l.apex;
      l.crownLeafArea = static_cast<float>(crownArea[p]);
    }
    sim.setLight(std::move(byAxis));
  }
}
