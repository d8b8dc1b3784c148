// The host's growth rules as pipesim runs them: seeded variation, one
// random stream per plant of a stand, shed axes in the series, and the
// warning that a run will stop at its work limit before it does.

#include <algorithm>
#include <set>

#include "PipesimRun.h"

namespace pipesim_test {
namespace {

// A stem of four internodes a step, each of which bears a branch with an
// even chance, and branches whose lengths spread by 30 %: every draw shows
// in the table. Branches grow three steps; their leaves fall two steps
// after they appear and the bare branch goes one step later.
const char* const kSeededPlant = R"({
  "stem": "stem",
  "classes": [
    { "name": "stem", "kind": "woody", "rhythm": 1, "testsPerGu": 4, "maxGrowthUnits": 100,
      "length": { "initial": 6, "final": 6, "approach": 0 },
      "diameter": { "initial": 0.5, "final": 0.5, "approach": 0 },
      "branches": [ { "class": "branch", "at": "all", "delay": 1, "maxOrder": 1, "probability": 0.5 },
                    { "class": "leaf", "at": "all", "maxOrder": 2 } ] },
    { "name": "branch", "kind": "woody", "rhythm": 1, "testsPerGu": 2, "maxGrowthUnits": 3, "shedAfter": 1,
      "length": { "initial": 4, "final": 3, "approach": 0.2, "sd": 0.3 },
      "diameter": { "initial": 0.3, "final": 0.3, "approach": 0 },
      "branches": [ { "class": "leaf", "at": "all", "maxOrder": 2 } ] },
    { "name": "leaf", "kind": "leaf", "internodeLevel": 1, "rhythm": 1, "testsPerGu": 1, "maxGrowthUnits": 1,
      "lifespan": 2, "length": { "initial": 3, "final": 3, "approach": 0 },
      "diameter": { "initial": 1, "final": 1, "approach": 0 } }
  ]
})";

// Every axis grows one internode a step and bears a shoot like itself on
// each the step after, so the axes double every step. An axis's growth-step
// work is its internodes and those below it: worked by hand, step 1 has the
// stem's two (its units at 0 and 1) and the first shoot's one plus the one
// below it, 4 = 2 x 2^1; in general (s + 1) x 2^s, so 80 at step 4, 2304 at
// 8 and 5120 at 9.
const char* const kDoublingPlant = R"({
  "stem": "shoot",
  "classes": [
    { "name": "shoot", "kind": "woody", "rhythm": 1, "testsPerGu": 1, "maxGrowthUnits": 100,
      "length": { "initial": 1, "final": 1, "approach": 0 },
      "diameter": { "initial": 0.2, "final": 0.2, "approach": 0 },
      "branches": [ { "class": "shoot", "at": [0], "delay": 1, "maxOrder": 100 },
                    { "class": "leaf", "at": "all", "maxOrder": 100 } ] },
    { "name": "leaf", "kind": "leaf", "internodeLevel": 1, "rhythm": 1, "testsPerGu": 1, "maxGrowthUnits": 1,
      "lifespan": 2, "length": { "initial": 1, "final": 1, "approach": 0 },
      "diameter": { "initial": 1, "final": 1, "approach": 0 } }
  ]
})";

// The rows of one plant (by its name and index) in a CSV with those first.
std::vector<std::string> rowsOf(const std::string& csv, const std::string& plantAndIndex) {
  std::vector<std::string> rows;
  for (const std::string& line : lines(csv)) {
    if (line.rfind(plantAndIndex + ",", 0) == 0) rows.push_back(line);
  }
  return rows;
}

// A plant's report lines.
std::vector<std::string> reportLinesOf(const std::string& out, const std::string& plant) {
  std::vector<std::string> found;
  for (const std::string& line : lines(out)) {
    Report r;
    if (parseReport(line, r) && r.plant == plant) found.push_back(line);
  }
  return found;
}

