#include "hostsim/sim/PlantGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/BrancDUVE.h"
#include "host/GeomManager.h"
#include "host/Hierarc.h"
#include "hostsim/sim/PlantDescription.h"

namespace {

using P = PlantGeometry::Point;

// Without the plug-in the host answers its own laws: woody internodes change
// length from step to step, which the geometry must not follow. A leaf on
// every internode, a whorl of three twigs a step later, leaves on the twigs.
const char* const kPlant = R"({
  "stem": "stem",
  "classes": [
    { "name": "stem", "kind": "woody", "rhythm": 1, "testsPerGu": 3, "maxGrowthUnits": 100,
      "length": { "initial": 5, "final": 2, "approach": 0.3 },
      "diameter": { "initial": 0.5, "final": 1, "approach": 0.1 },
      "branches": [ { "class": "leaf", "at": "all", "maxOrder": 2 },
                    { "class": "twig", "at": [2], "count": 3, "delay": 1 } ] },
    { "name": "twig", "kind": "woody", "rhythm": 1, "testsPerGu": 2, "maxGrowthUnits": 100, "angle": 50,
      "divergence": 90,
      "length": { "initial": 3, "final": 1, "approach": 0.2 },
      "diameter": { "initial": 0.3, "final": 0.6, "approach": 0.1 },
      "branches": [ { "class": "leaf", "at": "all", "maxOrder": 2 } ] },
    { "name": "leaf", "kind": "leaf", "internodeLevel": 1, "rhythm": 1, "testsPerGu": 1,
      "maxGrowthUnits": 1, "lifespan": 3, "angle": 60, "divergence": 100,
      "length": { "initial": 1, "final": 3, "approach": 0.5 },
      "diameter": { "initial": 0.5, "final": 1, "approach": 0.5 } }
  ]
})";

