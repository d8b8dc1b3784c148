#include "hostsim/sim/GrowthSimulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/BrancDUVE.h"
#include "host/Hierarc.h"
#include "hostsim/sim/PlantDescription.h"
#include "hostsim/sim/growth/Vigour.h"
#include "framework/subscriber.h"
#include "framework/messages.h"

namespace {

// Periods of 1/3 and 0.7 are not whole steps, so their float starts drift
// from the step boundaries: the case where moving a bud could go wrong.
const char* const kPlant = R"({
  "stem": "stem",
  "classes": [
    { "name": "stem", "kind": "woody", "rhythm": 3, "testsPerGu": 2, "maxGrowthUnits": 1000,
      "length": { "initial": 5, "final": 2, "approach": 0.1 },
      "diameter": { "initial": 0.5, "final": 1, "approach": 0 },
      "branches": [ { "class": "leaf", "at": [0], "maxOrder": 1 } ] },
    { "name": "leaf", "kind": "leaf", "internodeLevel": 1, "rhythm": 1, "parameter123": 1.4285714,
      "testsPerGu": 1, "maxGrowthUnits": 1, "lifespan": 4,
      "length": { "initial": 3, "final": 3, "approach": 0 },
      "diameter": { "initial": 1, "final": 1, "approach": 0 } }
  ]
})";

// The count from the axis's birth, period by period, as the plug-in would
// count it from a bud that never moved.
int countFromBirth(double birth, float rhythm, float p123, int g, double clock) {
  int n = 0;
  float t = static_cast<float>(birth);
  while (clock - 1e-6 > static_cast<double>(t)) {
    n += g;
    t = t + static_cast<float>(1.0 / static_cast<double>(rhythm) / static_cast<double>(p123));
  }
  return n;
}

TEST(GrowthSimulation, MovingBudsKeepsEveryGrowthTestCount) {
  GrowthSimulation sim(parsePlantDescription(kPlant, "test/plant"));
  int checked = 0;
  for (int step = 1; step <= 12; ++step) {
    const double clock = step;
    sim.step(clock);
    for (const GrowthSimulation::AxisInfo& a : sim.axes()) {
      const AxisClass& c = a.cls->axisClass;
      const float p123 = c.reference.val1DParameter(123, c.parameterSelector, a.axis, 1);
      ASSERT_EQ(GrowthSimulation::growthTestCount(*a.axis, clock),
                countFromBirth(a.birthTime, c.rhythm, p123, c.testsPerGu, clock))
          << c.name << " " << a.id << " at " << clock;
      ++checked;
    }
  }
  EXPECT_GT(checked, 40);
}

TEST(GrowthSimulation, APlantThatOutgrowsItsLimitStopsWithItsName) {
  // 2 stem internodes and a leaf of 1 a growth unit. Step 1 grows the units
  // that start at 0, 1/3, 2/3 and 1 (12 internodes), step 2 those at 4/3,
  // 5/3 and 2 (21), step 3 three more (30), past the limit of 21.
  GrowthSimulation sim(parsePlantDescription(kPlant, "test/plant"), 21);
  sim.step(1.0);
  EXPECT_EQ(sim.internodeCount(), 12u);
  sim.step(2.0);
  EXPECT_EQ(sim.internodeCount(), 21u);
  try {
    sim.step(3.0);
    ADD_FAILURE() << "grew past its limit";
  } catch (const PlantTooLarge& e) {
    EXPECT_STREQ(e.what(), "test/plant: the plant grows past 21 internodes; grow it for fewer steps or with fewer laterals");
  }
}


// Vigour by order: each axis grows its bearer's share times perOrder to the
// power of (its order - 1), so with 0.5 the laterals of order 1, 2 and 3
// grow units of 8, 8 x 0.5 = 4 and 4 x 0.5^2 = 1 internodes.
TEST(GrowthSimulation, VigourGivesEachOrderItsShareOfInternodes) {
  const char* const plant = R"({
    "stem": "stem",
    "classes": [
      { "name": "stem", "kind": "woody", "rhythm": 1, "testsPerGu": 1, "maxGrowthUnits": 1,
        "length": { "initial": 1, "final": 1, "approach": 0 }, "diameter": { "initial": 1, "final": 1, "approach": 0 },
        "branches": [ { "class": "shoot", "at": [0], "maxOrder": 3 } ] },
      { "name": "shoot", "kind": "woody", "rhythm": 1, "testsPerGu": 8, "maxGrowthUnits": 1, "vigour": { "perOrder": 0.5 },
        "length": { "initial": 1, "final": 1, "approach": 0 }, "diameter": { "initial": 1, "final": 1, "approach": 0 },
        "branches": [ { "class": "shoot", "at": [0], "maxOrder": 3 } ] }
    ]
  })";
  GrowthSimulation sim(parsePlantDescription(plant, "test/plant"));
  for (int step = 1; step <= 6; ++step) sim.step(step);
  std::map<int, std::set<std::size_t>> internodesByOrder;
  for (const GrowthSimulation::AxisInfo& a : sim.axes()) {
    internodesByOrder[a.order].insert(a.axis->elementsOfSubLevel(a.axis->internodeLevel()).size());
  }
  const std::map<int, std::set<std::size_t>> expected = {{0, {1}}, {1, {8}}, {2, {4}}, {3, {1}}};
  EXPECT_EQ(internodesByOrder, expected);
}

