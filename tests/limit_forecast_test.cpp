// The early warning of a plant that will outgrow its internode cap: the
// line pipesim prints, when, and how often.

#include "app/run/LimitWarning.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hostsim/sim/GrowthSimulation.h"
#include "hostsim/sim/PlantDescription.h"

namespace {

// Every axis grows one internode a step and bears a shoot like itself on
// each the step after: the stem has two internodes at step 1 (its units at
// 0 and 1) and its first shoot one, and each step adds one for each of the
// 2^s axes, so 2^(s+1) - 1 internodes at step s: 31 at 4, 1023 at 9.
const char* const kDoubling = R"({
  "stem": "shoot",
  "classes": [
    { "name": "shoot", "kind": "woody", "rhythm": 1, "testsPerGu": 1, "maxGrowthUnits": 100,
      "length": { "initial": 1, "final": 1, "approach": 0 },
      "diameter": { "initial": 0.2, "final": 0.2, "approach": 0 },
      "branches": [ { "class": "shoot", "at": [0], "delay": 1, "maxOrder": 100 } ] }
  ]
})";

// A slow start: the stem alone in the first step (4 internodes), then whorls
// of twelve short branches (50 more in the second step, then about 146 a
// step): 8474 internodes at step 60, the first two steps' factor of 13.5
// notwithstanding.
const char* const kSlowStart = R"({
  "stem": "stem",
  "classes": [
    { "name": "stem", "kind": "woody", "rhythm": 1, "testsPerGu": 2, "maxGrowthUnits": 100,
      "length": { "initial": 5, "final": 5, "approach": 0 },
      "diameter": { "initial": 1, "final": 1, "approach": 0 },
      "branches": [ { "class": "branch", "at": [0], "count": 12, "delay": 2 } ] },
    { "name": "branch", "kind": "woody", "rhythm": 1, "testsPerGu": 4, "maxGrowthUnits": 3, "angle": 60,
      "length": { "initial": 3, "final": 3, "approach": 0 },
      "diameter": { "initial": 0.5, "final": 0.5, "approach": 0 } }
  ]
})";

// Grows the plant under a cap of `cap` internodes in a run of `lastStep`
// steps and gives each step's warning line, or "" for none; stops where the
// plant outgrows the cap.
std::vector<std::string> warnings(long lastStep, const char* description = kDoubling, const char* name = "test/doubling",
                                  std::size_t cap = 1000) {
  GrowthSimulation sim(parsePlantDescription(description, name), cap);
  LimitWarning limits(1);
  std::vector<std::string> said;
  for (long step = 1; step <= lastStep; ++step) {
    try {
      sim.step(static_cast<double>(step));
    } catch (const PlantTooLarge&) {
      said.push_back("(stopped)");
      break;
    }
    said.push_back(limits.check(0, sim, step, lastStep).value_or(""));
  }
  return said;
}

TEST(LimitWarning, SaysOnceAheadWhereTheInternodeCapWillStopTheRun) {
  // The increments 3, 4, 8, 16: at step 4 the smallest factor, 4/3, takes
  // the plant to 237 by step 9. At step 5 (63) the increments have doubled
  // three times, and 63 + 32 x (2 + 4 + 8 + 16) first passes 1000 at step
  // 9, where 1023 stops the run.
  std::vector<std::string> expected(8, "");
  expected[4] =
      "pipesim: warning: test/doubling: at the pace of step 5 (63 internodes), it will grow past 1000 "
      "internodes at step 9, where the run will stop";
  expected.push_back("(stopped)");
  EXPECT_EQ(warnings(20), expected);
}

TEST(LimitWarning, SaysNothingWhenTheRunEndsFirst) {
  EXPECT_EQ(warnings(8), std::vector<std::string>(8, ""));
}

TEST(LimitWarning, ReadsThePlantsGrowthNotItsFirstSteps) {
  EXPECT_EQ(warnings(60, kSlowStart, "test/slow", GrowthSimulation::kMaxInternodes), std::vector<std::string>(60, ""));
  // Under a cap it does reach, it is warned five steps ahead: 7306 + 5 x 146
  // passes 8000 at step 57.
  std::vector<std::string> expected(56, "");
  expected[51] =
      "pipesim: warning: test/slow: at the pace of step 52 (7306 internodes), it will grow past 8000 internodes at "
      "step 57, where the run will stop";
  expected.push_back("(stopped)");
  EXPECT_EQ(warnings(70, kSlowStart, "test/slow", 8000), expected);
}

}  // namespace
