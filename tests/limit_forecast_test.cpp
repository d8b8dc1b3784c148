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

// Grows the plant under a cap of 1000 in a run of `lastStep` steps and
// gives each step's warning line, or "" for none; stops where the plant
// outgrows the cap.
std::vector<std::string> warnings(long lastStep) {
  GrowthSimulation sim(parsePlantDescription(kDoubling, "test/doubling"), 1000);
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

TEST(LimitWarning, SaysOnceFiveStepsAheadWhereTheInternodeCapWillStopTheRun) {
  // 31 x (31 / 15)^5 first passes 1000 from step 4; 1023 does at step 9.
  std::vector<std::string> expected(8, "");
  expected[3] =
      "pipesim: warning: test/doubling: at the pace of step 4 (31 internodes), it will grow past 1000 "
      "internodes at step 9, where the run will stop";
  expected.push_back("(stopped)");
  EXPECT_EQ(warnings(20), expected);
}

TEST(LimitWarning, SaysNothingWhenTheRunEndsFirst) {
  EXPECT_EQ(warnings(8), std::vector<std::string>(8, ""));
}

}  // namespace
