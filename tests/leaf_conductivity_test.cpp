// Leaf conductivity and the two predicates on borne axes.

#include <gtest/gtest.h>

#include <limits>

#include "PluginTestSupport.h"
#include "engine/Geom.h"

using namespace testsupport;

namespace {

class LeafConductivityTest : public ::testing::Test {
 protected:
  LeafConductivityTest() : plant_("leaves"), geom_(nullptr) {
    plant_.defineClass(simpleClass("stem", 0, 2, 10.0f, 1.0f));
    plant_.defineClass(simpleClass("branch", 1, 2, 10.0f, 1.0f));
    AxisClass leaf = simpleClass("leaf", BrancDUVE::kLeafKind, 1, 2.0f, 0.1f);
    leaf.length = GrowthLaw{2.0f, 10.0f, 0.5f};
    plant_.defineClass(leaf);
    stem_ = &plant_.addMainStem("stem");
    plant_.addInternode(*stem_);
    plant_.addInternode(*stem_);
    geom_.leafConductiveCoeff = 1.5f;
  }

  PlantAssembly plant_;
  Geom geom_;
  BrancDUVE* stem_;
};

// Three periods begun by clock 2.5: length 10 - 8 x 0.5^3 = 9, diameter 0.1,
// so (9 x 1.5) x 0.1 per clock unit. Values from tests/reference/unit_reference.py.
TEST_F(LeafConductivityTest, ProductOfLengthDiameterCoefficientAndElapsedTime) {
  BrancDUVE& leaf = plant_.addLateral(*stem_, 1, "leaf", 0.0);
  plant_.addInternode(leaf);
  setClock(2.5);
  geom_.lastComputeTime = 0.5f;
  EXPECT_EQ(bits(geom_.computeBranchUpperConductivity(&leaf)), 0x402ccccdu);
  // A fresh engine counts the whole clock as elapsed.
  geom_.lastComputeTime = 0.0f;
  EXPECT_EQ(bits(geom_.computeBranchUpperConductivity(&leaf)), 0x40580000u);
  geom_.leafConductiveCoeff = 0.0f;
  EXPECT_EQ(geom_.computeBranchUpperConductivity(&leaf), 0.0f);
}

// A leaf 1.1 long and 0.9 wide with coefficient 0.3: no factor is exact in
// float, so the per-time product rounds at each of its two steps, and taken
// in double it ends one bit higher. Bits from tests/reference/unit_reference.py.
TEST(LeafConductivity, InexactFactorsMultiplyInFloatInTheirOrder) {
  PlantAssembly plant("inexact");
  plant.defineClass(simpleClass("stem", 0, 2, 10.0f, 1.0f));
  plant.defineClass(simpleClass("leaf", BrancDUVE::kLeafKind, 1, 1.1f, 0.9f));
  BrancDUVE& stem = plant.addMainStem("stem");
  plant.addInternode(stem);
  BrancDUVE& leaf = plant.addLateral(stem, 0, "leaf", 0.0);
  plant.addInternode(leaf);
  Geom geom(nullptr);
  geom.leafConductiveCoeff = 0.3f;
  struct Case {
    double clock;
    float last;
    uint32_t conductivity;
  };
  const Case cases[] = {
      {1.0, 0.0f, 0x3e981062u},  // one clock unit: the per-time product itself
      {3.0, 0.7f, 0x3f2edfa4u},  // elapsed 3 - 0.7 in double, the product rounded once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clock);
    setClock(c.clock);
    geom.lastComputeTime = c.last;
    EXPECT_EQ(bits(geom.computeBranchUpperConductivity(&leaf)), c.conductivity);
  }
  setClock(0.0);
}

// Without an internode the answer is +0 before bud or clock is read: a NaN
// clock and a bud without parameters change nothing.
TEST_F(LeafConductivityTest, LeafWithoutInternodeGivesPositiveZero) {
  BrancDUVE& leaf = plant_.addLateral(*stem_, 0, "leaf", 0.0);
  leaf.getBud()->axisReference = nullptr;
  setClock(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(bits(geom_.computeBranchUpperConductivity(&leaf)), bits(0.0f));
  setClock(0.0);
}

TEST_F(LeafConductivityTest, HasLeaves) {
  EXPECT_FALSE(geom_.hasLeaves(stem_));
  plant_.addLateral(*stem_, 0, "branch", 0.0);
  EXPECT_FALSE(geom_.hasLeaves(stem_));
  plant_.addLateral(*stem_, 1, "leaf", 0.0);
  plant_.addLateral(*stem_, 1, "branch", 0.0);
  EXPECT_TRUE(geom_.hasLeaves(stem_));
}

// A woody borne axis with an internode and a leaf, at the stem's current
// internode, makes the stem green there; elsewhere or without internode not.
TEST_F(LeafConductivityTest, HasGreenBranch) {
  BrancDUVE& branch = plant_.addLateral(*stem_, 1, "branch", 0.0);
  stem_->positOnElementAtSubLevel(1, 2);
  EXPECT_FALSE(geom_.hasGreenBranch(stem_));  // no internode yet
  plant_.addInternode(branch);
  EXPECT_FALSE(geom_.hasGreenBranch(stem_));  // no leaf yet
  plant_.addLateral(branch, 0, "leaf", 0.0);
  EXPECT_TRUE(geom_.hasGreenBranch(stem_));
  stem_->positOnElementAtSubLevel(0, 2);
  EXPECT_FALSE(geom_.hasGreenBranch(stem_));  // the branch stands at another internode
  // A leaf axis is never the green branch itself, even when it bears leaves.
  BrancDUVE& leaf = plant_.addLateral(*stem_, 0, "leaf", 0.0);
  plant_.addInternode(leaf);
  plant_.addLateral(leaf, 0, "leaf", 0.0);
  ASSERT_TRUE(geom_.hasLeaves(&leaf));
  EXPECT_FALSE(geom_.hasGreenBranch(stem_));
}

}  // namespace
