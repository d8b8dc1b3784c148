// What keeps the host's trees sound however they grow: no axis without an
// element, leafless laterals shed, nothing under the ground, and axes that
// bend toward their set angle from the vertical.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "host/BrancDUVE.h"
#include "hostsim/sim/GrowthSimulation.h"
#include "hostsim/sim/PlantDescription.h"
#include "hostsim/sim/PlantGeometry.h"

namespace {

// A stem of one internode a step with a branch and a leaf on each; a
// branch's vigour halves for every internode of the stem above it, so that
// from its second step on a branch grows 4, 2, 1, then nothing, and one
// appearing two internodes below the top would grow one internode.
std::string weakPlant(const std::string& branchExtra) {
  return R"({
  "stem": "stem",
  "classes": [
    { "name": "stem", "kind": "woody", "rhythm": 1, "testsPerGu": 1, "maxGrowthUnits": 100,
      "length": { "initial": 10, "final": 10, "approach": 0 },
      "diameter": { "initial": 1, "final": 1, "approach": 0 },
      "branches": [ { "class": "branch", "at": [0], "delay": 3 }, { "class": "leaf", "at": "all", "maxOrder": 3 } ] },
    { "name": "branch", "kind": "woody", "rhythm": 1, "testsPerGu": 8, "maxGrowthUnits": 100, "angle": 60,
      "length": { "initial": 5, "final": 5, "approach": 0 },
      "diameter": { "initial": 0.5, "final": 0.5, "approach": 0 },
      "vigour": { "halfDepth": 1 })" + branchExtra + R"(,
      "branches": [ { "class": "leaf", "at": "all", "maxOrder": 3 } ] },
    { "name": "leaf", "kind": "leaf", "internodeLevel": 1, "rhythm": 1, "testsPerGu": 1, "maxGrowthUnits": 1,
      "lifespan": 2, "angle": 45,
      "length": { "initial": 4, "final": 4, "approach": 0 },
      "diameter": { "initial": 2, "final": 2, "approach": 0 } }
  ]
})";
}

std::size_t internodesOf(const GrowthSimulation::AxisInfo& a) {
  return a.axis->elementsOfSubLevel(a.axis->internodeLevel()).size();
}

TEST(HostGrowthSoundness, AnAxisTooWeakToGrowNeverAppearsAndLeavesAreWhole) {
  // Branches appear three internodes below the stem's top: vigour 1/8,
  // one internode; with halfDepth 0.5 (vigour 1/64) none would grow.
  for (const char* halfDepth : {"1", "0.5"}) {
    std::string text = weakPlant("");
    text.replace(text.find("\"halfDepth\": 1"), 14, std::string("\"halfDepth\": ") + halfDepth);
    GrowthSimulation sim(parsePlantDescription(text, "weak.json"));
    int branches = 0;
    for (int step = 1; step <= 12; ++step) {
      sim.step(step);
      for (const GrowthSimulation::AxisInfo& a : sim.axes()) {
        EXPECT_GT(internodesOf(a), 0u) << a.cls->axisClass.name << " " << a.id << " at step " << step;
        // A leaf is not held back by its bearer's vigour.
        if (a.cls->isLeaf()) {
          EXPECT_EQ(internodesOf(a), 1u);
        }
        if (a.cls->axisClass.name == "branch") ++branches;
      }
    }
    if (std::string(halfDepth) == "1") {
      EXPECT_GT(branches, 0);
    } else {
      EXPECT_EQ(branches, 0);
    }
  }
}