// A growth unit's internodes at a vigour: the nearest whole number, a half
// rounded up, so that half an internode still grows one.
TEST(Vigour, AGrowthUnitRoundsToTheNearestInternodeAHalfUp) {
  const struct {
    int testsPerGu;
    double vigour;
    int internodes;
  } cases[] = {{4, 1.0, 4}, {4, 0.625, 3}, {4, 0.6, 2}, {3, 0.5, 2}, {8, 0.0625, 1}, {8, 0.05, 0}, {8, 0.0, 0},
               {5, 0.3, 2}, {5, 0.29, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(growth::internodesAt(c.testsPerGu, c.vigour), c.internodes) << c.testsPerGu << " x " << c.vigour;
  }
}

// Branches on each of a unit of eight internodes, their vigour halved by each
// internode of the stem above them: the top one grows 8 internodes, the next
// 4, 2, 1, then half an internode still 1, and a quarter none, so that the
// lower ones never appear. Each counts the stem's internodes above its own.
TEST(GrowthSimulation, ABranchCountsTheInternodesAboveItsOwn) {
  const char* const plant = R"({
    "stem": "stem",
    "classes": [
      { "name": "stem", "kind": "woody", "rhythm": 1, "testsPerGu": 8, "maxGrowthUnits": 1,
        "length": { "initial": 1, "final": 1, "approach": 0 }, "diameter": { "initial": 1, "final": 1, "approach": 0 },
        "branches": [ { "class": "branch", "at": "all" } ] },
      { "name": "branch", "kind": "woody", "rhythm": 1, "testsPerGu": 8, "maxGrowthUnits": 1,
        "vigour": { "halfDepth": 1 },
        "length": { "initial": 1, "final": 1, "approach": 0 }, "diameter": { "initial": 1, "final": 1, "approach": 0 } }
    ]
  })";
  GrowthSimulation sim(parsePlantDescription(plant, "test/plant"));
  for (int step = 1; step <= 3; ++step) sim.step(step);
  std::map<int, std::size_t> internodesAt;  // by the bearing internode
  for (const GrowthSimulation::AxisInfo& a : sim.axes()) {
    if (a.cls->axisClass.name != "branch") continue;
    internodesAt[a.axis->hierarc->bearerIndex] = a.axis->elementsOfSubLevel(a.axis->internodeLevel()).size();
  }
  const std::map<int, std::size_t> expected = {{3, 1}, {4, 1}, {5, 2}, {6, 4}, {7, 8}};
  EXPECT_EQ(internodesAt, expected);
}

