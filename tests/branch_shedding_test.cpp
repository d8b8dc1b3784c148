// Branches shed when they have gone without a living leaf for their class's
// shedAfter: the host removes them with all they bear, the plug-in finds
// them gone, and the bearer keeps the wood they made.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "PluginTestSupport.h"
#include "hostsim/sim/GrowthSimulation.h"
#include "hostsim/sim/PlantDescription.h"
#include "plugin/PipeModel.h"

namespace {

// A stem of two one-internode growth units, each bearing a branch at once.
// Both branches appear at step 1 and grow one internode at 1 and one at 2,
// each with a leaf and a twig with a leaf of its own; a rule with a long delay
// leaves laterals pending on them when they go. Their last leaf appears at 2
// and falls at 2 + lifespan.
std::string plant(double lifespan, double shedAfter) {
  return R"({
  "stem": "stem",
  "classes": [
    { "name": "stem", "kind": "woody", "rhythm": 1, "testsPerGu": 1, "maxGrowthUnits": 2,
      "length": { "initial": 10, "final": 10, "approach": 0 },
      "diameter": { "initial": 1, "final": 1, "approach": 0 },
      "branches": [ { "class": "branch", "at": [0] } ] },
    { "name": "branch", "kind": "woody", "rhythm": 1, "testsPerGu": 1, "maxGrowthUnits": 2,
      "shedAfter": )" + std::to_string(shedAfter) + R"(,
      "length": { "initial": 5, "final": 5, "approach": 0 },
      "diameter": { "initial": 0.5, "final": 0.5, "approach": 0 },
      "branches": [ { "class": "leaf", "at": "all", "maxOrder": 2 },
                    { "class": "twig", "at": [0], "maxOrder": 2 },
                    { "class": "twig", "at": [0], "delay": 30, "maxOrder": 2 } ] },
    { "name": "twig", "kind": "woody", "rhythm": 1, "testsPerGu": 1, "maxGrowthUnits": 1,
      "length": { "initial": 2, "final": 2, "approach": 0 },
      "diameter": { "initial": 0.2, "final": 0.2, "approach": 0 },
      "branches": [ { "class": "leaf", "at": "all", "maxOrder": 3 } ] },
    { "name": "leaf", "kind": "leaf", "internodeLevel": 1, "rhythm": 1, "testsPerGu": 1, "maxGrowthUnits": 1,
      "lifespan": )" + std::to_string(lifespan) + R"(,
      "length": { "initial": 4, "final": 4, "approach": 0 },
      "diameter": { "initial": 2, "final": 2, "approach": 0 } }
  ]
})";
}

const char* const kParams =
    "optionBiomass 1\nforkConductiveCoeff 1\nLeafConductiveCoeff 1\nminEffectiveRingNumber 0\neffectiveRingSlope 1\n";

struct ShedCase {
  double lifespan;
  double shedAfter;
  int shedStep;  // ceil(2 + lifespan + shedAfter), worked by hand
};

void PrintTo(const ShedCase& c, std::ostream* os) {
  *os << "lifespan " << c.lifespan << ", shedAfter " << c.shedAfter << ", shed at step " << c.shedStep;
}

class BranchShedding : public ::testing::TestWithParam<ShedCase> {};

TEST_P(BranchShedding, ABareBranchGoesWithAllItBearsAndTheStemKeepsItsRings) {
  const ShedCase c = GetParam();
  GrowthSimulation sim(parsePlantDescription(plant(c.lifespan, c.shedAfter), "test/shedding"));
  // A file of its own: the cases run side by side, as separate processes.
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char& ch : name) {
    if (ch == '/') ch = '_';
  }
  const std::string params = testsupport::writeFile("branch_shedding", name + ".par", kParams);
  // The plug-in's banners and report lines are not this test's business.
  const auto quietly = [](auto&& what) {
    testsupport::CapturedOutput quiet;
    what();
  };
  std::unique_ptr<PipeModel> model;
  quietly([&] { model = std::make_unique<PipeModel>(params, sim.owner()); });
  ASSERT_NE(model->decomp, nullptr);

  std::vector<float> ringsBefore;
  for (int step = 1; step <= 40; ++step) {
    quietly([&] { sim.step(step); });
    DecompAxeLevel* base = sim.assembly().mainStem()->elementsOfSubLevel(2).front();
    const std::vector<float>& rings = *testsupport::ringsRecord(*base);
    ASSERT_EQ(rings.size(), static_cast<std::size_t>(step));
    if (step < c.shedStep) {
      // Stem, two branches and a twig on each of their growth units; the
      // late twigs are still pending.
      ASSERT_EQ(sim.woodyAxisCount(), step == 1 ? 5u : 7u) << "step " << step;
      ASSERT_EQ(sim.shedAxisCount(), 0u);
      ringsBefore = rings;
    } else {
      ASSERT_EQ(sim.woodyAxisCount(), 1u) << "step " << step;
      ASSERT_EQ(sim.shedAxisCount(), 6u);
      ASSERT_EQ(sim.axes().size(), 1u);
      ASSERT_EQ(sim.assembly().axisCount(), 1u);
      ASSERT_EQ(sim.internodeCount(), 2u);
      ASSERT_EQ(sim.assembly().mainStem()->hierarc->getNbBorne(), 0);
      // The wood the branches' leaves laid on the stem stays as it was.
      ASSERT_EQ(std::vector<float>(rings.begin(), rings.begin() + static_cast<long>(ringsBefore.size())),
                ringsBefore);
    }
  }
  // With nothing above it, the stem's newest rings are empty.
  EXPECT_EQ(testsupport::ringsRecord(*sim.assembly().mainStem()->elementsOfSubLevel(2).front())->back(), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(LastLeafAt2, BranchShedding,
                         ::testing::Values(ShedCase{3, 2, 7}, ShedCase{1, 0.5, 4}, ShedCase{2, 3, 7},
                                           ShedCase{4, 1, 7}));

}  // namespace
