#include "app/outputs/Outputs.h"

#include <string>

#include "handlers/Records.h"
#include "host/BrancDUVE.h"
#include "host/GeomManager.h"

#include "app/outputs/OutputText.h"

using namespace outtext;

namespace {

std::string point(const PlantGeometry::Point& p) { return num(p.x) + ',' + num(p.y) + ',' + num(p.z); }

}  // namespace

void writeTable(std::ostream& out, const std::vector<PlantRun>& runs) {
  // New columns go after the old ones, so that readers by position keep
  // working.
  out << "plant,plant_index,axis,axis_class,order,internode_index,length_cm,diameter_cm,volume_cm3,rings,"
         "youngest_ring_surface_cm2,element_id,bearer_axis,bearer_internode_index,step_appeared,"
         "start_x_cm,start_y_cm,start_z_cm,end_x_cm,end_y_cm,end_z_cm\n";
  for (std::size_t p = 0; p < runs.size(); ++p) {
    const PlantRun& run = runs[p];
    GrowthSimulation& sim = *run.simulation;
    PlantGeometry placed;
    const PlantGeometry& geometry = geometryOf(run, placed);
    // Placed only now, the elements' steps are not known.
    const bool tracked = run.geometry != nullptr;
    const std::string plant = csvField(sim.description().name) + ',' + std::to_string(p + 1);
    GeomManager& geom = sim.assembly().geomManager();
    for (BrancDUVE* axis : sim.assembly().topoManager().axesInWalkOrder()) {
      const GrowthSimulation::AxisInfo* info = sim.infoOf(axis);
      const GeomBranc* record = geom.findGeomBranc(axis);
      const PlantGeometry::Axis* a = geometry.find(sim, axis);
      if (!info || !record || !a) continue;
      const std::vector<PlantGeometry::Segment> segments = geometry.segments(sim, axis);
      const std::string bearer =
          a->bearerId == 0 ? std::string(",") : std::to_string(a->bearerId) + ',' + std::to_string(a->bearerIndex);
      for (std::size_t i = 0; i < record->elements.size(); ++i) {
        const GeomElem& e = record->elements[i];
        const float* volume = findRecord(e.element, records::kVolume);
        const auto* rings = findRecord(e.element, records::kRingNumber);
        const auto* surfaces = findRecord(e.element, records::kRingSurface);
        out << plant << ',' << info->id << ',' << csvField(axis->getClassType()) << ',' << info->order << ',' << i
            << ',' << num(e.length) << ',' << num(e.diameter) << ',' << (volume ? num(*volume) : "") << ','
            << (rings ? std::to_string(*rings) : "") << ','
            << (surfaces && !surfaces->empty() ? num(surfaces->back()) : "") << ',';
        if (i < a->stamps.size()) {
          out << a->stamps[i].id << ',' << bearer << ',';
          if (tracked) out << a->stamps[i].step;
        } else {
          out << ',' << bearer << ',';
        }
        out << ',' << (i < segments.size() ? point(segments[i].start) + ',' + point(segments[i].end) : ",,,,,")
            << '\n';
      }
    }
  }
}
