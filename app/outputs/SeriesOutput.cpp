#include "app/outputs/Outputs.h"

#include <string>

#include "app/outputs/OutputText.h"

using namespace outtext;

void writeSeries(std::ostream& out, const std::vector<PlantRun>& runs) {
  out << "plant,plant_index,age,stem_length_cm,dbh_cm,h_over_d,wood_volume_m3,added_wood_volume_cm3,"
         "living_woody_axes,shed_woody_axes\n";
  for (std::size_t p = 0; p < runs.size(); ++p) {
    const PlantRun& run = runs[p];
    const std::string plant = csvField(run.simulation->description().name) + ',' + std::to_string(p + 1);
    for (const SeriesRow& row : run.series) {
      const StemFigures& f = row.figures;
      // As in the report: H/D in float, the volume in cubic metres.
      const float hd = f.height / f.dbh;
      const float m3 = f.woodVolume / 1000000.0f;
      // Below breast height there is no DBH to measure, not a DBH of 0.
      const bool measured = f.height >= 130.0f;
      out << plant << ',' << num(row.age) << ',' << num(f.height) << ',' << (measured ? num(f.dbh) : "") << ','
          << (measured ? num(hd) : "") << ',' << num(m3) << ',' << num(f.addedWoodVolume) << ','
          << row.livingWoodyAxes << ',' << row.shedWoodyAxes << '\n';
    }
  }
}