P sub(const P& a, const P& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(const P& a, const P& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double norm(const P& a) { return std::sqrt(dot(a, a)); }
P cross(const P& a, const P& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
bool same(const P& a, const P& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
double degrees(double radians) { return radians * 180.0 / 3.14159265358979323846; }

// The angle, in degrees from 0 to 360, by which `to` turns from `from`
// around `axis` (both projected on the plane across it).
double turn(const P& axis, const P& from, const P& to) {
  auto across = [&](const P& v) { const double k = dot(v, axis); return P{v.x - k * axis.x, v.y - k * axis.y, v.z - k * axis.z}; };
  const P a = across(from), b = across(to);
  double t = degrees(std::atan2(dot(cross(a, b), axis), dot(a, b)));
  if (t < 0) t += 360.0;
  return t;
}
double circularGap(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return std::min(d, 360.0 - d);
}

struct Seen {
  bool leaf;
  std::vector<PlantGeometry::Segment> segments;
};

struct Lateral {
  const ClassDescription* cls;
  int bearerIndex;
  P direction;
};

TEST(PlantGeometry, PlacesEveryElementOnceByItsBearerAngleAndDivergence) {
  GrowthSimulation sim(parsePlantDescription(kPlant, "test/plant"));
  PlantGeometry geometry;
  // Every axis and internode as first placed, and each woody internode's
  // answered length at the step it appeared.
  std::map<int, Seen> first;
  std::map<std::pair<int, std::size_t>, double> firstLength;
  std::map<int, std::vector<Lateral>> borne;  // by bearer id, in order of appearance
  int lateralsChecked = 0, whorlsChecked = 0, turnsChecked = 0, movedChecks = 0;
  for (int step = 1; step <= 6; ++step) {
    sim.step(step);
    geometry.update(sim);
    ASSERT_EQ(geometry.axisCount(), sim.axes().size());
    GeomManager& geom = sim.assembly().geomManager();
    for (const GrowthSimulation::AxisInfo& info : sim.axes()) {
      const PlantGeometry::Axis* a = geometry.find(info.id);
      ASSERT_NE(a, nullptr);
      const std::vector<PlantGeometry::Segment> segs = geometry.segments(sim, info.axis);
      const GeomBranc* record = geom.findGeomBranc(info.axis);
      ASSERT_EQ(segs.size(), record->elements.size()) << info.id;
      for (std::size_t i = 0; i < segs.size(); ++i) {
        // Straight and connected, exactly.
        if (i > 0) {
          EXPECT_TRUE(same(segs[i].start, segs[i - 1].end)) << info.id << " " << i;
        }
        const P d = sub(segs[i].end, segs[i].start);
        EXPECT_NEAR(dot(d, a->direction), norm(d), 1e-9) << info.id << " " << i;
        const double length = info.cls->isLeaf() ? record->elements[i].length
                                                 : firstLength.emplace(std::make_pair(info.id, i),
                                                                       record->elements[i].length).first->second;
        EXPECT_NEAR(norm(d), length, 1e-9) << info.id << " " << i;
      }
      EXPECT_TRUE(same(segs.front().start, a->base));
      auto [it, isNew] = first.emplace(info.id, Seen{info.cls->isLeaf(), segs});
      if (!isNew) {
        // Nothing placed moves: woody internodes stay, a leaf keeps its start
        // and direction while it expands.
        const Seen& was = it->second;
        for (std::size_t i = 0; i < was.segments.size(); ++i) {
          EXPECT_TRUE(same(segs[i].start, was.segments[i].start)) << info.id << " " << i;
          if (!was.leaf) {
            EXPECT_TRUE(same(segs[i].end, was.segments[i].end)) << info.id << " " << i;
          }
          ++movedChecks;
        }
        continue;
      }
      BrancDUVE* bearer = info.axis->getBearer();
      if (bearer == info.axis) {
        EXPECT_TRUE(same(a->base, P{0, 0, 0}));
        EXPECT_TRUE(same(a->direction, P{0, 0, 1}));
        EXPECT_EQ(a->bearerId, 0);
        continue;
      }
      // A lateral starts at the end of its bearing internode, at its class's
      // angle to the bearer.
      const GrowthSimulation::AxisInfo* b = sim.infoOf(bearer);
      const PlantGeometry::Axis* ba = geometry.find(b->id);
      EXPECT_EQ(a->bearerId, b->id);
      EXPECT_EQ(a->bearerIndex, info.axis->hierarc->bearerIndex);
      const std::vector<PlantGeometry::Segment> bearerSegs = geometry.segments(sim, bearer);
      EXPECT_TRUE(same(a->base, bearerSegs.at(static_cast<std::size_t>(a->bearerIndex)).end)) << info.id;
      EXPECT_NEAR(degrees(std::acos(dot(a->direction, ba->direction))), info.cls->angle, 1e-9) << info.id;
      borne[b->id].push_back({info.cls, a->bearerIndex, a->direction});
      ++lateralsChecked;
    }
  }
  EXPECT_GT(movedChecks, 100);

  // Around each bearer, in order of appearance: each new group (a leaf, a
  // whorl of twigs) turns by its class's divergence from the previous one,
  // and the members of a whorl of three lie a third of a turn apart.
  for (const auto& [bearerId, laterals] : borne) {
    const P& axis = geometry.find(bearerId)->direction;
    double groupAzimuth = 0.0;
    int joined = 0;
    for (std::size_t k = 0; k < laterals.size(); ++k) {
      const Lateral& l = laterals[k];
      const bool inWhorl = k > 0 && l.cls->axisClass.name == "twig" && laterals[k - 1].cls == l.cls &&
                           laterals[k - 1].bearerIndex == l.bearerIndex && joined < 3;
      double expected;
      if (inWhorl) {
        expected = groupAzimuth + 120.0 * joined++;
        ++whorlsChecked;
      } else {
        if (k > 0) groupAzimuth += l.cls->divergence;
        expected = groupAzimuth;
        joined = 1;
        ++turnsChecked;
      }
      EXPECT_LT(circularGap(turn(axis, laterals[0].direction, l.direction), expected), 1e-9)
          << "bearer " << bearerId << ", lateral " << k;
    }
  }
  EXPECT_GT(lateralsChecked, 20);
  EXPECT_GT(whorlsChecked, 6);
  EXPECT_GT(turnsChecked, 10);
}

// A branch whose vigour halves every two periods grows growth units of 4,
// 3, 2, 1, 1 internodes, each with a whorl of three twigs on its first
// internode: the whorls stand at internodes 0, 4, 7, 9 and 10, past the
// multiples of testsPerGu, and each must still spread a third of a turn.
const char* const kShortenedPlant = R"({
  "stem": "stem",
  "classes": [
    { "name": "stem", "kind": "woody", "rhythm": 1, "testsPerGu": 2, "maxGrowthUnits": 1,
      "length": { "initial": 5, "final": 5, "approach": 0.3 },
      "diameter": { "initial": 1, "final": 1, "approach": 0.1 },
      "branches": [ { "class": "branch", "at": [0] } ] },
    { "name": "branch", "kind": "woody", "rhythm": 1, "testsPerGu": 4, "maxGrowthUnits": 100, "angle": 60,
      "vigour": { "halfAge": 2 },
      "length": { "initial": 3, "final": 3, "approach": 0.2 },
      "diameter": { "initial": 0.5, "final": 0.5, "approach": 0.1 },
      "branches": [ { "class": "twig", "at": [0], "count": 3, "maxOrder": 2 } ] },
    { "name": "twig", "kind": "woody", "rhythm": 1, "testsPerGu": 4, "maxGrowthUnits": 1, "angle": 40,
      "length": { "initial": 1, "final": 1, "approach": 0.2 },
      "diameter": { "initial": 0.2, "final": 0.2, "approach": 0.1 } }
  ]
})";

TEST(PlantGeometry, AWhorlOnAShortenedGrowthUnitSpreadsEvenly) {
  GrowthSimulation sim(parsePlantDescription(kShortenedPlant, "test/shortened"));
  PlantGeometry geometry;
  for (int step = 1; step <= 5; ++step) {
    sim.step(step);
    geometry.update(sim);
  }
  std::map<int, std::vector<P>> whorls;  // twigs by bearing internode
  const PlantGeometry::Axis* branch = nullptr;
  for (const GrowthSimulation::AxisInfo& info : sim.axes()) {
    if (info.cls->axisClass.name == "branch") branch = geometry.find(info.id);
    if (info.cls->axisClass.name != "twig") continue;
    whorls[info.axis->hierarc->bearerIndex].push_back(geometry.find(info.id)->direction);
  }
  ASSERT_NE(branch, nullptr);
  std::vector<int> at;
  for (const auto& [index, members] : whorls) at.push_back(index);
  ASSERT_EQ(at, (std::vector<int>{0, 4, 7, 9, 10}));
  for (const auto& [index, members] : whorls) {
    ASSERT_EQ(members.size(), 3u) << index;
    for (std::size_t k = 1; k < 3; ++k) {
      EXPECT_LT(circularGap(turn(branch->direction, members[0], members[k]), 120.0 * static_cast<double>(k)), 1e-9)
          << "whorl at internode " << index << ", member " << k;
    }
  }
}

TEST(PlantGeometry, DivergenceIsReadWithItsDefaultAndRange) {
  const PlantDescription d = parsePlantDescription(kPlant, "test/plant");
  EXPECT_EQ(d.findClass("stem")->divergence, 137.5);
  EXPECT_EQ(d.findClass("twig")->divergence, 90.0);
  std::string bad = kPlant;
  bad.replace(bad.find("\"divergence\": 90"), 16, "\"divergence\": 361");
  try {
    parsePlantDescription(bad, "test/plant");
    FAIL() << "accepted a divergence of 361";
  } catch (const PlantDescriptionError& e) {
    EXPECT_NE(std::string(e.what()).find("/classes/1/divergence"), std::string::npos) << e.what();
  }
}

}  // namespace

// What one internode bears of one class is one whorl, whichever rules bear
// it: three twigs of a whorl rule and one of a rule on every internode
// share the circle of the first internode; the twig on the second is a
// group of its own. A whorl sized by one rule only would put a member on
// another's place or turn it by the divergence.
TEST(PlantGeometry, TheLateralsOfOneClassOnOneInternodeShareItsCircle) {
  const char* const plant = R"({
    "stem": "stem",
    "classes": [
      { "name": "stem", "kind": "woody", "rhythm": 1, "testsPerGu": 2, "maxGrowthUnits": 1,
        "length": { "initial": 5, "final": 5, "approach": 0.3 },
        "diameter": { "initial": 1, "final": 1, "approach": 0.1 },
        "branches": [ { "class": "twig", "at": [0], "count": 3 }, { "class": "twig", "at": "all" } ] },
      { "name": "twig", "kind": "woody", "rhythm": 1, "testsPerGu": 1, "maxGrowthUnits": 1, "angle": 40,
        "divergence": 30,
        "length": { "initial": 1, "final": 1, "approach": 0.2 },
        "diameter": { "initial": 0.2, "final": 0.2, "approach": 0.1 } }
    ]
  })";
  GrowthSimulation sim(parsePlantDescription(plant, "test/two-whorls"));
  PlantGeometry geometry;
  for (int step = 1; step <= 2; ++step) {
    sim.step(step);
    geometry.update(sim);
  }
  const PlantGeometry::Axis* stem = nullptr;
  std::vector<P> twigs;
  for (const GrowthSimulation::AxisInfo& info : sim.axes()) {
    if (info.cls->axisClass.name == "stem") stem = geometry.find(info.id);
    if (info.cls->axisClass.name == "twig") twigs.push_back(geometry.find(info.id)->direction);
  }
  ASSERT_NE(stem, nullptr);
  // Four on the first internode, a quarter of a turn apart; the one on the
  // second turns by the divergence from their group.
  const std::vector<double> expected = {0.0, 90.0, 180.0, 270.0, 30.0};
  ASSERT_EQ(twigs.size(), expected.size());
  for (std::size_t k = 1; k < twigs.size(); ++k) {
    EXPECT_LT(circularGap(turn(stem->direction, twigs[0], twigs[k]), expected[k]), 1e-9) << "twig " << k;
  }
}