class GrowthRules : public Pipesim {
 protected:
  // Runs the seeded plant(s) for 12 steps with `extra`; the outputs are
  // kept as TAG.table.csv, TAG.series.csv, TAG.rings.csv and TAG.stdout.
  Result grow(const std::string& tag, std::vector<std::string> plants, const std::vector<std::string>& extra) {
    std::vector<std::string> args{"--quiet", "--steps", "12", "--params", params()};
    for (const std::string& p : plants) {
      args.push_back("--plant");
      args.push_back(p);
    }
    for (const char* output : {"table", "series", "rings"}) {
      args.push_back(std::string("--") + output);
      args.push_back(tag + "." + output + ".csv");
    }
    args.insert(args.end(), extra.begin(), extra.end());
    Result r = run(args, tag);
    EXPECT_EQ(r.code, 0) << tag << ": " << r.err;
    EXPECT_EQ(r.err, "") << tag;
    return r;
  }
  std::string output(const std::string& tag, const char* what) { return readFile(file(tag + "." + what + ".csv")); }

  void SetUp() override {
    Pipesim::SetUp();
    writeFile(file("seeded.json"), kSeededPlant);
    writeFile(file("other.json"), kSeededPlant);
  }
};

TEST_F(GrowthRules, OneSeedGrowsOnePlantToTheByteAndAnotherSeedAnother) {
  const Result first = grow("first", {"seeded.json"}, {"--seed", "7"});
  const Result again = grow("again", {"seeded.json"}, {"--seed", "7"});
  const Result other = grow("other", {"seeded.json"}, {"--seed", "8"});
  EXPECT_EQ(again.out, first.out);
  for (const char* what : {"table", "series", "rings"}) EXPECT_EQ(output("again", what), output("first", what)) << what;
  // Other branches in other places, of other lengths: another table.
  EXPECT_NE(output("other", "table"), output("first", "table"));
  EXPECT_NE(other.out, first.out);

  // Without --seed, the fixed default, which the run's record names.
  const Result unseeded = grow("unseeded", {"seeded.json"}, {});
  const Result one = grow("one", {"seeded.json"}, {"--seed", "1"});
  EXPECT_EQ(unseeded.out, one.out);
  EXPECT_EQ(output("unseeded", "table"), output("one", "table"));
  EXPECT_NE(readFile(file("unseeded.table.csv.run.json")).find("\"seed\": 1,"), std::string::npos);
}

// Each draw shows on its own: of the 48 positions whose laterals are due by
// step 12 (four on each of the stem's units at 0 to 11) only some bear one,
// and branches of one age differ in length.
TEST_F(GrowthRules, BranchingAndLengthsAreDrawn) {
  grow("run", {"seeded.json"}, {"--seed", "5"});
  const CsvRow last = readCsv(file("run.series.csv")).back();
  const long branches = std::stol(last.at("living_woody_axes")) + std::stol(last.at("shed_woody_axes")) - 1;
  EXPECT_GT(branches, 0);
  EXPECT_LT(branches, 48);
  std::map<std::string, std::set<std::string>> firstLengthsByStep;
  for (const CsvRow& row : readCsv(file("run.table.csv"))) {
    if (row.at("axis_class") == "branch" && row.at("internode_index") == "0") {
      firstLengthsByStep[row.at("step_appeared")].insert(row.at("length_cm"));
    }
  }
  std::size_t mostLengths = 0;
  for (const auto& [step, lengths] : firstLengthsByStep) mostLengths = std::max(mostLengths, lengths.size());
  EXPECT_GT(mostLengths, 1u);
}

TEST_F(GrowthRules, APlantAddedToAStandLeavesTheOthersAsTheyWere) {
  const Result alone = grow("alone", {"seeded.json"}, {"--seed", "3"});
  const Result two = grow("two", {"seeded.json", "other.json"}, {"--seed", "3"});
  const Result three = grow("three", {"seeded.json", "other.json", "seeded.json"}, {"--seed", "3"});
  for (const char* what : {"table", "series", "rings"}) {
    const std::vector<std::string> first = rowsOf(output("alone", what), "seeded,1");
    ASSERT_FALSE(first.empty()) << what;
    EXPECT_EQ(rowsOf(output("two", what), "seeded,1"), first) << what;
    EXPECT_EQ(rowsOf(output("three", what), "seeded,1"), first) << what;
    EXPECT_EQ(rowsOf(output("three", what), "other,2"), rowsOf(output("two", what), "other,2")) << what;
  }
  EXPECT_EQ(reportLinesOf(two.out, "seeded"), reportLinesOf(alone.out, "seeded"));
  EXPECT_EQ(reportLinesOf(three.out, "other"), reportLinesOf(two.out, "other"));

  // The same description as the second plant draws from its own stream: it
  // grows into another plant, not the first one's twin.
  std::vector<std::string> second = rowsOf(output("two", "table"), "other,2");
  for (std::string& row : second) row.replace(0, std::string("other,2").size(), "seeded,1");
  EXPECT_NE(second, rowsOf(output("two", "table"), "seeded,1"));
}

