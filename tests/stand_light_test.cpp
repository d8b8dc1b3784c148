#include "hostsim/sim/light/StandLight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/GeomManager.h"
#include "hostsim/sim/PlantDescription.h"

namespace {

// A seedling: a stem of one 5 cm internode a year, a leaf of 2 x 1 cm on
// each, and a twig with a leaf of its own every second year.
const char* const kSeedling = R"({
  "stem": "stem",
  "classes": [
    { "name": "stem", "kind": "woody", "rhythm": 1, "testsPerGu": 1, "maxGrowthUnits": 100,
      "length": { "initial": 5, "final": 5, "approach": 0 },
      "diameter": { "initial": 0.3, "final": 0.3, "approach": 0 },
      "branches": [ { "class": "leaf", "at": [0], "maxOrder": 2 }, { "class": "twig", "at": [0], "delay": 1 } ] },
    { "name": "twig", "kind": "woody", "rhythm": 1, "testsPerGu": 1, "maxGrowthUnits": 2, "angle": 60,
      "length": { "initial": 4, "final": 4, "approach": 0 },
      "diameter": { "initial": 0.2, "final": 0.2, "approach": 0 },
      "branches": [ { "class": "leaf", "at": [0], "maxOrder": 2 } ] },
    { "name": "leaf", "kind": "leaf", "internodeLevel": 1, "rhythm": 1, "testsPerGu": 1,
      "maxGrowthUnits": 1, "lifespan": 30, "angle": 50,
      "length": { "initial": 2, "final": 2, "approach": 0 },
      "diameter": { "initial": 1, "final": 1, "approach": 0 } }
  ]
})";

// A plant with its placement, grown step by step.
struct Grown {
  std::unique_ptr<GrowthSimulation> sim;
  std::unique_ptr<PlantGeometry> geometry;

  explicit Grown(const std::string& description, const std::string& leafSize = "") {
    std::string text = description;
    if (!leafSize.empty()) {
      // A bigger leaf: "initial": 2 -> leafSize, width too.
      const std::string from = R"("length": { "initial": 2, "final": 2)";
      text.replace(text.find(from), from.size(), R"("length": { "initial": )" + leafSize + R"(, "final": )" + leafSize);
      const std::string width = R"("diameter": { "initial": 1, "final": 1)";
      text.replace(text.find(width), width.size(), R"("diameter": { "initial": )" + leafSize + R"(, "final": )" + leafSize);
    }
    sim = std::make_unique<GrowthSimulation>(parsePlantDescription(text, "seedling"));
    geometry = std::make_unique<PlantGeometry>();
  }
  void step(double clock) {
    sim->step(clock);
    geometry->update(*sim);
  }
  StandLight::Member at(double x, double y, bool alone = false) const {
    return StandLight::Member{sim.get(), geometry.get(), x, y, alone};
  }
};

// A seedling alone gets the open sky's light on every leaf: nothing above
// it, and a leaf does not shade itself.
TEST(StandLight, ALoneSmallPlantIsInFullLight) {
  Grown plant(kSeedling);
  StandLight light({plant.at(0, 0, true)}, StandPlot{});
  for (int step = 1; step <= 4; ++step) {
    plant.step(step);
    light.update();
    ASSERT_TRUE(plant.sim->lit());
    int leaves = 0;
    for (const GrowthSimulation::AxisInfo& a : plant.sim->axes()) {
      const AxisLight& l = plant.sim->lightOf(a);
      EXPECT_GE(l.own, 0.99f) << "step " << step << " axis " << a.id;
      EXPECT_GE(l.apex, 0.99f) << "step " << step << " axis " << a.id;
      leaves += a.cls->isLeaf();
    }
    EXPECT_GT(leaves, step - 1);
  }
  EXPECT_EQ(light.floorLight(), -1.0);  // an open field has no plot floor
}

// What each axis reads: a leaf its blade's light; a woody axis the leaves it
// bears itself, area-weighted, and its crown every leaf on it and on what
// it bears. Checked in a dense plot, where the leaves' light differs.
TEST(StandLight, AnAxisReadsTheLeavesItBearsAndItsCrown) {
  std::vector<std::unique_ptr<Grown>> plants;
  std::vector<StandLight::Member> members;
  for (int k = 0; k < 4; ++k) {
    plants.push_back(std::make_unique<Grown>(kSeedling, "14"));
    members.push_back(plants.back()->at(10 + 20 * (k % 2), 10 + 20 * (k / 2)));
  }
  StandLight light(members, StandPlot{40, 40}, 10);
  for (int step = 1; step <= 8; ++step) {
    for (auto& p : plants) p->step(step);
    light.update();
  }
  EXPECT_GT(light.floorLight(), 0.0);
  EXPECT_LT(light.floorLight(), 0.5);
  const GrowthSimulation& sim = *plants[0]->sim;
  const auto& axes = sim.axes();
  std::map<int, double> ownSum, ownArea;  // by bearer id
  double sum = 0.0, area = 0.0, least = 1.0, most = 0.0;
  for (const GrowthSimulation::AxisInfo& a : axes) {
    if (!a.cls->isLeaf()) continue;
    const AxisLight& l = sim.lightOf(a);
    EXPECT_FLOAT_EQ(l.ownLeafArea, 14.0f * 14.0f);
    EXPECT_EQ(l.crown, l.own);
    ownSum[a.bearerId] += l.own * l.ownLeafArea;
    ownArea[a.bearerId] += l.ownLeafArea;
    sum += l.own * l.ownLeafArea;
    area += l.ownLeafArea;
    least = std::min(least, static_cast<double>(l.own));
    most = std::max(most, static_cast<double>(l.own));
  }
  EXPECT_LT(least, most - 0.2);  // the lower leaves are shaded
  const AxisLight& stem = sim.lightOf(axes.front());
  EXPECT_NEAR(stem.crown, sum / area, 1e-6);
  EXPECT_NEAR(stem.crownLeafArea, area, 1e-3);
  EXPECT_NEAR(stem.own, ownSum[axes.front().id] / ownArea[axes.front().id], 1e-6);
  int twigs = 0;
  for (const GrowthSimulation::AxisInfo& a : axes) {
    if (a.cls->axisClass.name != "twig") continue;
    const AxisLight& l = sim.lightOf(a);
    EXPECT_NEAR(l.own, ownSum[a.id] / ownArea[a.id], 1e-6);
    EXPECT_EQ(l.own, l.crown);  // a twig bears only leaves
    ++twigs;
  }
  EXPECT_GT(twigs, 2);
  EXPECT_LT(stem.own, stem.apex);  // the top is the best lit
}

