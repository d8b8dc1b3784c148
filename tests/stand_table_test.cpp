// The stand table from the plants' rows: a worked plot of three trees.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "app/outputs/Tables.h"

namespace {

SeriesRow rowOf(float heightCm, float dbhCm, float crownBaseCm, double leafM2, float stemCm3, bool alive) {
  SeriesRow r;
  r.age = 1;
  r.figures.height = heightCm;
  r.figures.dbh = dbhCm;
  r.plant.alive = alive;
  r.plant.crownBaseCm = crownBaseCm;
  r.plant.leafAreaM2 = leafM2;
  r.plant.stemVolumeCm3 = stemCm3;
  return r;
}

std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  for (std::string c; std::getline(in, c, ',');) out.push_back(c);
  if (!line.empty() && line.back() == ',') out.push_back("");
  return out;
}

// The row of step 1 for three plants standing on `stand`.
std::vector<std::string> standRow(const StandRun& stand) {
  std::vector<PlantRun> runs(3);
  const float none = std::nanf("");
  // 20 m tall, DBH 30 cm, crown from 5 m; 15 m, DBH 20 cm, crown from 9 m;
  // and one dead, which counts nowhere but in the dead stems.
  runs[0].series = {rowOf(2000.0f, 30.0f, 500.0f, 40.0, 500000.0f, true)};
  runs[1].series = {rowOf(1500.0f, 20.0f, 900.0f, 20.0, 200000.0f, true)};
  runs[2].series = {rowOf(1200.0f, 10.0f, none, 0.0, 50000.0f, false)};
  for (PlantRun& r : runs) r.stand = &stand;
  std::ostringstream out;
  writeStandTable(out, runs);
  std::stringstream in(out.str());
  std::string header, row;
  std::getline(in, header);
  std::getline(in, row);
  return cells(row);
}

TEST(StandTable, AWorkedPlotPerHectareAndTheSameStandInTheOpen) {
  StandRun plot;
  plot.plotWidthCm = 1000.0;  // 10 x 10 m: 0.01 ha
  plot.plotDepthCm = 1000.0;
  plot.floorLight = {0.25};
  const std::vector<std::string> r = standRow(plot);
  ASSERT_EQ(r.size(), standTable().columns.size());
  const auto at = [&](const char* name) {
    for (std::size_t c = 0; c < standTable().columns.size(); ++c) {
      if (std::string(standTable().columns[c].name) == name) return r[c];
    }
    ADD_FAILURE() << "no column " << name;
    return std::string();
  };
  const auto near = [&](const char* name, double expected) {
    EXPECT_NEAR(std::stod(at(name)), expected, 1e-6 * expected) << name;
  };
  EXPECT_EQ(at("age"), "1");
  EXPECT_EQ(at("living_stems"), "2");
  EXPECT_EQ(at("dead_stems"), "1");
  near("stems_per_ha", 200.0);
  near("qmd_cm", std::sqrt((900.0 + 400.0) / 2.0));  // 25.50
  near("basal_area_m2_per_ha", 3.141592653589793 * (0.15 * 0.15 + 0.10 * 0.10) / 0.01);  // 10.21
  near("stem_volume_m3_per_ha", (0.5 + 0.2) / 0.01);  // 70
  // 100 a hectare of 0.01 ha: the tallest stem alone.
  near("dominant_height_m", 20.0);
  near("mean_height_m", 17.5);
  near("mean_h_over_d", (2000.0 / 30.0 + 1500.0 / 20.0) / 2.0);  // 70.8
  near("mean_crown_ratio", (0.75 + 0.4) / 2.0);
  near("lai", 60.0 / 100.0);
  near("floor_light", 0.25);

  // In the open the stand has no area: what is per hectare stays empty.
  const StandRun open;
  const std::vector<std::string> o = standRow(open);
  for (std::size_t c = 0; c < standTable().columns.size(); ++c) {
    const std::string name = standTable().columns[c].name;
    const bool emptyInTheOpen = name == "stems_per_ha" || name == "basal_area_m2_per_ha" || name == "stem_volume_m3_per_ha" ||
                         name == "dominant_height_m" || name == "lai" || name == "floor_light";
    EXPECT_EQ(o[c].empty(), emptyInTheOpen) << name << " = " << o[c];
    if (!emptyInTheOpen) {
      EXPECT_EQ(o[c], r[c]) << name;
    }
  }
}

}  // namespace
