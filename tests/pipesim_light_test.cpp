// The light model in a run: when it runs, what it adds to the outputs, and
// what it refuses.

#include "tests/PipesimRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace pipesim_test;

const std::string kConifer = std::string(PIPEMODEL_SOURCE_DIR) + "/data/young-conifer.json";
// A plant without a light block.
const std::string kTree = std::string(PIPEMODEL_SOURCE_DIR) + "/tests/golden/young-tree.json";

// A run without light writes its folder as ever: no light column, no map.
// In a plot the light runs: each leaf's light in the table (none for wood),
// each plant's in the series, the plot floor's in the stand table, and the
// map in the folder.
TEST_F(Pipesim, APlotLightsTheStandAndItsOutputsShowIt) {
  const Result plain =
      run({"--plant", kTree, "--steps", "4", "--quiet", "--out", "plain", "--write", "table,series,stand-table"}, "plain");
  ASSERT_EQ(plain.code, 0) << plain.err;
  EXPECT_EQ(lines(readFile(file("plain/table.csv")))[0].substr(lines(readFile(file("plain/table.csv")))[0].rfind(',')),
            ",end_z_cm");
  const Result all = run({"--plant", kTree, "--steps", "2", "--quiet", "--out", "all"}, "all");
  ASSERT_EQ(all.code, 0) << all.err;
  EXPECT_FALSE(fs::exists(file("all/light-map.svg")));

  const Result r = run({"--plant", kConifer, "--plant", kConifer, "--plant", kConifer, "--plant", kConifer, "--steps",
                        "8", "--plot", "400,400", "--quiet", "--out", "plot"},
                       "plot");
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_TRUE(fs::exists(file("plot/light-map.svg")));
  int leaves = 0, wood = 0;
  double least = 1.0, most = 0.0;
  for (const CsvRow& row : readCsv(file("plot/table.csv"))) {
    if (row.at("rings").empty()) {
      const double light = std::stod(row.at("light"));
      EXPECT_GE(light, 0.0);
      EXPECT_LE(light, 1.0);
      least = std::min(least, light);
      most = std::max(most, light);
      ++leaves;
    } else {
      EXPECT_EQ(row.at("light"), "");
      ++wood;
    }
  }
  EXPECT_GT(leaves, 100);
  EXPECT_GT(wood, 100);
  EXPECT_LT(least, 0.2);
  EXPECT_GT(most, 0.8);
  // The grid places the four at the middles of the plot's quarters.
  const std::vector<CsvRow> table = readCsv(file("plot/table.csv"));
  EXPECT_EQ(table.front().at("start_x_cm"), "100");
  EXPECT_EQ(table.front().at("start_y_cm"), "100");
  const std::vector<CsvRow> series = readCsv(file("plot/series.csv"));
  ASSERT_EQ(series.size(), 32u);
  for (const CsvRow& row : series) {
    const double light = std::stod(row.at("light"));
    EXPECT_GT(light, 0.0);
    EXPECT_LT(light, 1.0);
  }
  for (const CsvRow& row : readCsv(file("plot/stand.csv"))) EXPECT_NE(row.at("floor_light"), "") << row.at("step");
}

// The map, named, asks for the light of an open field; the side view
// colours the leaves by it; and a plant grown in light (its description
// says so) lights the run by itself.
TEST_F(Pipesim, TheLightMapAndTheLeavesColouredByTheirLight) {
  const Result r = run({"--steps", "6", "--quiet", "--light-map", "map.svg", "--svg", "tree.svg", "--colour", "light"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string map = readFile(file("map.svg"));
  EXPECT_NE(map.find("an open field, cells of 25 cm"), std::string::npos);
  EXPECT_NE(map.find("vertical section at y = "), std::string::npos);
  const std::string tree = readFile(file("tree.svg"));
  EXPECT_NE(tree.find("leaves by their relative irradiance"), std::string::npos);
  EXPECT_NE(tree.find("stroke=\"#fff59a\""), std::string::npos);  // the top leaves in the open's class

  writeFile(file("lit.json"), [&] {
    std::string d = readFile(kTree);
    const std::string leaf = R"("kind": "leaf",)";
    d.replace(d.find(leaf), leaf.size(), leaf + R"( "light": { "clumping": 0.7 },)");
    return d;
  }());
  const Result lit = run({"--plant", "lit.json", "--steps", "3", "--quiet", "--table", "table.csv"}, "lit");
  ASSERT_EQ(lit.code, 0) << lit.err;
  EXPECT_EQ(lines(readFile(file("table.csv")))[0].substr(lines(readFile(file("table.csv")))[0].rfind(',')), ",light");
}

TEST_F(Pipesim, APlotMustBeSizedAndHoldItsPlantsAndAFieldStayInBounds) {
  writeFile(file("stand.csv"), "plant,x,y\n2,50,450\n");
  writeFile(file("edge.csv"), "plant,x,y\n1,400,10\n");
  writeFile(file("far.csv"), "plant,x,y\n1,0,0\n2,1000000,1000000\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string size = ": must be WIDTH,DEPTH in cm, each a number > 0, at most 1e6\n";
  const Case cases[] = {
      {{"--plot", "0,100"}, "pipesim: --plot 0,100" + size},
      {{"--plot", "100"}, "pipesim: --plot 100" + size},
      {{"--plot", "100,-5"}, "pipesim: --plot 100,-5" + size},
      {{"--plot", "100,5,5"}, "pipesim: --plot 100,5,5" + size},
      {{"--plot", "2e6,5"}, "pipesim: --plot 2e6,5" + size},
      {{"--plot", "1e400,5"}, "pipesim: --plot 1e400,5" + size},
      {{"--plot", "400,400", "--plant", kConifer, "--plant", kConifer, "--stand", "stand.csv"},
       "pipesim: --plot 400,400: plant 2 (young-conifer-2) stands at (50, 450), outside the plot (0 <= x < 400, 0 <= "
       "y < 400)\n"},
      {{"--plot", "400,400", "--stand", "edge.csv"},
       "pipesim: --plot 400,400: plant 1 (young-conifer) stands at (400, 10), outside the plot (0 <= x < 400, 0 <= "
       "y < 400)\n"},
      // An open field's grid spans its plants: ten kilometres of empty cells
      // are refused, not filled.
      {{"--plant", kConifer, "--plant", kConifer, "--stand", "far.csv", "--light-map", "m.svg"},
       "pipesim: the light model's grid would take 3200320008 cells of 25 cm (the plants span 10000 x 10000 x 0 m), "
       "past the limit of 60000000; stand the plants closer, or grow them in a plot (at step 1)\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--steps", "1", "--quiet", "--table", "t.csv"});
    const Result r = run(args, "bad");
    EXPECT_EQ(r.code, 2) << c.args[1];
    EXPECT_EQ(r.err, c.message);
    EXPECT_FALSE(fs::exists(file("t.csv")));
  }
}

// The record keeps the plot: the rerun grows the same stand.
TEST_F(Pipesim, ARerunGrowsThePlotAgain) {
  const Result r = run({"--plant", kConifer, "--plant", kConifer, "--steps", "5", "--plot", "300,150", "--quiet",
                        "--out", "run1", "--write", "table"});
  ASSERT_EQ(r.code, 0) << r.err;
  const Result again = run({"rerun", "run1/run.json", "--quiet", "--out", "run2"}, "again");
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_TRUE(readFile(file("run2/table.csv")) == readFile(file("run1/table.csv")));
  EXPECT_NE(readFile(file("run1/run.json")).find("\"plot\": \"300,150\""), std::string::npos);
}

}  // namespace