TEST(HostGrowthSoundness, ALateralThatNeverHadALeafIsShedAfterShedAfterFromItsBirth) {
  // The branch bears no leaf: it is shed shedAfter after the step it
  // appeared at, with the weak ones that stop growing after a few steps.
  std::string text = weakPlant(", \"shedAfter\": 2");
  text.replace(text.find("[ { \"class\": \"leaf\", \"at\": \"all\", \"maxOrder\": 3 } ] },\n    { \"name\": \"leaf\""),
               std::string("[ { \"class\": \"leaf\", \"at\": \"all\", \"maxOrder\": 3 } ] },").size(), "[] },");
  text.replace(text.find("\"halfDepth\": 1"), 14, "\"halfDepth\": 100");
  GrowthSimulation sim(parsePlantDescription(text, "bare.json"));
  for (int step = 1; step <= 10; ++step) {
    sim.step(step);
    std::vector<double> births;
    for (const GrowthSimulation::AxisInfo& a : sim.axes()) {
      if (a.cls->axisClass.name == "branch") births.push_back(a.birthTime);
    }
    // Branches of the stem's internodes 0, 1, ... appear at steps 3, 4, ...
    // and each lives from its birth to two steps after.
    std::vector<double> expected;
    for (int birth = std::max(3, step - 1); birth <= step; ++birth) expected.push_back(birth);
    EXPECT_EQ(births, expected) << "step " << step;
  }
  EXPECT_GT(sim.shedAxisCount(), 0u);
}

// A stem of two internodes a step, a whorl of two branches at the first set
// at `angle` from it (steeply down for the ground test), leaves on every
// internode set at 80 degrees from their bearer.
std::string downPlant(double angle, const std::string& bend, double stemInternode = 20) {
  return R"({
  "stem": "stem",
  "classes": [
    { "name": "stem", "kind": "woody", "rhythm": 1, "testsPerGu": 2, "maxGrowthUnits": 100,
      "length": { "initial": )" + std::to_string(stemInternode) + R"(, "final": )" + std::to_string(stemInternode) +
         R"(, "approach": 0 },
      "diameter": { "initial": 1, "final": 1, "approach": 0 },
      "branches": [ { "class": "branch", "at": [0], "count": 2 }, { "class": "leaf", "at": "all", "maxOrder": 3 } ] },
    { "name": "branch", "kind": "woody", "rhythm": 1, "testsPerGu": 6, "maxGrowthUnits": 100, "angle": )" +
         std::to_string(angle) + bend + R"(,
      "length": { "initial": 15, "final": 15, "approach": 0 },
      "diameter": { "initial": 0.5, "final": 0.5, "approach": 0 },
      "branches": [ { "class": "leaf", "at": "all", "maxOrder": 3 } ] },
    { "name": "leaf", "kind": "leaf", "internodeLevel": 1, "rhythm": 1, "testsPerGu": 1, "maxGrowthUnits": 1,
      "lifespan": 3, "angle": 80,
      "length": { "initial": 30, "final": 30, "approach": 0 },
      "diameter": { "initial": 2, "final": 2, "approach": 0 } }
  ]
})";
}

double lowestZ(GrowthSimulation& sim, const PlantGeometry& geometry) {
  double lowest = 1e300;
  for (const GrowthSimulation::AxisInfo& a : sim.axes()) {
    for (const PlantGeometry::Segment& s : geometry.segments(sim, a.axis)) {
      lowest = std::min({lowest, s.start.z, s.end.z});
    }
  }
  return lowest;
}

TEST(HostGrowthSoundness, NothingGoesBelowTheGroundAndWhatStaysAboveStaysStraight) {
  // The lowest whorl's first internodes would pass below the ground at
  // once, the next ones higher up later.
  GrowthSimulation sim(parsePlantDescription(downPlant(170, "", 5), "down.json"));
  PlantGeometry geometry;
  for (int step = 1; step <= 4; ++step) {
    sim.step(step);
    geometry.update(sim);
    EXPECT_GE(lowestZ(sim, geometry), 0.0) << "step " << step;
  }
  int onTheGround = 0;
  for (const GrowthSimulation::AxisInfo& a : sim.axes()) {
    const std::vector<PlantGeometry::Segment> segments = geometry.segments(sim, a.axis);
    if (a.cls->axisClass.name != "branch") continue;
    // A branch runs down at 10 degrees from the vertical, its internode that
    // would pass below the ground ends on it, and the next ones run along it.
    for (const PlantGeometry::Segment& s : segments) {
      const double dz = s.end.z - s.start.z;
      const double run = std::hypot(s.end.x - s.start.x, s.end.y - s.start.y);
      if (s.end.z < 1e-9 && s.start.z < 1e-9) {
        ++onTheGround;
        EXPECT_NEAR(run, 15.0, 1e-9);
      } else if (s.end.z > 1e-9) {
        EXPECT_NEAR(std::atan2(run, -dz) * 180.0 / 3.14159265358979323846, 10.0, 1e-6);
      }
    }
  }
  EXPECT_GT(onTheGround, 0);
}

