// Each plant's stand figures in the series, against what the internode
// table shows of the same plant.

#include "tests/PipesimRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace pipesim_test;

const std::string kConifer = std::string(PIPEMODEL_SOURCE_DIR) + "/data/young-conifer.json";

TEST_F(Pipesim, SeriesStandFiguresAgreeWithTheInternodeTable) {
  const Result r = run({"--plant", kConifer, "--steps", "14", "--stand-columns", "--quiet", "--table",
                        path("table.csv"), "--series", path("series.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<CsvRow> series = readCsv(file("series.csv"));
  ASSERT_EQ(series.size(), 14u);
  for (const CsvRow& row : series) EXPECT_EQ(row.at("alive"), "1");
  const CsvRow& last = series.back();
  // The conifer grows in light: its leaves' mean, from 0 to 1.
  EXPECT_GT(std::stod(last.at("light")), 0.0);
  EXPECT_LE(std::stod(last.at("light")), 1.0);

  // Leaves have no rings; the stem is axis 1, its heights summed from the
  // base; each axis's first-order branch found up its bearers.
  const std::vector<CsvRow> table = readCsv(file("table.csv"));
  std::map<int, int> bearerOf, orderOf;
  std::vector<double> stemLengths;
  double leafArea = 0.0;
  for (const CsvRow& t : table) {
    const int axis = std::stoi(t.at("axis"));
    orderOf[axis] = std::stoi(t.at("order"));
    if (!t.at("bearer_axis").empty()) bearerOf[axis] = std::stoi(t.at("bearer_axis"));
    if (axis == 1) stemLengths.push_back(std::stod(t.at("length_cm")));
    if (t.at("rings").empty()) leafArea += std::stod(t.at("length_cm")) * std::stod(t.at("diameter_cm"));
  }
  std::map<int, int> branchAt;  // first-order branch -> bearing stem internode
  for (const CsvRow& t : table) {
    if (t.at("rings") != "" || t.at("bearer_axis").empty()) continue;
    int a = std::stoi(t.at("bearer_axis"));
    while (orderOf[a] > 1) a = bearerOf[a];
    if (orderOf[a] != 1) continue;  // a leaf of the stem itself
    for (const CsvRow& b : table) {
      if (std::stoi(b.at("axis")) == a) {
        branchAt[a] = std::stoi(b.at("bearer_internode_index"));
        break;
      }
    }
  }
  ASSERT_FALSE(branchAt.empty());
  int lowest = static_cast<int>(stemLengths.size());
  for (const auto& [branch, at] : branchAt) lowest = std::min(lowest, at);
  double crownBase = 0.0;
  for (int i = 0; i <= lowest; ++i) crownBase += stemLengths[static_cast<std::size_t>(i)];
  EXPECT_NEAR(std::stod(last.at("crown_base_cm")), crownBase, 1e-4 * crownBase);
  EXPECT_NEAR(std::stod(last.at("leaf_area_m2")), leafArea / 1e4, 1e-6 * leafArea / 1e4);
}

// A conifer whose crown never has light enough: lit after step 1, starving
// from step 2, dead at step 3 (dieAfter 1). From then on every output shows
// it dead and as it was.
TEST_F(Pipesim, ADeadPlantStaysInEveryOutputAsItDied) {
  const Result r = run({"--plant", kConifer, "--steps", "6", "--quiet", "--set-plant", "/classes/0/light/dieBelow=0.99",
                        "--set-plant", "/classes/0/light/dieAfter=1", "--table", path("table.csv"), "--series",
                        path("series.csv"), "--stand-table", path("stand.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<CsvRow> series = readCsv(file("series.csv"));
  ASSERT_EQ(series.size(), 6u);
  std::vector<std::string> alive;
  for (const CsvRow& row : series) alive.push_back(row.at("alive"));
  EXPECT_EQ(alive, (std::vector<std::string>{"1", "1", "0", "0", "0", "0"}));
  // The plug-in is no longer told of it: its report lines end with its life.
  int reported = 0;
  for (const std::string& line : lines(r.out)) reported += line.rfind("stem lng = ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(reported, 2) << r.out;
  for (std::size_t k = 2; k < series.size(); ++k) {
    EXPECT_EQ(series[k].at("stem_length_cm"), series[1].at("stem_length_cm"));
    EXPECT_EQ(series[k].at("wood_volume_m3"), series[1].at("wood_volume_m3"));
    EXPECT_EQ(series[k].at("added_wood_volume_cm3"), "0");
    EXPECT_EQ(series[k].at("leaf_area_m2"), "0");
  }
  // Its wood has the rings of its two steps, and its leaves are gone.
  for (const CsvRow& t : readCsv(file("table.csv"))) {
    ASSERT_FALSE(t.at("rings").empty()) << "a leaf of a dead plant";
    EXPECT_LE(std::stoi(t.at("rings")), 2);
  }
  const std::vector<CsvRow> stand = readCsv(file("stand.csv"));
  EXPECT_EQ(stand.back().at("living_stems"), "0");
  EXPECT_EQ(stand.back().at("dead_stems"), "1");
}

}  // namespace
