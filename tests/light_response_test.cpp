// Growth that answers to light, fed light by hand as a light model would
// give it after each step: shoots that shorten in shade, branches pruned in
// deep shade, and plants that starve.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hostsim/sim/GrowthSimulation.h"
#include "hostsim/sim/PlantDescription.h"
#include "hostsim/sim/growth/ShootLight.h"

namespace {

// A stem of four internodes a year with a branch on its top one and a leaf
// on each; branches grow four internodes a year, leaves live two.
std::string plant(const std::string& stemLight, const std::string& branchLight) {
  return R"({ "stem": "stem", "classes": [
    { "name": "stem", "kind": "woody", "rhythm": 1, "testsPerGu": 4, "maxGrowthUnits": 100,
      "length": { "initial": 5, "final": 5, "approach": 0 }, "diameter": { "initial": 1, "final": 1, "approach": 0 },
      )" + stemLight + R"(
      "branches": [ { "class": "branch", "at": [3], "maxOrder": 1 }, { "class": "leaf", "at": "all", "maxOrder": 2 } ] },
    { "name": "branch", "kind": "woody", "rhythm": 1, "testsPerGu": 4, "maxGrowthUnits": 100, "shedAfter": 1,
      "length": { "initial": 3, "final": 3, "approach": 0 }, "diameter": { "initial": 1, "final": 1, "approach": 0 },
      )" + branchLight + R"(
      "branches": [ { "class": "leaf", "at": "all", "maxOrder": 2 } ] },
    { "name": "leaf", "kind": "leaf", "internodeLevel": 1, "rhythm": 1, "testsPerGu": 1, "maxGrowthUnits": 1,
      "lifespan": 2, "length": { "initial": 2, "final": 2, "approach": 0 },
      "diameter": { "initial": 1, "final": 1, "approach": 0 } } ] })";
}

const std::string kBranchAnswers =
    R"("light": { "compensation": 0.1, "saturation": 0.6, "pruneBelow": 0.2, "pruneAfter": 3 },)";

// Every axis's light after a step, as `of` gives it.
void light(GrowthSimulation& sim, const std::function<AxisLight(const GrowthSimulation::AxisInfo&)>& of) {
  std::vector<AxisLight> byAxis;
  for (const GrowthSimulation::AxisInfo& a : sim.axes()) byAxis.push_back(of(a));
  sim.setLight(byAxis);
}

AxisLight uniform(float irradiance, float leafArea = 10.0f) {
  AxisLight l;
  l.own = l.crown = l.apex = irradiance;
  l.ownLeafArea = l.crownLeafArea = leafArea;
  return l;
}

std::size_t internodesOf(const GrowthSimulation::AxisInfo& a) {
  return a.axis->elementsOfSubLevel(a.axis->internodeLevel()).size();
}

