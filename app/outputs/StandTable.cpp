// The stand table: one row per step, what a forester reads off a plot (or,
// without a plot, off the plants together), from the plants' series rows.

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "app/outputs/CsvSink.h"
#include "app/outputs/Tables.h"

namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;
// Dominant height: the mean height of the tallest this many stems per
// hectare.
constexpr double kDominantPerHectare = 100.0;

struct StandRow {
  long long living = 0;
  long long dead = 0;
  double stemsPerHa = kNone;
  double qmdCm = kNone;
  double basalAreaM2PerHa = kNone;
  double stemVolumeM3PerHa = kNone;
  double dominantHeightM = kNone;
  double meanHeightM = kNone;
  double meanHOverD = kNone;
  double meanCrownRatio = kNone;
  double lai = kNone;
  double floorLight = kNone;
};

double meanOf(const std::vector<double>& values) {
  if (values.empty()) return kNone;
  double sum = 0.0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

// Step `k` (0-based) of every plant. Dead plants count as dead stems and
// nowhere else: the figures are the living stand's, as a yield table's are.
StandRow standAt(const std::vector<PlantRun>& runs, std::size_t k) {
  StandRow row;
  const StandRun* stand = runs.front().stand;
  const double areaM2 = stand ? stand->plotWidthCm * stand->plotDepthCm / 1e4 : 0.0;
  const double areaHa = areaM2 / 1e4;
  std::vector<double> heights, hd, crownRatios;
  double squares = 0.0, basalM2 = 0.0, stemM3 = 0.0, leafM2 = 0.0;
  long long measured = 0;
  for (const PlantRun& run : runs) {
    if (k >= run.series.size()) continue;
    const SeriesRow& s = run.series[k];
    if (!s.plant.alive) {
      ++row.dead;
      continue;
    }
    ++row.living;
    const double height = s.figures.height;
    heights.push_back(height / 100.0);
    stemM3 += s.plant.stemVolumeCm3 / 1e6;
    leafM2 += s.plant.leafAreaM2;
    // Below breast height a stem has no DBH: it counts in the stems, not in
    // the diameters.
    if (s.figures.height >= 130.0f && s.figures.dbh > 0.0f) {
      const double dbh = s.figures.dbh;
      squares += dbh * dbh;
      basalM2 += kPi * (dbh / 200.0) * (dbh / 200.0);
      hd.push_back(height / dbh);
      ++measured;
    }
    if (std::isfinite(s.plant.crownBaseCm) && height > 0.0) {
      crownRatios.push_back((height - static_cast<double>(s.plant.crownBaseCm)) / height);
    }
  }
  if (measured > 0) row.qmdCm = std::sqrt(squares / static_cast<double>(measured));
  row.meanHeightM = meanOf(heights);
  row.meanHOverD = meanOf(hd);
  row.meanCrownRatio = meanOf(crownRatios);
  if (stand && k < stand->floorLight.size()) row.floorLight = stand->floorLight[k];
  if (!(areaHa > 0.0)) return row;
  row.stemsPerHa = static_cast<double>(row.living) / areaHa;
  row.basalAreaM2PerHa = basalM2 / areaHa;
  row.stemVolumeM3PerHa = stemM3 / areaHa;
  row.lai = leafM2 / areaM2;
  if (!heights.empty()) {
    // At least one stem: a plot smaller than a hectare's hundredth still
    // has its tallest tree.
    const auto n = static_cast<std::size_t>(
        std::clamp(std::round(kDominantPerHectare * areaHa), 1.0, static_cast<double>(heights.size())));
    std::partial_sort(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(n), heights.end(),
                      std::greater<double>());
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += heights[i];
    row.dominantHeightM = sum / static_cast<double>(n);
  }
  return row;
}

template <class Sink>
void standRows(const std::vector<PlantRun>& runs, Sink& sink) {
  if (runs.empty()) return;
  std::size_t steps = 0;
  for (const PlantRun& run : runs) steps = std::max(steps, run.series.size());
  for (std::size_t k = 0; k < steps; ++k) {
    const StandRow row = standAt(runs, k);
    sink.integer(static_cast<long long>(k + 1));
    sink.integer(row.living);
    sink.integer(row.dead);
    for (double v : {row.stemsPerHa, row.qmdCm, row.basalAreaM2PerHa, row.stemVolumeM3PerHa, row.dominantHeightM,
                     row.meanHeightM, row.meanHOverD, row.meanCrownRatio, row.lai, row.floorLight}) {
      sink.real(v);
    }
    sink.endRow();
  }
}

}  // namespace

const Table& standTable() {
  static const Table table{"stand",
                           {{"age", CellType::Integer, "step", false},
                            {"living_stems", CellType::Integer, "", false},
                            {"dead_stems", CellType::Integer, "", false},
                            {"stems_per_ha", CellType::Real, "1/ha", true},
                            {"qmd_cm", CellType::Real, "cm", true},
                            {"basal_area_m2_per_ha", CellType::Real, "m2/ha", true},
                            {"stem_volume_m3_per_ha", CellType::Real, "m3/ha", true},
                            {"dominant_height_m", CellType::Real, "m", true},
                            {"mean_height_m", CellType::Real, "m", true},
                            {"mean_h_over_d", CellType::Real, "", true},
                            {"mean_crown_ratio", CellType::Real, "", true},
                            {"lai", CellType::Real, "m2/m2", true},
                            {"floor_light", CellType::Real, "", true}},
                           standRows<RowSink>, standRows<CsvSink>};
  return table;
}

void writeStandTable(std::ostream& out, const std::vector<PlantRun>& runs) { writeCsv(out, standTable(), runs); }