// A rule's probability is drawn for each lateral it would set: whorls of
// three at a probability of 0.3 have 0 to 3 members, 0.9 on average, over
// 600 internodes (five standard errors: 0.1). A rule of probability 1 draws
// nothing, so that adding one changes no other lateral.
TEST(GrowthSimulation, EachLateralIsDrawnOnItsOwnAtItsRulesProbability) {
  const auto grown = [](bool withSpurs) {
    std::string plant = R"({
      "stem": "stem",
      "classes": [
        { "name": "stem", "kind": "woody", "rhythm": 1, "testsPerGu": 300, "maxGrowthUnits": 2,
          "length": { "initial": 1, "final": 1, "approach": 0 }, "diameter": { "initial": 1, "final": 1, "approach": 0 },
          "branches": [ SPURS { "class": "twig", "at": "all", "count": 3, "probability": 0.3 } ] },
        { "name": "twig", "kind": "woody", "rhythm": 1, "testsPerGu": 1, "maxGrowthUnits": 1,
          "length": { "initial": 1, "final": 1, "approach": 0 }, "diameter": { "initial": 1, "final": 1, "approach": 0 } },
        { "name": "spur", "kind": "woody", "rhythm": 1, "testsPerGu": 1, "maxGrowthUnits": 1,
          "length": { "initial": 1, "final": 1, "approach": 0 }, "diameter": { "initial": 1, "final": 1, "approach": 0 } }
      ]
    })";
    plant.replace(plant.find("SPURS"), 5, withSpurs ? R"({ "class": "spur", "at": "all", "probability": 1 },)" : "");
    GrowthSimulation sim(parsePlantDescription(plant, "test/plant"));
    sim.setRandomStream(11, 0);
    for (int step = 1; step <= 3; ++step) sim.step(step);
    std::map<int, int> twigsAt;  // by the bearing internode
    for (const GrowthSimulation::AxisInfo& a : sim.axes()) {
      if (a.cls->axisClass.name == "twig") ++twigsAt[a.axis->hierarc->bearerIndex];
    }
    return twigsAt;
  };
  const std::map<int, int> twigsAt = grown(false);
  std::map<int, int> whorlsOf;  // by their size
  int twigs = 0;
  for (const auto& [at, n] : twigsAt) {
    ++whorlsOf[n];
    twigs += n;
  }
  EXPECT_NEAR(twigs / 600.0, 0.9, 0.1);
  for (int size : {1, 2, 3}) EXPECT_GT(whorlsOf[size], 0) << "whorls of " << size;
  EXPECT_EQ(grown(true), twigsAt);
}

// Cohorts: forty one-internode branches each bear a leaf of two steps' life, its
// rule repeating three times, so that each internode carries the leaves of
// the last two cohorts for four steps and then none; without the repeat one
// leaf for two steps. A repeat with a chance below 1 draws as it comes due.
TEST(GrowthSimulation, ARepeatingRuleBearsItsLateralsAgainAtTheSamePlaceAStepApart) {
  const auto leavesByStep = [](const std::string& rule) {
    std::string plant = R"({
      "stem": "stem",
      "classes": [
        { "name": "stem", "kind": "woody", "rhythm": 1, "testsPerGu": 40, "maxGrowthUnits": 1,
          "length": { "initial": 1, "final": 1, "approach": 0 }, "diameter": { "initial": 1, "final": 1, "approach": 0 },
          "branches": [ { "class": "branch", "at": "all", "delay": 1 } ] },
        { "name": "branch", "kind": "woody", "rhythm": 1, "testsPerGu": 1, "maxGrowthUnits": 1,
          "length": { "initial": 1, "final": 1, "approach": 0 }, "diameter": { "initial": 1, "final": 1, "approach": 0 },
          "branches": [ RULE ] },
        { "name": "leaf", "kind": "leaf", "internodeLevel": 1, "rhythm": 1, "testsPerGu": 1, "maxGrowthUnits": 1,
          "lifespan": 2, "length": { "initial": 1, "final": 1, "approach": 0 }, "diameter": { "initial": 1, "final": 1, "approach": 0 } }
      ]
    })";
    plant.replace(plant.find("RULE"), 4, rule);
    GrowthSimulation sim(parsePlantDescription(plant, "test/plant"));
    sim.setRandomStream(5, 0);
    std::vector<int> leaves;  // living leaves of the whole plant after each step
    for (int step = 1; step <= 8; ++step) {
      sim.step(step);
      leaves.push_back(static_cast<int>(std::count_if(sim.axes().begin(), sim.axes().end(),
                                                      [](const GrowthSimulation::AxisInfo& a) { return a.cls->isLeaf(); })));
    }
    return leaves;
  };
  // Branches appear at step 1 with their first cohort; cohorts at 1, 2, 3
  // and 4, each living two steps.
  EXPECT_EQ(leavesByStep(R"({ "class": "leaf", "at": "all", "maxOrder": 2, "repeat": 3 })"),
            (std::vector<int>{40, 80, 80, 80, 40, 0, 0, 0}));
  EXPECT_EQ(leavesByStep(R"({ "class": "leaf", "at": "all", "maxOrder": 2 })"), (std::vector<int>{40, 40, 0, 0, 0, 0, 0, 0}));
  const std::vector<int> drawn = leavesByStep(R"({ "class": "leaf", "at": "all", "maxOrder": 2, "repeat": 3, "probability": 0.5 })");
  // Half the places start a chain and half of each chain's repeats appear:
  // about 20, 30, 20, 20 and 10 leaves; every repeat appearing would give 40.
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_GT(drawn[i], 5) << "step " << i + 1;
    EXPECT_LT(drawn[i], 36) << "step " << i + 1;
  }
  EXPECT_EQ(drawn[5], 0);
  EXPECT_THROW(parsePlantDescription(R"({ "stem": "s", "classes": [ { "name": "s", "kind": "woody", "rhythm": 1,
      "testsPerGu": 1, "maxGrowthUnits": 1, "length": { "initial": 1, "final": 1, "approach": 0 },
      "diameter": { "initial": 1, "final": 1, "approach": 0 }, "branches": [ { "class": "s", "at": [0], "repeat": 1.5 } ] } ] })",
                                     "p.json"),
               PlantDescriptionError);
}

}  // namespace

