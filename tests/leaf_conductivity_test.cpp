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