const GrowthSimulation::AxisInfo* axisWithId(const GrowthSimulation& sim, int id) {
  for (const GrowthSimulation::AxisInfo& a : sim.axes()) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

TEST(LightResponse, ShootFactorRisesFromCompensationToSaturation) {
  ClassLight r;
  r.compensation = 0.1;
  r.saturation = 0.5;
  const struct {
    double light, factor;
  } cases[] = {{0.0, 0.0}, {0.1, 0.0}, {0.2, 0.25}, {0.3, 0.5}, {0.5, 1.0}, {1.0, 1.0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(growth::shootLightFactor(r, c.light), c.factor) << c.light;
  EXPECT_EQ(growth::shootLightFactor(ClassLight{}, 0.0), 1.0);  // a class that does not answer
}

// The first branch grows its next unit by the light at its apex: half of
// four internodes at a factor of 0.5, none below compensation; the stem,
// which does not answer, grows its four whatever its light.
TEST(LightResponse, AShootGrowsByTheLightAtItsApexAndStopsBelowCompensation) {
  const struct {
    float apex;
    std::size_t grown;
  } cases[] = {{1.0f, 4}, {0.6f, 4}, {0.35f, 2}, {0.2f, 1}, {0.1f, 0}, {0.0f, 0}};
  for (const auto& c : cases) {
    GrowthSimulation sim(parsePlantDescription(plant("", kBranchAnswers), "test/plant"));
    sim.step(1.0);
    const int branch = sim.axes()[1].cls->axisClass.name == "branch" ? sim.axes()[1].id : -1;
    ASSERT_NE(axisWithId(sim, branch), nullptr);
    light(sim, [&](const GrowthSimulation::AxisInfo&) { return uniform(c.apex); });
    const std::size_t stemBefore = internodesOf(sim.axes()[0]);
    const std::size_t before = internodesOf(*axisWithId(sim, branch));
    sim.step(2.0);
    EXPECT_EQ(internodesOf(*axisWithId(sim, branch)) - before, c.grown) << "apex " << c.apex;
    EXPECT_EQ(internodesOf(sim.axes()[0]) - stemBefore, 4u) << "apex " << c.apex;
  }
}

// A description with only optics in its light block grows as without one,
// in any light.
TEST(LightResponse, ALightBlockWithoutResponseGrowsAsInTheOpen) {
  GrowthSimulation open(parsePlantDescription(plant("", ""), "test/plant"));
  GrowthSimulation dark(parsePlantDescription(plant(R"("light": { "woodFactor": 0.5 },)", R"("light": {},)"), "test/plant"));
  for (int step = 1; step <= 5; ++step) {
    open.step(step);
    dark.step(step);
    light(dark, [](const GrowthSimulation::AxisInfo&) { return uniform(0.0f, 0.0f); });
  }
  ASSERT_EQ(open.axes().size(), dark.axes().size());
  for (std::size_t i = 0; i < open.axes().size(); ++i) EXPECT_EQ(internodesOf(open.axes()[i]), internodesOf(dark.axes()[i]));
  EXPECT_TRUE(dark.alive());
}

// The first branch's crown in deep shade from the light after step 1 on:
// shaded at steps 2, 3 and 4, it goes at step 5 with its leaves, which its
// bearer no longer counts; a branch back in the light starts again.
TEST(LightResponse, ABranchInDeepShadeForItsYearsIsShedWithItsLeaves) {
  for (const bool relit : {false, true}) {
    GrowthSimulation sim(parsePlantDescription(plant("", kBranchAnswers), "test/plant"));
    sim.step(1.0);
    const int branch = sim.axes()[1].id;
    int goneAt = 0;
    for (int step = 2; step <= 7 && goneAt == 0; ++step) {
      light(sim, [&](const GrowthSimulation::AxisInfo& a) {
        // Its apex in the light, so that it goes on growing leaves, which
        // keeps it from being shed bare.
        AxisLight l = uniform(1.0f);
        if (a.id == branch && !(relit && step == 3)) l.crown = 0.15f;
        return l;
      });
      const std::size_t shedBefore = sim.shedAxisCount();
      sim.step(step);
      if (!axisWithId(sim, branch)) {
        goneAt = step;
        EXPECT_EQ(sim.shedAxisCount(), shedBefore + 1);
      }
    }
    EXPECT_EQ(goneAt, relit ? 7 : 5) << (relit ? "back in the light at step 3" : "shaded throughout");
    int leaves = 0;
    for (const GrowthSimulation::AxisInfo& a : sim.axes()) leaves += a.cls->isLeaf() ? 1 : 0;
    EXPECT_EQ(sim.axes()[0].livingLeaves, leaves);
  }
}

// A plant whose crown stays below dieBelow for dieAfter dies; so does one
// left without a leaf. Lit so after every step, it starves from step 2 on
// and dies at step 4.
TEST(LightResponse, APlantStarvedOfLightOrLeavesDies) {
  const std::string stem = R"("light": { "dieBelow": 0.2, "dieAfter": 2 },)";
  const struct {
    float crown, leafArea;
    double diedAt;
  } cases[] = {{0.1f, 10.0f, 4.0}, {0.3f, 10.0f, 0.0}, {0.9f, 0.0f, 4.0}};
  for (const auto& c : cases) {
    GrowthSimulation sim(parsePlantDescription(plant(stem, ""), "test/plant"));
    for (int step = 1; step <= 6; ++step) {
      sim.step(step);
      light(sim, [&](const GrowthSimulation::AxisInfo&) { return uniform(c.crown, c.leafArea); });
    }
    EXPECT_EQ(sim.diedAt(), c.diedAt) << "crown " << c.crown << ", leaf area " << c.leafArea;
  }
}

}  // namespace