// A leaf keeps the size of the year it unfolded in; with a years block an
// older leaf also works at the share of each later year's factor.
TEST(GrowthSimulation, YearFactorScalesTheLeavesOfItsYearForLifeAndOlderOnesByTheirShare) {
  const std::vector<double> factors = {1.0, 2.0, 0.5, 1.5};
  for (double share : {0.0, 0.5, 1.0}) {
    PlantDescription d = parsePlantDescription(kPlant, "test/plant");
    d.yearsWood = share;
    GrowthSimulation sim(std::move(d));
    sim.setYearFactor(YearFactor(factors));
    const auto factorOf = [&](int step) { return step <= 4 ? factors[static_cast<std::size_t>(step - 1)] : 1.0; };
    std::map<int, int> bornIn;  // leaf id -> the step it appeared in
    int older = 0;
    for (int step = 1; step <= 6; ++step) {
      sim.step(step);
      for (const GrowthSimulation::AxisInfo& a : sim.axes()) {
        float l0 = 0.0f, d0 = 0.0f;
        a.axis->computeInitialLengthDiameter(&l0, &d0);
        if (!a.cls->isLeaf()) {
          EXPECT_EQ(l0, 5.0f);
          continue;
        }
        const int born = bornIn.emplace(a.id, step).first->second;
        const float unfolded = static_cast<float>(3.0f * factorOf(born));
        const double atWork = born == step ? 1.0 : 1.0 + share * (factorOf(step) - 1.0);
        older += born != step;
        const float expected = atWork == 1.0 ? unfolded : static_cast<float>(unfolded * atWork);
        EXPECT_EQ(a.axis->computeLength(l0, 7), expected) << "share " << share << ", leaf " << a.id << " at step " << step;
        EXPECT_EQ(a.axis->computeDiam(d0, 7), 1.0f);
      }
    }
    EXPECT_GT(bornIn.size(), 15u);
    EXPECT_GT(older, 15);
  }
}

// What a light model sets stays with its axis while leaves fall and the
// others close up behind them; an axis that appears later reads its
// bearer's own light, and a plant no model lit reads full light.
TEST(GrowthSimulation, LightStaysWithItsAxisAsLeavesFall) {
  GrowthSimulation sim(parsePlantDescription(kPlant, "test/plant"));
  sim.step(1.0);
  sim.step(2.0);
  sim.step(3.0);
  EXPECT_FALSE(sim.lit());
  EXPECT_EQ(sim.lightOf(sim.axes().back()).own, 1.0f);
  EXPECT_THROW(sim.setLight(std::vector<AxisLight>(sim.axes().size() + 1)), std::invalid_argument);

  // Each axis's light tells its id.
  std::vector<AxisLight> byAxis(sim.axes().size());
  std::map<int, float> set;
  for (std::size_t i = 0; i < byAxis.size(); ++i) {
    const int id = sim.axes()[i].id;
    byAxis[i].own = byAxis[i].crown = byAxis[i].apex = 1.0f / static_cast<float>(id + 1);
    set[id] = byAxis[i].own;
  }
  const float stemOwn = byAxis[0].own;
  sim.setLight(byAxis);
  ASSERT_TRUE(sim.lit());
  const std::size_t before = sim.axes().size();
  sim.step(4.0);
  sim.step(5.0);  // the first leaves are four years old: they fall
  int kept = 0, born = 0;
  for (const GrowthSimulation::AxisInfo& a : sim.axes()) {
    const AxisLight& light = sim.lightOf(a);
    if (set.count(a.id)) {
      EXPECT_EQ(light.own, set[a.id]) << a.id;
      ++kept;
    } else {
      // Every leaf is borne by the stem.
      EXPECT_EQ(light.own, stemOwn) << a.id;
      EXPECT_EQ(light.apex, stemOwn) << a.id;
      EXPECT_EQ(light.crownLeafArea, 0.0f) << a.id;
      ++born;
    }
  }
  EXPECT_GT(born, 0);
  EXPECT_LT(static_cast<std::size_t>(kept), before);  // some fell
  EXPECT_GT(kept, 1);
}