// The series counts the woody axes the table holds at the end, and those
// shed so far. Every branch grows three units (at b, b + 1, b + 2 when it
// appears at b), its last leaves fall at b + 4 and it goes at b + 5: what
// is shed at step s is every branch that had appeared by s - 5.
TEST_F(GrowthRules, TheSeriesCountsLivingAndShedAxes) {
  grow("run", {"seeded.json"}, {});
  const std::vector<CsvRow> series = readCsv(file("run.series.csv"));
  ASSERT_EQ(series.size(), 12u);
  std::set<std::string> woodyAxes;
  for (const CsvRow& row : readCsv(file("run.table.csv"))) {
    if (row.at("axis_class") != "leaf") woodyAxes.insert(row.at("axis"));
  }
  EXPECT_EQ(series.back().at("living_woody_axes"), std::to_string(woodyAxes.size()));
  const auto count = [&](int step, const char* column) {
    return std::stol(series[static_cast<std::size_t>(step - 1)].at(column));
  };
  const auto everAppeared = [&](int step) { return count(step, "living_woody_axes") + count(step, "shed_woody_axes"); };
  for (int step = 1; step <= 12; ++step) {
    const long branchesBy5Before = step > 5 ? everAppeared(step - 5) - 1 : 0;
    EXPECT_EQ(count(step, "shed_woody_axes"), branchesBy5Before) << "step " << step;
  }
  EXPECT_GT(count(12, "shed_woody_axes"), 0);
}

TEST_F(GrowthRules, WarnsOnceNamingThePlantAndTheStepAtWhichTheRunWillStop) {
  writeFile(file("doubling.json"), kDoublingPlant);
  const std::vector<std::string> args{"--quiet", "--plant", "doubling.json", "--params", params(),
                                      "--max-step-work", "5000"};
  std::vector<std::string> longRun = args;
  longRun.insert(longRun.end(), {"--steps", "30"});
  const Result stopped = run(longRun, "stopped");
  EXPECT_EQ(stopped.code, 2);
  // The plant's work a step, (s + 1) 2^s, grows by increments of 4, 8, 20,
  // 48, 112: from step 5 on, the smallest factor of the last three, 7/3,
  // takes it past 5000 at step 9 (5120), where the run stops. The warning
  // is not said again on the steps between.
  EXPECT_EQ(stopped.err,
            "pipesim: warning: doubling.json: at the pace of step 5 (192 path visits), its growth step will visit "
            "more than 5000 internodes along the paths to the base (--max-step-work) at step 9, where the run will "
            "stop\n"
            "pipesim: doubling.json: the growth step would visit 5120 internodes along the paths to the base, past "
            "the limit of 5000 at step 9; raise the limit with --max-step-work if the run is meant to take that "
            "long\n");

  // A run that ends before the limit is not warned about it.
  std::vector<std::string> shortRun = args;
  shortRun.insert(shortRun.end(), {"--steps", "8"});
  const Result finished = run(shortRun, "finished");
  EXPECT_EQ(finished.code, 0) << finished.err;
  EXPECT_EQ(finished.err, "");
  EXPECT_EQ(reports(finished.out).size(), 8u);
}

TEST_F(GrowthRules, ABadGrowthRuleStopsTheRunNamingTheField) {
  std::string text = kSeededPlant;
  const std::string good = "\"shedAfter\": 1";
  text.replace(text.find(good), good.size(), "\"shedAfter\": -1");
  writeFile(file("bad.json"), text);
  const Result r = run({"--quiet", "--plant", "bad.json", "--params", params()});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "pipesim: bad.json: /classes/1/shedAfter: must be a number > 0 (clock units without a living leaf)\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace pipesim_test
