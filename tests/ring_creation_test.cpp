// Ring creation on one internode: length, effective rings, the conductive
// surface passed down, and the new ring.

#include <gtest/gtest.h>

#include <vector>

#include "PluginTestSupport.h"
#include "engine/Geom.h"
#include "plugin/Decomp.h"

using namespace testsupport;

namespace {

constexpr int kLevel = 2;

class RingCreationTest : public ::testing::Test {
 protected:
  RingCreationTest() : plant_("rings"), geom_(nullptr), decomp_(plant_.owner()) {
    AxisClass stem = simpleClass("stem", 0, kLevel, 2.0f, 0.3f);
    stem.length = GrowthLaw{2.0f, 10.0f, 0.5f};
    plant_.defineClass(stem);
    plant_.defineClass(simpleClass("branch", 1, kLevel, 2.0f, 0.3f));
    stem_ = &plant_.addMainStem("stem");
    setClock(2.5);  // three periods begun: the stem's length law gives 9
  }

  DecompAxeLevel& grow(BrancDUVE& axis) {
    DecompAxeLevel& e = plant_.addInternode(axis);
    announce(decomp_, e);
    return e;
  }

  // Runs the body on internode `index` of `axis`, as the driver's walk does.
  void createOn(BrancDUVE& axis, int index) {
    axis.savePosition();
    ASSERT_TRUE(axis.positOnElementAtSubLevel(index, kLevel));
    geom_.createRingOnCurrentInternode(&axis, kLevel);
    EXPECT_EQ(axis.currentIndexOfSubLevel(kLevel), index);
    axis.restorePosition();
  }

  static void setRings(DecompAxeLevel& e, std::vector<float> rings, int32_t count) {
    *static_cast<std::vector<float>*>(e.getAdditionalData(records::kRingSurface.text)) = std::move(rings);
    *static_cast<int32_t*>(e.getAdditionalData(records::kRingNumber.text)) = count;
  }

  PlantAssembly plant_;
  Geom geom_;
  Decomp decomp_;
  BrancDUVE* stem_;
};

// First step: no effective ring, the first ring is the initial cross-section
// pi (0.3 / 2)^2 (bits from tests/reference/unit_reference.py), and the
// length is set from the growth law.
TEST_F(RingCreationTest, FirstStepLaysInitialRing) {
  DecompAxeLevel& e = grow(*stem_);
  geom_.minEffectiveRingNumber = 5.0f;
  geom_.effectiveRingSlope = 0.5f;
  createOn(*stem_, 0);
  EXPECT_EQ(*floatRecord(e, records::kLength.text), 9.0f);
  EXPECT_EQ(*intRecord(e, records::kRingNumber.text), 1);
  ASSERT_EQ(ringsRecord(e)->size(), 1u);
  EXPECT_EQ(bits((*ringsRecord(e))[0]), 0x3d90c3bdu);
  ASSERT_NE(floatRecord(e, records::kConductiveSurface.text), nullptr);
  EXPECT_EQ(bits(*floatRecord(e, records::kConductiveSurface.text)), bits(0.0f));
}

TEST_F(RingCreationTest, LengthIsSetOnlyWhileZero) {
  DecompAxeLevel& kept = grow(*stem_);
  DecompAxeLevel& negativeZero = grow(*stem_);
  setFloat(kept, records::kLength.text, 4.0f);
  setFloat(negativeZero, records::kLength.text, -0.0f);
  createOn(*stem_, 0);
  createOn(*stem_, 1);
  EXPECT_EQ(*floatRecord(kept, records::kLength.text), 4.0f);
  EXPECT_EQ(*floatRecord(negativeZero, records::kLength.text), 9.0f);
  // A second step never changes a set length.
  createOn(*stem_, 1);
  EXPECT_EQ(*floatRecord(negativeZero, records::kLength.text), 9.0f);
}

// Rings 2^i (oldest first) make the sum name the rings it took.
struct EffectiveCase {
  float threshold;
  float slope;
  int32_t rings;
  float expectedCs;
};

TEST_F(RingCreationTest, ConductiveSurfaceSumsTheYoungestEffectiveRings) {
  const EffectiveCase cases[] = {
      {5.0f, 0.5f, 3, 1 + 2 + 4},                       // k = 3: all rings
      {5.0f, 0.5f, 5, 2 + 4 + 8 + 16},                  // k = 4
      {5.0f, 0.5f, 9, 8 + 16 + 32 + 64 + 128 + 256},    // k = 6
      {5.0f, 0.5f, 10, 16 + 32 + 64 + 128 + 256 + 512}, // k = trunc(6.5) = 6
      {5.0f, 0.0f, 7, 2 + 4 + 8 + 16 + 32 + 64},        // slope 0: all but the oldest
      {0.0f, 1.0f, 3, 0},                               // defaults: k = -1
      {0.0f, 1.0f, 0, 0},
  };
  for (const EffectiveCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << " slope " << c.slope << " n "
                                    << c.rings);
    geom_.minEffectiveRingNumber = c.threshold;
    geom_.effectiveRingSlope = c.slope;
    PlantAssembly plant("table");
    plant.defineClass(simpleClass("stem", 0, kLevel, 2.0f, 0.3f));
    BrancDUVE& stem = plant.addMainStem("stem");
    DecompAxeLevel& e = plant.addInternode(stem);
    announce(decomp_, e);
    std::vector<float> rings;
    for (int i = 0; i < c.rings; ++i) rings.push_back(static_cast<float>(1 << i));
    setRings(e, rings, c.rings);
    setFloat(e, records::kConductiveSurface.text, 99.0f);  // recomputed from scratch

    stem.savePosition();
    stem.positOnFirstElementOfSubLevel(kLevel);
    geom_.createRingOnCurrentInternode(&stem, kLevel);
    stem.restorePosition();

    EXPECT_EQ(*floatRecord(e, records::kConductiveSurface.text), c.expectedCs);
    EXPECT_EQ(*intRecord(e, records::kRingNumber.text), c.rings + 1);
    ASSERT_EQ(ringsRecord(e)->size(), static_cast<std::size_t>(c.rings + 1));
    if (c.rings > 0) {
      EXPECT_EQ(bits(ringsRecord(e)->back()), bits(0.0f));
    }
  }
}