TEST(HostGrowthSoundness, ABendTurnsEachInternodeTowardItsAngleFromTheVertical) {
  struct Case {
    const char* bend;
    double insertion;
    std::vector<double> fromVertical;  // of the branch's six internodes, degrees
  };
  const std::vector<Case> cases = {
      {"", 30, {30, 30, 30, 30, 30, 30}},
      {R"(, "bend": { "toVertical": 80, "perInternode": 15 })", 30, {30, 45, 60, 75, 80, 80}},
      {R"(, "bend": { "toVertical": 20, "perInternode": 30 })", 100, {100, 70, 40, 20, 20, 20}},
      // Drooping near the stem, turning up from 45 cm along the branch on.
      {R"(, "bend": { "toVertical": 80, "perInternode": 15, "tip": { "toVertical": 40, "beyond": 45 } })", 30,
       {30, 45, 60, 45, 40, 40}},
  };
  for (const Case& c : cases) {
    GrowthSimulation sim(parsePlantDescription(downPlant(c.insertion, c.bend), "bend.json"));
    PlantGeometry geometry;
    sim.step(1);
    geometry.update(sim);
    const GrowthSimulation::AxisInfo* branch = nullptr;
    for (const GrowthSimulation::AxisInfo& a : sim.axes()) {
      if (a.cls->axisClass.name == "branch" && !branch) branch = &a;
    }
    ASSERT_NE(branch, nullptr);
    const std::vector<PlantGeometry::Segment> segments = geometry.segments(sim, branch->axis);
    ASSERT_EQ(segments.size(), c.fromVertical.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const PlantGeometry::Segment& s = segments[i];
      const double dz = s.end.z - s.start.z;
      const double length = std::hypot(std::hypot(s.end.x - s.start.x, s.end.y - s.start.y), dz);
      EXPECT_NEAR(length, 15.0, 1e-9);
      EXPECT_NEAR(std::acos(dz / length) * 180.0 / 3.14159265358979323846, c.fromVertical[i], 1e-6)
          << c.bend << " internode " << i;
      // Each internode starts where the one before it ends.
      if (i > 0) {
        EXPECT_EQ(s.start.z, segments[i - 1].end.z);
      }
    }
  }
}

TEST(HostGrowthSoundness, ABendIsReadOnlyForWoodyClassesAndInRange) {
  const std::string good = downPlant(30, R"(, "bend": { "toVertical": 80, "perInternode": 15 })");
  EXPECT_NO_THROW(parsePlantDescription(good, "p.json"));
  struct Bad {
    std::string bend;
    std::string message;
  };
  for (const Bad& b : std::vector<Bad>{{R"({ "toVertical": 190, "perInternode": 15 })", "/classes/1/bend/toVertical"},
                                       {R"({ "toVertical": 80, "perInternode": 0 })", "/classes/1/bend/perInternode"},
                                       {R"({ "toVertical": 80 })", "/classes/1/bend/perInternode: missing"},
                                       {R"({ "toVertical": 80, "perInternode": 5, "x": 1 })", "/classes/1/bend"},
                                       {R"({ "toVertical": 80, "perInternode": 5, "tip": { "toVertical": 200, "beyond": 1 } })",
                                        "/classes/1/bend/tip/toVertical"},
                                       {R"({ "toVertical": 80, "perInternode": 5, "tip": { "toVertical": 20 } })",
                                        "/classes/1/bend/tip/beyond: missing"},
                                       {R"({ "toVertical": 80, "perInternode": 5, "tip": { "toVertical": 20, "beyond": -1 } })",
                                        "/classes/1/bend/tip/beyond"}}) {
    std::string text = downPlant(30, ", \"bend\": " + b.bend);
    try {
      parsePlantDescription(text, "p.json");
      ADD_FAILURE() << b.bend;
    } catch (const PlantDescriptionError& e) {
      EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
    }
  }
  std::string leafBend = downPlant(30, "");
  leafBend.replace(leafBend.find("\"lifespan\": 3,"), 14, R"("lifespan": 3, "bend": { "toVertical": 1, "perInternode": 1 },)");
  EXPECT_THROW(parsePlantDescription(leafBend, "p.json"), PlantDescriptionError);
}

