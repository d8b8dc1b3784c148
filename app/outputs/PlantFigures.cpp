/*
 * Measures one plant in two passes over its axes, with a climb of the main stem between them. The
 * first pass adds up leaf area and flags the first-order branches that carry a leaf, the climb
 * sums volume and notes the height at each internode, and the second pass takes the lowest flagged
 * insertion. The light figure is not set here and keeps its NaN.
 */
#include "app/outputs/PlantFigures.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "handlers/Records.h"
#include "host/BrancDUVE.h"
#include "host/GeomManager.h"

PlantFigures measurePlant(GrowthSimulation& sim) {
  PlantFigures f;
  f.alive = sim.alive();
  const BrancDUVE* stem = sim.assembly().mainStem();
  if (!stem) return f;
  GeomManager& geom = sim.assembly().geomManager();
  // Bearers come before what they bear: one pass finds each axis's
  // first-order branch (by id; 0 for the stem and its own leaves) and marks
  // those that bear a living leaf.
  const std::vector<GrowthSimulation::AxisInfo>& axes = sim.axes();
  std::size_t ids = 0;
  for (const GrowthSimulation::AxisInfo& a : axes) ids = std::max(ids, static_cast<std::size_t>(a.id) + 1);
  std::vector<int> branchOf(ids, 0);
  std::vector<char> leafy(ids, 0);
  double leafArea = 0.0;
  for (const GrowthSimulation::AxisInfo& a : axes) {
    const auto id = static_cast<std::size_t>(a.id);
    // With branch 5 on the stem, axis 9 on it and leaf 12 on axis 9, both 9 and 12 get 5, so the
    // leaf sets leafy[5]; a leaf straight on the stem gets 0 and flags nothing.
    if (a.order == 1) branchOf[id] = a.cls->isLeaf() ? 0 : a.id;
    else if (a.order > 1) branchOf[id] = branchOf[static_cast<std::size_t>(a.bearerId)];
    if (!a.cls->isLeaf()) continue;
    if (branchOf[id] != 0) leafy[static_cast<std::size_t>(branchOf[id])] = 1;
    if (const GeomBranc* record = geom.findGeomBranc(a.axis)) {
      for (const GeomElem& e : record->elements) leafArea += static_cast<double>(e.length) * e.diameter;
    }
  }
  f.leafAreaM2 = leafArea / 1e4;

  // The stem's lengths summed from the base, as its height is.
  const std::vector<DecompAxeLevel*>& internodes = stem->elementsOfSubLevel(stem->internodeLevel());
  std::vector<float> heightAt(internodes.size());
  float height = 0.0f;
  for (std::size_t i = 0; i < internodes.size(); ++i) {
    if (const float* length = findRecord(internodes[i], records::kLength)) height = height + *length;
    if (const float* volume = findRecord(internodes[i], records::kVolume)) f.stemVolumeCm3 = f.stemVolumeCm3 + *volume;
    // Taken after the internode's own length is added: lengths 10 and 12 give 10 and 22.
    heightAt[i] = height;
  }
  for (const GrowthSimulation::AxisInfo& a : axes) {
    if (a.order != 1 || a.cls->isLeaf() || !leafy[static_cast<std::size_t>(a.id)]) continue;
    const auto at = static_cast<std::size_t>(a.axis->hierarc->bearerIndex);
    if (at >= heightAt.size()) continue;
    // Negated so that the initial NaN, for which <= is false, gives way to the first height.
    if (!(f.crownBaseCm <= heightAt[at])) f.crownBaseCm = heightAt[at];
  }
  return f;
}
