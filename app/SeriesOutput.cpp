/*
 * Writes the growth series of the given runs as one CSV table, run by run in their order, with a
 * line for each recorded row and two columns worked out from its figures.
 */
#include "app/Outputs.h"

#include <string>

#include "app/OutputText.h"

using namespace outtext;

void writeSeries(std::ostream& out, const std::vector<PlantRun>& runs) {
  out << "plant,age,stem_length_cm,dbh_cm,h_over_d,wood_volume_m3,added_wood_volume_cm3\n";
  for (const PlantRun& run : runs) {
    const std::string plant = csvField(run.simulation->description().plantName);
    for (const SeriesRow& row : run.series) {
      const StemFigures& f = row.figures;
      // As in the report: H/D in float, the volume in cubic metres.
      const float hd = f.height / f.dbh;
      // The figure is in cubic centimetres: 2500000 becomes 2.5.
      const float m3 = f.woodVolume / 1000000.0f;
      out << plant << ',' << num(row.age) << ',' << num(f.height) << ',' << num(f.dbh) << ',' << num(hd) << ','
          << num(m3) << ',' << num(f.addedWoodVolume) << '\n';
    }
  }
}