// Rings the count would read outside the list leave the internode as it was.
TEST_F(RingCreationTest, OutOfListIndicesSkipTheRingWork) {
  DecompAxeLevel& negativeSlope = grow(*stem_);
  DecompAxeLevel& shortList = grow(*stem_);
  setRings(negativeSlope, {1.0f, 2.0f, 4.0f}, 3);
  setRings(shortList, {1.0f, 2.0f}, 3);
  geom_.minEffectiveRingNumber = 0.0f;
  geom_.effectiveRingSlope = -1.0f;  // k = 3 + 3 - 1 = 5 > 3
  createOn(*stem_, 0);
  geom_.minEffectiveRingNumber = 5.0f;  // k = n = 3, but two rings only
  geom_.effectiveRingSlope = 0.5f;
  createOn(*stem_, 1);
  for (DecompAxeLevel* e : {&negativeSlope, &shortList}) {
    EXPECT_EQ(*intRecord(*e, records::kRingNumber.text), 3);
    EXPECT_EQ(e->getAdditionalData(records::kConductiveSurface.text), nullptr);
  }
  EXPECT_EQ(ringsRecord(negativeSlope)->size(), 3u);
  EXPECT_EQ(ringsRecord(shortList)->size(), 2u);
}

// An internode the decomposition handler never equipped gets no record: a
// missing length is not stored, missing rings skip the ring work.
TEST_F(RingCreationTest, UnequippedInternodeGetsNothing) {
  DecompAxeLevel& bare = plant_.addInternode(*stem_);
  createOn(*stem_, 0);
  EXPECT_EQ(bare.additionalDataCount(), 0u);
  bare.addAdditionalData(records::kLength.text, new float(0.0f));
  createOn(*stem_, 0);
  EXPECT_EQ(*floatRecord(bare, records::kLength.text), 9.0f);
  EXPECT_EQ(bare.additionalDataCount(), 1u);
}

// The conductive surface goes to the internode below on the same axis, and
// from an axis's base internode to the bearer's internode at the insertion;
// the base of the stem passes it to nobody. Both axes stay where they stood.
TEST_F(RingCreationTest, ConductiveSurfacePassesToTheCarryingInternode) {
  geom_.minEffectiveRingNumber = 5.0f;  // one ring: k = n = 1, cs = that ring
  geom_.effectiveRingSlope = 0.5f;
  DecompAxeLevel& stemBase = grow(*stem_);
  DecompAxeLevel& stemTop = grow(*stem_);
  BrancDUVE& branch = plant_.addLateral(*stem_, 0, "branch", 0.0);
  DecompAxeLevel& branchBase = grow(branch);
  DecompAxeLevel& branchTop = grow(branch);
  setRings(stemBase, {5.0f}, 1);
  setRings(stemTop, {3.0f}, 1);
  setRings(branchBase, {7.0f}, 1);
  setRings(branchTop, {11.0f}, 1);
  for (DecompAxeLevel* e : {&stemBase, &branchBase}) setFloat(*e, records::kUpperSurface.text, 0.5f);

  stem_->positOnLastElementOfSubLevel(kLevel);
  branch.positOnLastElementOfSubLevel(kLevel);
  createOn(*stem_, 1);
  createOn(*stem_, 0);
  createOn(branch, 1);
  createOn(branch, 0);
  EXPECT_EQ(stem_->currentIndexOfSubLevel(kLevel), 1);
  EXPECT_EQ(branch.currentIndexOfSubLevel(kLevel), 1);

  EXPECT_EQ(*floatRecord(stemBase, records::kUpperSurface.text), 0.5f + 3.0f + 7.0f);
  EXPECT_EQ(*floatRecord(branchBase, records::kUpperSurface.text), 0.5f + 11.0f);
  // Tops carry nothing, so they have no records::kUpperSurface.text and receive none.
  EXPECT_EQ(stemTop.getAdditionalData(records::kUpperSurface.text), nullptr);
  EXPECT_EQ(branchTop.getAdditionalData(records::kUpperSurface.text), nullptr);
}

}  // namespace
