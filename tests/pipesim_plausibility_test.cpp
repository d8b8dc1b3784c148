// A run whose trees no forest holds completes, and says so on standard
// error once per plant, naming the parameter to look at.

#include "PipesimRun.h"

namespace {

using namespace pipesim_test;

// The golden runs' young tree, which grows as it always has, and its
// parameters: every leaf's conductivity 1, every ring conducting.
const std::string kTree = PIPEMODEL_SOURCE_DIR "/tests/golden/young-tree.json";
const std::string kParams = PIPEMODEL_SOURCE_DIR "/tests/golden/young-tree.par";

std::vector<std::string> warnings(const std::string& err) {
  std::vector<std::string> out;
  for (const std::string& l : lines(err)) {
    if (l.find("not a plausible tree") != std::string::npos) out.push_back(l);
  }
  return out;
}

// Four hundred times the leaves' conductivity: twenty times the DBH. Two
// plants of one stand, each told once by its name; the outputs and report
// lines are those of any run.
TEST_F(Pipesim, AThickStemIsToldPerPlantAndTheRunCompletes) {
  const Result r = run({"--plant", kTree, "--plant", kTree, "--params", kParams, "--steps", "25", "--set",
                        "LeafConductiveCoeff=400", "--out", "out", "--write", "series"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string figures =
      ": not a plausible tree: H/D 4.56 at age 22, below 10: a stem too thick for its height (look at "
      "LeafConductiveCoeff); DBH gained 6.26 cm a year to age 8, above 5 (look at LeafConductiveCoeff)";
  EXPECT_EQ(warnings(r.err), (std::vector<std::string>{"pipesim: warning: young-tree" + figures,
                                                       "pipesim: warning: young-tree-2" + figures}));
  EXPECT_EQ(r.out.find("plausible"), std::string::npos);
  EXPECT_EQ(reports(r.out).size(), 50u);
  EXPECT_EQ(readCsv(file("out/series.csv")).size(), 50u);
}

// Without an output that reads every step, the check still sees every step:
// the wood past a float's range from the first, and the stem of a plant
// whose height stops while its wood grows.
TEST_F(Pipesim, EveryStepIsJudgedWithoutAnOutput) {
  const Result infinite =
      run({"--plant", kTree, "--params", kParams, "--steps", "3", "--set", "LeafConductiveCoeff=3e38"}, "infinite");
  ASSERT_EQ(infinite.code, 0) << infinite.err;
  EXPECT_EQ(warnings(infinite.err),
            (std::vector<std::string>{"pipesim: warning: young-tree: not a plausible tree: wood volume or DBH "
                                      "infinite or undefined from age 1, empty cells in the outputs (look at "
                                      "LeafConductiveCoeff)"}));

  const Result stopped =
      run({"--plant", kTree, "--params", kParams, "--steps", "16", "--set-plant", "/classes/0/maxGrowthUnits=5"},
          "stopped");
  ASSERT_EQ(stopped.code, 0) << stopped.err;
  EXPECT_EQ(warnings(stopped.err),
            (std::vector<std::string>{"pipesim: warning: young-tree: not a plausible tree: stem length 177 to 177 cm "
                                      "from age 4 to 14 while its wood grows (look at /classes/0/maxGrowthUnits and "
                                      "/classes/0/length)"}));
}

// Rings that keep conducting take the stem's growth away: the rings'
// parameters are named, not the leaves'.
TEST_F(Pipesim, AThinStemWithConductingRingsNamesTheRingParameters) {
  const Result r = run({"--plant", kTree, "--params", kParams, "--steps", "30", "--set", "minEffectiveRingNumber=10",
                        "--set", "effectiveRingSlope=0.5"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(warnings(r.err),
            (std::vector<std::string>{
                "pipesim: warning: young-tree: not a plausible tree: H/D 645 at age 30, above 150: a stem too thin "
                "for its height (look at minEffectiveRingNumber and effectiveRingSlope); DBH 0.854 to 0.854 cm from "
                "age 13 to 23: the stem stops thickening (look at minEffectiveRingNumber and effectiveRingSlope)"}));
}

// A plant that dies in the shade stops growing at once: that is its death,
// told in the series, not a stem that stops thickening.
TEST_F(Pipesim, ADeadPlantIsJudgedOnItsLife) {
  std::string tree = readFile(kTree);
  tree.insert(tree.find("\"name\": \"stem\","), R"("light": { "dieBelow": 0.99, "dieAfter": 12 }, )");
  writeFile(file("dying.json"), tree);
  const Result r = run({"--plant", "dying.json", "--params", kParams, "--steps", "40", "--series", "s.csv"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(readCsv(file("s.csv")).back()["alive"], "0");
  EXPECT_EQ(warnings(r.err), std::vector<std::string>{});
}

}  // namespace