TEST(HostGrowthSoundness, EachAxisLeavesAtItsOwnAngleDrawnAroundItsClasses) {
  // Whorls of two branches at 60 degrees with a spread of 10; the
  // branches' first internodes run straight from the vertical stem.
  const auto anglesOf = [](const std::string& spread, std::uint64_t seed) {
    GrowthSimulation sim(parsePlantDescription(downPlant(60, spread), "spread.json"));
    sim.setRandomStream(seed, 0);
    PlantGeometry geometry;
    for (int step = 1; step <= 30; ++step) {
      sim.step(step);
      geometry.update(sim);
    }
    std::vector<double> angles;
    for (const GrowthSimulation::AxisInfo& a : sim.axes()) {
      if (a.cls->axisClass.name != "branch") continue;
      const PlantGeometry::Segment s = geometry.segments(sim, a.axis).front();
      const double dz = s.end.z - s.start.z;
      const double from = std::acos(dz / std::hypot(std::hypot(s.end.x - s.start.x, s.end.y - s.start.y), dz));
      EXPECT_NEAR(from * 180.0 / 3.14159265358979323846, a.angle, 1e-6);
      angles.push_back(a.angle);
    }
    return angles;
  };
  for (double a : anglesOf("", 1)) EXPECT_EQ(a, 60.0);
  const std::vector<double> one = anglesOf(R"(, "angleSd": 10)", 1);
  ASSERT_GE(one.size(), 60u);
  double mean = 0.0, square = 0.0;
  for (double a : one) mean += a / one.size();
  for (double a : one) square += (a - mean) * (a - mean) / (one.size() - 1);
  EXPECT_NEAR(mean, 60.0, 4.0);
  EXPECT_NEAR(std::sqrt(square), 10.0, 3.0);
  EXPECT_EQ(anglesOf(R"(, "angleSd": 10)", 1), one);
  EXPECT_NE(anglesOf(R"(, "angleSd": 10)", 2), one);
  EXPECT_THROW(parsePlantDescription(downPlant(60, R"(, "angleSd": 91)"), "p.json"), PlantDescriptionError);
}

TEST(HostGrowthSoundness, AnEstablishingAxisGrowsShortFirstInternodes) {
  // The stem's 20 cm internodes scaled from a quarter in its first growth
  // unit to whole in its fifth; its first step grows two units, which share
  // the second's share. The branches, without the rule, keep their 15 cm.
  std::string text = downPlant(60, "");
  text.replace(text.find("\"maxGrowthUnits\": 100,"), 22,
               R"("maxGrowthUnits": 100, "establishment": { "from": 0.25, "over": 4 },)");
  GrowthSimulation sim(parsePlantDescription(text, "seedling.json"));
  PlantGeometry geometry;
  for (int step = 1; step <= 4; ++step) {
    sim.step(step);
    geometry.update(sim);
  }
  const std::vector<double> expected = {8.75, 8.75, 8.75, 8.75, 12.5, 12.5, 16.25, 16.25, 20, 20};
  for (const GrowthSimulation::AxisInfo& a : sim.axes()) {
    if (a.cls->isLeaf()) continue;
    const std::vector<PlantGeometry::Segment> segments = geometry.segments(sim, a.axis);
    if (a.order == 0) {
      ASSERT_GE(segments.size(), expected.size());
    }
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const PlantGeometry::Segment& s = segments[i];
      const double length = std::hypot(std::hypot(s.end.x - s.start.x, s.end.y - s.start.y), s.end.z - s.start.z);
      EXPECT_NEAR(length, a.order == 0 ? (i < expected.size() ? expected[i] : 20.0) : 15.0, 1e-5) << a.id << " " << i;
    }
  }
  for (const char* bad : {R"({ "from": 0, "over": 4 })", R"({ "from": 0.5, "over": 0 })", R"({ "from": 0.5 })"}) {
    std::string t = downPlant(60, "");
    t.replace(t.find("\"maxGrowthUnits\": 100,"), 22, std::string("\"maxGrowthUnits\": 100, \"establishment\": ") + bad + ",");
    EXPECT_THROW(parsePlantDescription(t, "p.json"), PlantDescriptionError) << bad;
  }
}

