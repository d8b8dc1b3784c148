#include "app/outputs/Outputs.h"

#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/BrancDUVE.h"
#include "host/GeomManager.h"

#include "app/outputs/NumberFormat.h"
#include "app/outputs/OutputText.h"

namespace {

// Metres to the last bit of a double, so that a cylinder's start agrees
// with its parent's start plus its axis times its length; empty when not a
// number.
std::string exact(double v) {
  if (!std::isfinite(v)) return "";
  char buf[numfmt::kMaxChars];
  return std::string(buf, numfmt::seventeenDigits(buf, v));
}

}  // namespace

void writeCylinders(std::ostream& out, const std::vector<PlantRun>& runs) {
  out << "plant,plant_index,cylinder_id,parent_id,branch_id,branch_order,position_in_branch,"
         "start_x_m,start_y_m,start_z_m,axis_x,axis_y,axis_z,length_m,radius_m\n";
  for (std::size_t p = 0; p < runs.size(); ++p) {
    GrowthSimulation& sim = *runs[p].simulation;
    PlantGeometry placed;
    const PlantGeometry& geometry = geometryOf(runs[p], placed);
    const std::string plant = outtext::csvField(sim.description().name) + ',' + std::to_string(p + 1);
    GeomManager& geom = sim.assembly().geomManager();
    // Cylinder ids run through the plant in walk order, which reaches a
    // bearer before what it bears: the id of an axis's first cylinder.
    std::unordered_map<int, long> firstOf;
    long next = 1;
    for (BrancDUVE* axis : sim.assembly().topoManager().axesInWalkOrder()) {
      const GrowthSimulation::AxisInfo* info = sim.infoOf(axis);
      const GeomBranc* record = geom.findGeomBranc(axis);
      const PlantGeometry::Axis* a = geometry.find(sim, axis);
      if (!info || !record || !a || a->leaf) continue;
      const std::vector<PlantGeometry::Segment> segments = geometry.segments(sim, axis);
      firstOf[a->id] = next;
      std::string below;
      if (a->bearerId != 0) {
        const auto it = firstOf.find(a->bearerId);
        if (it != firstOf.end()) below = std::to_string(it->second + a->bearerIndex);
      }
      for (std::size_t i = 0; i < segments.size() && i < record->elements.size(); ++i) {
        const PlantGeometry::Segment& s = segments[i];
        const double length = std::sqrt((s.end.x - s.start.x) * (s.end.x - s.start.x) +
                                        (s.end.y - s.start.y) * (s.end.y - s.start.y) +
                                        (s.end.z - s.start.z) * (s.end.z - s.start.z));
        const long id = next++;
        out << plant << ',' << id << ',' << below << ',' << info->id << ',' << info->order << ',' << i + 1 << ','
            << exact(s.start.x / 100.0) << ',' << exact(s.start.y / 100.0) << ',' << exact(s.start.z / 100.0)
            << ',' << exact(a->direction.x) << ',' << exact(a->direction.y) << ',' << exact(a->direction.z) << ','
            << exact(length / 100.0) << ',' << exact(record->elements[i].diameter / 200.0) << '\n';
        below = std::to_string(id);
      }
    }
  }
}
