/*
 * Lists the growth rings of each plant's woody axes as rows, innermost ring first. One template
 * goes from plant to axis to internode to ring and feeds either kind of sink, and the table pairs
 * both versions with the columns. A row is a run of sink calls closed by endRow, so the calls must
 * keep to the order of the columns.
 */
#include "app/outputs/Tables.h"

#include <cmath>
#include <string>
#include <vector>

#include "handlers/Records.h"
#include "host/BrancDUVE.h"

#include "app/outputs/AxisWalk.h"
#include "app/outputs/CsvSink.h"
#include "app/outputs/OutputText.h"

namespace {

// Every step lays one ring on every woody internode, so the youngest ring
// is the last step's and ring k of n was laid n - k steps before it. The
// radius out to a ring takes the cumulated ring surfaces as one circle.
template <class Sink>
void ringRows(const std::vector<PlantRun>& runs, Sink& sink) {
  for (std::size_t p = 0; p < runs.size(); ++p) {
    const PlantRun& run = runs[p];
    GrowthSimulation& sim = *run.simulation;
    // Declared beside the reference and kept for the whole plant, as geometry may refer to it.
    PlantGeometry placed;
    const PlantGeometry& geometry = geometryOf(run, placed);
    const std::string& plant = sim.description().name;
    // A run with no series rows has no last age, so its steps count back from 0.
    const long long lastStep = run.series.empty() ? 0 : static_cast<long long>(run.series.back().age);
    for (const WalkedAxis& w : walkedAxes(sim, geometry)) {
      const GrowthSimulation::AxisInfo* info = w.info;
      if (info->cls->isLeaf()) continue;
      const PlantGeometry::Axis* a = w.placed;
      const std::vector<DecompAxeLevel*>& internodes = w.axis->elementsOfSubLevel(w.axis->internodeLevel());
      for (std::size_t i = 0; i < internodes.size(); ++i) {
        const auto* rings = findRecord(internodes[i], records::kRingSurface);
        if (!rings) continue;
        const std::size_t n = rings->size();
        double cumulated = 0.0;
        double inner = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
          const float surface = (*rings)[k];
          cumulated += static_cast<double>(surface);
          // Cumulated surfaces of pi and then 4 pi give radii 1 and 2, so both rings are 1 wide
          // although the second has three times the surface.
          const double radius = std::sqrt(cumulated / outtext::kPi);
          sink.text(plant);
          sink.integer(static_cast<long long>(p + 1));
          sink.integer(info->id);
          sink.integer(static_cast<long long>(i));
          sink.integer(static_cast<long long>(k + 1));
          // With last step 10 and three rings, k = 0, 1, 2 give steps 8, 9, 10.
          sink.integer(lastStep - static_cast<long long>(n - 1 - k));
          sink.real(surface);
          sink.real(radius);
          sink.real(radius - inner);
          // An axis without a placement, or with fewer stamps than internodes, still gets its ring
          // row; the id cell alone stays empty, which keeps the row at its full ten cells.
          if (a && i < a->stamps.size()) sink.integer(a->stamps[i].id);
          else sink.empty();
          sink.endRow();
          inner = radius;
        }
      }
    }
  }
}

}  // namespace

const Table& ringTable() {
  static const Table table{"rings",
                           {{"plant", CellType::Text, "", false},
                            {"plant_index", CellType::Integer, "", false},
                            {"axis", CellType::Integer, "", false},
                            {"internode_index", CellType::Integer, "", false},
                            {"ring", CellType::Integer, "", false},
                            {"step", CellType::Integer, "step", false},
                            {"surface_cm2", CellType::Real, "cm2", false},
                            {"radius_cm", CellType::Real, "cm", false},
                            {"width_cm", CellType::Real, "cm", false},
                            {"element_id", CellType::Integer, "", true}},
                           ringRows<RowSink>, ringRows<CsvSink>};
  return table;
}

void writeRings(std::ostream& out, const std::vector<PlantRun>& runs) { writeCsv(out, ringTable(), runs); }