// A stem that parts into limbs: its own growth full for three periods, then
// halved each period (2, 1, 1 internodes of its 4, then none), while the
// limbs that only its fourth and fifth units bear grow their full 3 and 3
// whatever the stem's fade. A fade passed on to the limbs would shorten
// them; a unit range ignored would put a limb on every unit.
std::string partingPlant(const std::string& dominance, const std::string& units) {
  return R"({
  "stem": "stem",
  "classes": [
    { "name": "stem", "kind": "woody", "rhythm": 1, "testsPerGu": 4, "maxGrowthUnits": 8)" + dominance + R"(,
      "length": { "initial": 10, "final": 10, "approach": 0 },
      "diameter": { "initial": 1, "final": 1, "approach": 0 },
      "branches": [ { "class": "limb", "at": [0])" + units + R"( } ] },
    { "name": "limb", "kind": "woody", "rhythm": 1, "testsPerGu": 3, "maxGrowthUnits": 2, "angle": 30,
      "length": { "initial": 5, "final": 5, "approach": 0 },
      "diameter": { "initial": 0.5, "final": 0.5, "approach": 0 } }
  ]
})";
}

TEST(HostGrowthSoundness, ALeaderThatGivesWayToTheLimbsOfItsChosenUnits) {
  GrowthSimulation sim(parsePlantDescription(
      partingPlant(R"(, "dominance": { "fadesFrom": 2, "halfAge": 1 })", R"(, "units": [3, 4])"), "oak.json"));
  for (int step = 1; step <= 8; ++step) sim.step(step);
  std::vector<std::size_t> limbs;
  for (const GrowthSimulation::AxisInfo& a : sim.axes()) {
    if (a.order == 0) EXPECT_EQ(internodesOf(a), 4u + 4 + 4 + 2 + 1 + 1);
    else limbs.push_back(internodesOf(a));
  }
  EXPECT_EQ(limbs, (std::vector<std::size_t>{6, 6}));
  // On the limbs' own class the fade is theirs alone: 3, then 0.5^1 of 3.
  std::string own = partingPlant("", R"(, "units": [0, 0])");
  const std::string limbUnits = "\"maxGrowthUnits\": 2,";
  own.replace(own.find(limbUnits), limbUnits.size(), limbUnits + R"( "dominance": { "fadesFrom": 0, "halfAge": 1 },)");
  GrowthSimulation limbFades(parsePlantDescription(own, "oak.json"));
  for (int step = 1; step <= 4; ++step) limbFades.step(step);
  ASSERT_EQ(limbFades.axes().size(), 2u);
  EXPECT_EQ(internodesOf(limbFades.axes()[0]), 20u);
  EXPECT_EQ(internodesOf(limbFades.axes()[1]), 3u + 2);

  const struct {
    const char* dominance;
    const char* units;
  } bad[] = {{R"(, "dominance": { "fadesFrom": 2, "halfAge": 0 })", ""},
             {R"(, "dominance": { "halfAge": 2 })", ""},
             {R"(, "dominance": { "fadesFrom": -1, "halfAge": 2 })", ""},
             {"", R"(, "units": [4, 3])"},
             {"", R"(, "units": [-1, 3])"},
             {"", R"(, "units": [2])"},
             {"", R"(, "units": 2)"}};
  for (const auto& b : bad) {
    EXPECT_THROW(parsePlantDescription(partingPlant(b.dominance, b.units), "p.json"), PlantDescriptionError)
        << b.dominance << b.units;
  }
}

}  // namespace
