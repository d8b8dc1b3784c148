/*
 * Writes one CSV line for each element of each axis, over all runs. Axes come in the order the
 * topology manager walks them, and each is looked up twice, in the simulation for its id and order
 * and in the geometry manager for its elements. Volume and ring figures are records attached to an
 * element.
 */
#include "app/Outputs.h"

#include <string>

#include "handlers/Records.h"
#include "host/BrancDUVE.h"
#include "host/GeomManager.h"

#include "app/OutputText.h"

using namespace outtext;

void writeTable(std::ostream& out, const std::vector<PlantRun>& runs) {
  out << "plant,plant_index,axis,axis_class,order,internode_index,length_cm,diameter_cm,volume_cm3,rings,"
         "youngest_ring_surface_cm2\n";
  for (std::size_t p = 0; p < runs.size(); ++p) {
    const PlantRun& run = runs[p];
    GrowthSimulation& sim = *run.simulation;
    // The plant index counts from 1, the internode index below from 0.
    const std::string plant = csvField(sim.description().name) + ',' + std::to_string(p + 1);
    GeomManager& geom = sim.assembly().geomManager();
    for (BrancDUVE* axis : sim.assembly().topoManager().axesInWalkOrder()) {
      const GrowthSimulation::AxisInfo* info = sim.infoOf(axis);
      const GeomBranc* record = geom.findGeomBranc(axis);
      // An axis lacking either its info or its geometry gives no lines.
      if (!info || !record) continue;
      for (std::size_t i = 0; i < record->elements.size(); ++i) {
        const GeomElem& e = record->elements[i];
        // A null pointer means the element has no such record, and its cell stays empty instead of
        // reading 0.
        const float* volume = findRecord(e.element, records::kVolume);
        const auto* rings = findRecord(e.element, records::kRingNumber);
        const auto* surfaces = findRecord(e.element, records::kRingSurface);
        out << plant << ',' << info->id << ',' << csvField(axis->getClassType()) << ',' << info->order << ',' << i
            << ',' << num(e.length) << ',' << num(e.diameter) << ',' << (volume ? num(*volume) : "") << ','
            << (rings ? std::to_string(*rings) : "") << ','
            << (surfaces && !surfaces->empty() ? num(surfaces->back()) : "") << '\n';
      }
    }
  }
}