// Neighbours shade: the same plant in a dense periodic plot gets less light
// than alone, and more with its neighbours farther away.
TEST(StandLight, NeighboursShadeInAPlot) {
  double mean[3] = {};
  const double spacing[3] = {20, 60, 0};  // 0: alone
  for (int c = 0; c < 3; ++c) {
    std::vector<std::unique_ptr<Grown>> plants;
    std::vector<StandLight::Member> members;
    const int n = spacing[c] > 0 ? 4 : 1;
    for (int k = 0; k < n; ++k) {
      plants.push_back(std::make_unique<Grown>(kSeedling, "14"));
      members.push_back(plants.back()->at(spacing[c] * (k % 2 + 0.5), spacing[c] * (k / 2 + 0.5), n == 1));
    }
    StandLight light(members, spacing[c] > 0 ? StandPlot{2 * spacing[c], 2 * spacing[c]} : StandPlot{}, 10);
    for (int step = 1; step <= 8; ++step) {
      for (auto& p : plants) p->step(step);
      light.update();
    }
    mean[c] = plants[0]->sim->lightOf(plants[0]->sim->axes().front()).crown;
  }
  EXPECT_LT(mean[0], mean[1]);
  EXPECT_LT(mean[1], mean[2]);
  EXPECT_LT(mean[0], 0.8 * mean[2]);
}

// A plant that stands alone may be lit as soon as it has grown: the light
// of every axis, and the maps in the scenes' order, are those of lighting
// the whole stand after every plant's step. A plant of the shared scene
// waits for the update.
TEST(StandLight, APlantAloneLitAsItGrowsGetsTheLightOfTheWholeUpdate) {
  struct Stand {
    std::vector<std::unique_ptr<Grown>> plants;
    std::unique_ptr<StandLight> light;
  };
  const auto make = [] {
    Stand s;
    std::vector<StandLight::Member> members;
    // Plants 0 and 2 placed side by side, shading each other; 1 and 3 alone.
    const double x[4] = {0, 500, 12, 900};
    for (int k = 0; k < 4; ++k) {
      s.plants.push_back(std::make_unique<Grown>(kSeedling, k % 2 ? "9" : "14"));
      members.push_back(s.plants.back()->at(x[k], 0, k % 2 == 1));
    }
    s.light = std::make_unique<StandLight>(members, StandPlot{}, 10);
    return s;
  };
  Stand whole = make(), asTheyGrow = make();
  for (int step = 1; step <= 8; ++step) {
    const bool keepMap = step >= 7;
    for (std::size_t k = 0; k < 4; ++k) {
      whole.plants[k]->step(step);
      asTheyGrow.plants[k]->step(step);
      EXPECT_EQ(asTheyGrow.light->updateAlone(k, keepMap), k % 2 == 1) << k;
    }
    whole.light->update(keepMap);
    asTheyGrow.light->update(keepMap);
    for (std::size_t k = 0; k < 4; ++k) {
      const auto& a = whole.plants[k]->sim->axes();
      const auto& b = asTheyGrow.plants[k]->sim->axes();
      ASSERT_EQ(a.size(), b.size());
      for (std::size_t i = 0; i < a.size(); ++i) {
        const AxisLight& l = whole.plants[k]->sim->lightOf(a[i]);
        const AxisLight& m = asTheyGrow.plants[k]->sim->lightOf(b[i]);
        EXPECT_TRUE(l.apex == m.apex && l.own == m.own && l.crown == m.crown && l.ownLeafArea == m.ownLeafArea &&
                    l.crownLeafArea == m.crownLeafArea)
            << "step " << step << " plant " << k << " axis " << i;
      }
    }
  }
  const auto& a = whole.light->maps();
  const auto& b = asTheyGrow.light->maps();
  ASSERT_EQ(a.size(), 3u);
  ASSERT_EQ(b.size(), 3u);
  for (std::size_t m = 0; m < a.size(); ++m) {
    EXPECT_EQ(a[m].plants, b[m].plants) << m;
    EXPECT_EQ(a[m].section, b[m].section) << m;
    EXPECT_EQ(a[m].floor, b[m].floor) << m;
  }
  EXPECT_EQ(b[0].plants, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(b[2].plants, std::vector<std::size_t>{3});
}

}  // namespace
