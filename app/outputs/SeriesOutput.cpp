#include "app/outputs/Tables.h"

#include <string>

#include "app/outputs/CsvSink.h"

namespace {

template <class Sink>
void seriesRows(const std::vector<PlantRun>& runs, Sink& sink) {
  for (std::size_t p = 0; p < runs.size(); ++p) {
    const PlantRun& run = runs[p];
    const std::string& plant = run.simulation->description().name;
    for (const SeriesRow& row : run.series) {
      const StemFigures& f = row.figures;
      // As in the report: H/D in float, the volume in cubic metres.
      const float hd = f.height / f.dbh;
      const float m3 = f.woodVolume / 1000000.0f;
      // Below breast height there is no DBH to measure, not a DBH of 0.
      const bool measured = f.height >= 130.0f;
      sink.text(plant);
      sink.integer(static_cast<long long>(p + 1));
      sink.integer(static_cast<long long>(row.age));
      sink.real(f.height);
      if (measured) {
        sink.real(f.dbh);
        sink.real(hd);
      } else {
        sink.empty();
        sink.empty();
      }
      sink.real(m3);
      sink.real(f.addedWoodVolume);
      sink.integer(static_cast<long long>(row.livingWoodyAxes));
      sink.integer(static_cast<long long>(row.shedWoodyAxes));
      sink.endRow();
    }
  }
}

}  // namespace

const Table& seriesTable() {
  static const Table table{"series",
                           {{"plant", CellType::Text, "", false},
                            {"plant_index", CellType::Integer, "", false},
                            {"age", CellType::Integer, "step", false},
                            {"stem_length_cm", CellType::Real, "cm", false},
                            {"dbh_cm", CellType::Real, "cm", true},
                            {"h_over_d", CellType::Real, "", true},
                            {"wood_volume_m3", CellType::Real, "m3", false},
                            {"added_wood_volume_cm3", CellType::Real, "cm3", false},
                            {"living_woody_axes", CellType::Integer, "", false},
                            {"shed_woody_axes", CellType::Integer, "", false}},
                           seriesRows<RowSink>, seriesRows<CsvSink>};
  return table;
}

void writeSeries(std::ostream& out, const std::vector<PlantRun>& runs) { writeCsv(out, seriesTable(), runs); }
