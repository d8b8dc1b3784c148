/*
 * Turns each plant's series into rows, one per recorded step, in a plain form and a form with
 * stand figures added at the end. The same template makes both, and its compile-time flag has to
 * agree with the column list it is paired with. Callers that hold a table pass it through
 * tableFor, which swaps in the stand or lit variant when the runs call for it.
 */
#include "app/outputs/Tables.h"

#include <string>

#include "app/outputs/CsvSink.h"

namespace {

// `withFigures`: the plants' stand figures after the series' own columns.
template <bool withFigures, class Sink>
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
      // At height 129.9 both cells stay empty, at 130 both are written; the empties hold the
      // places so that later cells stay under their headings.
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
      if constexpr (withFigures) {
        // The four cells below follow the order of withStandFigures; this plant hides the name
        // string of the outer scope.
        const PlantFigures& plant = row.plant;
        sink.integer(plant.alive ? 1 : 0);
        sink.real(plant.light);
        sink.real(plant.crownBaseCm);
        sink.real(plant.leafAreaM2);
      }
      sink.endRow();
    }
  }
}

std::vector<Column> seriesColumns() {
  return {{"plant", CellType::Text, "", false},
          {"plant_index", CellType::Integer, "", false},
          {"age", CellType::Integer, "step", false},
          {"stem_length_cm", CellType::Real, "cm", false},
          {"dbh_cm", CellType::Real, "cm", true},
          {"h_over_d", CellType::Real, "", true},
          {"wood_volume_m3", CellType::Real, "m3", false},
          {"added_wood_volume_cm3", CellType::Real, "cm3", false},
          {"living_woody_axes", CellType::Integer, "", false},
          {"shed_woody_axes", CellType::Integer, "", false}};
}

std::vector<Column> withStandFigures(std::vector<Column> columns) {
  columns.insert(columns.end(), {{"alive", CellType::Integer, "", false},
                                 {"light", CellType::Real, "", true},
                                 {"crown_base_cm", CellType::Real, "cm", true},
                                 {"leaf_area_m2", CellType::Real, "m2", false}});
  return columns;
}

}  // namespace

const Table& seriesTable() {
  // Built on the first call and kept for the program's life, so its address can identify it in
  // tableFor.
  static const Table table{"series", seriesColumns(), seriesRows<false, RowSink>, seriesRows<false, CsvSink>};
  return table;
}

const Table& standSeriesTable() {
  static const Table table{"series", withStandFigures(seriesColumns()), seriesRows<true, RowSink>,
                           seriesRows<true, CsvSink>};
  return table;
}

const Table& tableFor(const Table& table, const std::vector<PlantRun>& runs) {
  // The first run speaks for all of them; with no runs or no stand both flags are false and the
  // table comes back unchanged.
  const bool figures = !runs.empty() && runs.front().stand && runs.front().stand->inSeries;
  const bool light = !runs.empty() && runs.front().stand && runs.front().stand->light;
  // Tables are told apart by address, so a copy of one would not be swapped.
  if (&table == &internodeTable() && light) return litInternodeTable();
  return &table == &seriesTable() && figures ? standSeriesTable() : table;
}

// Goes straight to the plain table, so the stand figures stay out even when inSeries is set.
void writeSeries(std::ostream& out, const std::vector<PlantRun>& runs) { writeCsv(out, seriesTable(), runs); }