namespace {

// Counts the growth steps the host asks of the plant's plug-in.
class GeometryProbe : public Orvex::subscriber<messageOrvexBeginGeomCompute> {
 public:
  explicit GeometryProbe(void* owner) : Orvex::subscriber<messageOrvexBeginGeomCompute>(owner) {}
  void on_notify(const messageOrvexBeginGeomCompute&, Orvex::paramMsg*) override { ++steps; }
  int steps = 0;
};

}  // namespace

TEST(GrowthSimulation, ADeadPlantKeepsItsWoodLosesItsLeavesAndIsNoLongerGrown) {
  GrowthSimulation sim(parsePlantDescription(kPlant, "test/plant"));
  GeometryProbe probe(sim.owner());
  for (int step = 1; step <= 4; ++step) sim.step(step);
  EXPECT_EQ(probe.steps, 4);
  std::size_t woody = 0, woodyInternodes = 0;
  for (const GrowthSimulation::AxisInfo& a : sim.axes()) {
    if (a.cls->isLeaf()) continue;
    ++woody;
    woodyInternodes += a.axis->elementsOfSubLevel(a.axis->internodeLevel()).size();
  }
  ASSERT_LT(woodyInternodes, sim.internodeCount());  // it had leaves
  EXPECT_TRUE(sim.alive());
  sim.die(5.0);
  sim.die(6.0);  // once dead, for good: the first death stands
  for (int step = 5; step <= 8; ++step) sim.step(step);
  EXPECT_FALSE(sim.alive());
  EXPECT_EQ(sim.diedAt(), 5.0);
  EXPECT_EQ(probe.steps, 4);
  EXPECT_EQ(sim.axes().size(), woody);
  EXPECT_EQ(sim.internodeCount(), woodyInternodes);
  EXPECT_EQ(sim.woodyAxisCount(), woody);
  EXPECT_EQ(sim.assembly().axisCount(), woody);
}

// Each plant of a stand draws its own shoot and foliage factors, one each
// for all its axes, and only for the spreads its description gives.
TEST(GrowthSimulation, AnIndividualDrawsItsOwnShootAndFoliageFactors) {
  struct Case {
    double shootSd, foliageSd;
  };
  for (const Case c : {Case{0.2, 0.0}, Case{0.0, 0.2}, Case{0.2, 0.2}}) {
    std::set<float> stems, leaves;
    for (std::uint64_t plant = 0; plant < 10; ++plant) {
      PlantDescription d = parsePlantDescription(kPlant, "test/plant");
      d.individual = {c.shootSd, c.foliageSd};
      GrowthSimulation sim(std::move(d));
      sim.setRandomStream(GrowthSimulation::kDefaultSeed, plant);
      for (int step = 1; step <= 3; ++step) sim.step(step);
      std::set<float> stemsOfPlant, leavesOfPlant;
      for (const GrowthSimulation::AxisInfo& a : sim.axes()) {
        float l0 = 0.0f, d0 = 0.0f;
        a.axis->computeInitialLengthDiameter(&l0, &d0);
        (a.cls->isLeaf() ? leavesOfPlant : stemsOfPlant).insert(l0);
        EXPECT_EQ(d0, a.cls->isLeaf() ? 1.0f : 0.5f);
      }
      ASSERT_EQ(stemsOfPlant.size(), 1u);
      ASSERT_EQ(leavesOfPlant.size(), 1u);
      stems.insert(*stemsOfPlant.begin());
      leaves.insert(*leavesOfPlant.begin());
    }
    const auto spreadOf = [](const std::set<float>& s, float law) { return (*s.rbegin() - *s.begin()) / law; };
    EXPECT_EQ(stems.size(), c.shootSd > 0.0 ? 10u : 1u) << c.shootSd;
    EXPECT_EQ(leaves.size(), c.foliageSd > 0.0 ? 10u : 1u) << c.foliageSd;
    // Ten draws of sd 0.2 span about three sd.
    if (c.shootSd > 0.0) {
      EXPECT_NEAR(spreadOf(stems, 5.0f), 0.6, 0.3);
    }
    if (c.foliageSd > 0.0) {
      EXPECT_NEAR(spreadOf(leaves, 3.0f), 0.6, 0.3);
    }
  }
}
