#include "app/outputs/Outputs.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "handlers/Records.h"
#include "host/BrancDUVE.h"

#include "app/outputs/OutputText.h"

using namespace outtext;

// Every step lays one ring on every woody internode, so the youngest ring
// is the last step's and ring k of n was laid n - k steps before it. The
// radius out to a ring takes the cumulated ring surfaces as one circle.
void writeRings(std::ostream& out, const std::vector<PlantRun>& runs) {
  out << "plant,plant_index,axis,internode,ring,step,surface_cm2,radius_cm,width_cm\n";
  for (std::size_t p = 0; p < runs.size(); ++p) {
    const PlantRun& run = runs[p];
    GrowthSimulation& sim = *run.simulation;
    const std::string plant = csvField(sim.description().name) + ',' + std::to_string(p + 1);
    const double lastStep = run.series.empty() ? 0.0 : run.series.back().age;
    for (BrancDUVE* axis : sim.assembly().topoManager().axesInWalkOrder()) {
      const GrowthSimulation::AxisInfo* info = sim.infoOf(axis);
      if (!info || info->cls->isLeaf()) continue;
      const std::vector<DecompAxeLevel*>& internodes = axis->elementsOfSubLevel(axis->internodeLevel());
      for (std::size_t i = 0; i < internodes.size(); ++i) {
        const auto* rings = findRecord(internodes[i], records::kRingSurface);
        if (!rings) continue;
        const std::size_t n = rings->size();
        double cumulated = 0.0;
        double inner = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
          const float surface = (*rings)[k];
          cumulated += static_cast<double>(surface);
          const double radius = std::sqrt(cumulated / kPi);
          out << plant << ',' << info->id << ',' << i << ',' << k + 1 << ','
              << num(lastStep - static_cast<double>(n - 1 - k)) << ',' << num(surface) << ',' << num(radius) << ','
              << num(radius - inner) << '\n';
          inner = radius;
        }
      }
    }
  }
}
