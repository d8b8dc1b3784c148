/*
 * Joins a plant's axes, in walk order, with their simulation info, host geometry and placement.
 * Placements are first matched to the infos in a single merge over ascending ids; the walk then
 * picks each match up by index.
 */
#include "app/outputs/AxisWalk.h"

#include "host/BrancDUVE.h"

std::vector<WalkedAxis> walkedAxes(GrowthSimulation& sim, const PlantGeometry& geometry) {
  const std::vector<GrowthSimulation::AxisInfo>& infos = sim.axes();
  // Both by ascending id: one merge.
  const std::vector<PlantGeometry::Axis>& placements = geometry.placedAxes();
  std::vector<const PlantGeometry::Axis*> placedAt(infos.size(), nullptr);
  std::size_t m = 0;
  for (std::size_t i = 0; i < infos.size(); ++i) {
    while (m < placements.size() && placements[m].id < infos[i].id) ++m;
    if (m < placements.size() && placements[m].id == infos[i].id) placedAt[i] = &placements[m];
  }
  const GeomManager& geom = sim.assembly().geomManager();
  const std::vector<BrancDUVE*>& order = sim.assembly().topoManager().axesInWalkOrder();
  std::vector<WalkedAxis> walk;
  walk.reserve(order.size());
  for (BrancDUVE* axis : order) {
    const GrowthSimulation::AxisInfo* info = sim.infoOf(axis);
    if (!info) continue;
    // infoOf must point into infos: the pointer difference is the index into placedAt.
    walk.push_back({axis, info, geom.findGeomBranc(axis), placedAt[static_cast<std::size_t>(info - infos.data())]});
  }
  return walk;
}
