// Ring surface distribution: the leaf surface carried down the path to the
// base of the plant, with its clamping, the biomass option and fork marks.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "PluginTestSupport.h"
#include "engine/Geom.h"

using namespace testsupport;

namespace {

constexpr int kLevel = 2;

struct Equip {
  std::optional<float> length;
  std::optional<float> us;
  std::optional<float> cs;
  int32_t ringNumber = 1;
  std::vector<float> rings{0.5f};
  float volume = 0.0f;  // from earlier growth
};

class RingsSurfaceTest : public ::testing::Test {
 protected:
  RingsSurfaceTest() : plant_("surface"), geom_(nullptr) {
    plant_.defineClass(simpleClass("stem", 0, kLevel, 1.0f, 1.0f));
    plant_.defineClass(simpleClass("branch", 1, kLevel, 1.0f, 1.0f));
    stem_ = &plant_.addMainStem("stem");
    geom_.optionBiomass = false;
    geom_.forkConductiveCoeff = 1.0f;
    geom_.plantRecordHolder = &plant_.plant();
    plant_.plant().addAdditionalData(records::kAddedWoodVolume.text, new float(0.0f));
  }

  // Internodes base first.
  std::vector<DecompAxeLevel*> grow(BrancDUVE& axis, const std::vector<Equip>& equips) {
    std::vector<DecompAxeLevel*> made;
    for (const Equip& q : equips) {
      DecompAxeLevel& e = plant_.addInternode(axis);
      if (q.length) {
        e.addAdditionalData(records::kLength.text, new float(*q.length));
        e.addAdditionalData(records::kVolume.text, new float(q.volume));
        e.addAdditionalData(records::kRingNumber.text, new int32_t(q.ringNumber));
        e.addAdditionalData(records::kRingSurface.text, new std::vector<float>(q.rings));
      }
      if (q.us) e.addAdditionalData(records::kUpperSurface.text, new float(*q.us));
      if (q.cs) e.addAdditionalData(records::kConductiveSurface.text, new float(*q.cs));
      made.push_back(&e);
    }
    return made;
  }

  void distribute(BrancDUVE& axis, float leafSurface) {
    setFloat(axis, records::kLeafSurface.text, leafSurface);
    axis.savePosition();
    axis.positOnFirstElementOfSubLevel(kLevel);
    geom_.computeRingsSurface(&axis);
    EXPECT_EQ(axis.currentIndexOfSubLevel(kLevel), 0);
    axis.restorePosition();
  }

  float added() { return *floatRecord(plant_.plant(), records::kAddedWoodVolume.text); }

  PlantAssembly plant_;
  Geom geom_;
  BrancDUVE* stem_;
};

// Root axis of lengths 20 (base) and 10 (top), leaf surface 3.
TEST_F(RingsSurfaceTest, TwoElementRootAxisWithoutBiomass) {
  auto e = grow(*stem_, {{20.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}});
  distribute(*stem_, 3.0f);
  for (DecompAxeLevel* x : e) EXPECT_EQ(*floatRecord(*x, records::kConductiveSurface.text), 3.0f);
  EXPECT_EQ((*ringsRecord(*e[0]))[0], 3.5f);
  EXPECT_EQ((*ringsRecord(*e[1]))[0], 3.5f);
  EXPECT_EQ(*floatRecord(*e[1], records::kVolume.text), 30.0f);
  EXPECT_EQ(*floatRecord(*e[0], records::kVolume.text), 60.0f);
  EXPECT_EQ(added(), 90.0f);
  EXPECT_EQ(*floatRecord(*e[1], records::kUpperSurface.text), 0.0f);
  EXPECT_EQ(*floatRecord(*e[0], records::kUpperSurface.text), 3.0f);
  for (DecompAxeLevel* x : e) EXPECT_EQ(x->getAdditionalData(records::kForkFactor.text), nullptr);
}

// Under the biomass option S = 3 / 30 (bits from tests/reference/unit_reference.py).
TEST_F(RingsSurfaceTest, TwoElementRootAxisWithBiomass) {
  geom_.optionBiomass = true;
  auto e = grow(*stem_, {{20.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}});
  distribute(*stem_, 3.0f);
  for (DecompAxeLevel* x : e) EXPECT_EQ(bits(*floatRecord(*x, records::kConductiveSurface.text)), 0x3dcccccdu);
  EXPECT_EQ(*floatRecord(*e[1], records::kVolume.text), 1.0f);
  EXPECT_EQ(*floatRecord(*e[0], records::kVolume.text), 2.0f);
  EXPECT_EQ(added(), 3.0f);
  EXPECT_EQ((*ringsRecord(*e[0]))[0], 0.5f + 0.1f);
}

TEST_F(RingsSurfaceTest, BiomassWithoutLengthChangesNothing) {
  geom_.optionBiomass = true;
  auto e = grow(*stem_, {{0.0f, std::nullopt, 0.0f}, {Equip{}}});
  distribute(*stem_, 3.0f);
  EXPECT_EQ(e[0]->getAdditionalData(records::kUpperSurface.text), nullptr);
  EXPECT_EQ(e[1]->getAdditionalData(records::kUpperSurface.text), nullptr);
  EXPECT_EQ(*floatRecord(*e[0], records::kConductiveSurface.text), 0.0f);
  EXPECT_EQ(*floatRecord(*e[0], records::kVolume.text), 0.0f);
  EXPECT_EQ(added(), 0.0f);
}

// The element under test sits below a top element whose zero records::kConductiveSurface.text starts the
// flow at S = 3, and above an element without length that shows what it
// passes on.
struct FlowCase {
  const char* name;
  std::optional<float> us;
  std::optional<float> cs;
  float csAfter;
  float grown;      // added to the youngest ring
  float passedOn;   // r below it
};

TEST_F(RingsSurfaceTest, IncrementIsClampedToTheUpperSurface) {
  const FlowCase cases[] = {
      {"clamped", 2.0f, 4.0f, 5.0f, 1.0f, 1.0f},    // u = 5 > 4, 3 + 4 > 5
      {"unclamped", 7.0f, 4.0f, 7.0f, 3.0f, 3.0f},  // u = 10, 3 + 4 <= 10
      {"covered", 0.0f, 4.0f, 4.0f, 0.0f, 0.0f},    // u = 3 <= 4: flow stops
      {"zeroCs", 5.0f, 0.0f, 3.0f, 3.0f, 3.0f},     // restarts at S
      {"missingCs", 5.0f, std::nullopt, 3.0f, 3.0f, 3.0f},
      {"missingUs", std::nullopt, 4.0f, 4.0f, 0.0f, 0.0f},  // created at 0: u = 3
  };
  for (const FlowCase& c : cases) {
    SCOPED_TRACE(c.name);
    PlantAssembly plant("flow");
    plant.defineClass(simpleClass("stem", 0, kLevel, 1.0f, 1.0f));
    BrancDUVE& stem = plant.addMainStem("stem");
    DecompAxeLevel& below = plant.addInternode(stem);
    DecompAxeLevel& tested = plant.addInternode(stem);
    DecompAxeLevel& top = plant.addInternode(stem);
    below.addAdditionalData(records::kUpperSurface.text, new float(0.0f));
    for (DecompAxeLevel* e : {&tested, &top}) {
      e->addAdditionalData(records::kLength.text, new float(e == &top ? 1.0f : 2.0f));
      e->addAdditionalData(records::kVolume.text, new float(0.0f));
      e->addAdditionalData(records::kRingNumber.text, new int32_t(2));
      e->addAdditionalData(records::kRingSurface.text, new std::vector<float>{9.0f, 0.0f});
    }
    top.addAdditionalData(records::kConductiveSurface.text, new float(0.0f));
    top.addAdditionalData(records::kUpperSurface.text, new float(0.0f));
    if (c.us) tested.addAdditionalData(records::kUpperSurface.text, new float(*c.us));
    if (c.cs) tested.addAdditionalData(records::kConductiveSurface.text, new float(*c.cs));
    geom_.plantRecordHolder = &plant.plant();
    plant.plant().addAdditionalData(records::kAddedWoodVolume.text, new float(0.0f));

    setFloat(stem, records::kLeafSurface.text, 3.0f);
    stem.positOnFirstElementOfSubLevel(kLevel);
    geom_.computeRingsSurface(&stem);

    EXPECT_EQ(*floatRecord(tested, records::kConductiveSurface.text), c.csAfter);
    EXPECT_EQ(*ringsRecord(tested), (std::vector<float>{9.0f, c.grown}));
    EXPECT_EQ(*floatRecord(tested, records::kVolume.text), 2.0f * c.grown);
    EXPECT_EQ(*floatRecord(plant.plant(), records::kAddedWoodVolume.text), 3.0f + 2.0f * c.grown);
    // Without length: its records::kUpperSurface.text rises by what arrives, nothing else appears.
    EXPECT_EQ(*floatRecord(below, records::kUpperSurface.text), c.passedOn);
    EXPECT_EQ(below.additionalDataCount(), 1u);
    geom_.plantRecordHolder = &plant_.plant();
  }
}

// Values no float holds exactly, so each sum and product rounds: leaf
// surface 0.3 down lengths 7.3 (top), 2.9 and 5.1, onto volumes and an added
// wood volume that earlier growth left non-zero. The middle element's "us"
// equals its "cs", so r + cs lands exactly on u = us + r: on the clamp's
// boundary the element grows by r, not by u - cs, which differs in the last
// bit. Bits from tests/reference/unit_reference.py.
TEST_F(RingsSurfaceTest, InexactValuesRoundInFloatAndTheBoundaryIsNotClamped) {
  Equip base{5.1f, 0.6f, 0.2f};
  base.volume = 0.1f;
  Equip middle{2.9f, 1.1f, 1.1f};
  middle.volume = 0.7f;
  Equip top{7.3f, 0.0f, 0.0f};
  top.volume = 0.1f;
  auto e = grow(*stem_, {base, middle, top});
  *static_cast<float*>(plant_.plant().getAdditionalData(records::kAddedWoodVolume.text)) = 0.1f;
  distribute(*stem_, 0.3f);

  struct Expected {
    const char* name;
    uint32_t us, cs, volume, ring;
  };
  const Expected expected[] = {
      {"base", 0x3f666667u, 0x3f000000u, 0x3fd0a3d8u, 0x3f4ccccdu},
      {"middle", 0x3fb33334u, 0x3fb33334u, 0x3fc8f5c3u, 0x3f4ccccdu},
      {"top", 0x00000000u, 0x3e99999au, 0x40128f5cu, 0x3f4ccccdu},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(bits(*floatRecord(*e[i], records::kUpperSurface.text)), expected[i].us);
    EXPECT_EQ(bits(*floatRecord(*e[i], records::kConductiveSurface.text)), expected[i].cs);
    EXPECT_EQ(bits(*floatRecord(*e[i], records::kVolume.text)), expected[i].volume);
    EXPECT_EQ(bits((*ringsRecord(*e[i]))[0]), expected[i].ring);
  }
  EXPECT_EQ(bits(added()), 0x4096147bu);
}

TEST_F(RingsSurfaceTest, TopElementWithConductiveSurfaceTakesNoWood) {
  auto e = grow(*stem_, {{10.0f, 0.0f, 2.0f}});
  distribute(*stem_, 1000.0f);
  EXPECT_EQ(*floatRecord(*e[0], records::kConductiveSurface.text), 2.0f);
  EXPECT_EQ((*ringsRecord(*e[0]))[0], 0.5f);
  EXPECT_EQ(*floatRecord(*e[0], records::kVolume.text), 0.0f);
}

// The path of a branch inserted at the stem's base internode: the branch
// from its top, then the stem from the insertion down. Bearers get fork
// marks, the starting axis none; existing marks are kept.
TEST_F(RingsSurfaceTest, ForkMarksOnBearersOnly) {
  auto stemElements = grow(*stem_, {{10.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}});
  BrancDUVE& branch = plant_.addLateral(*stem_, 0, "branch", 0.0);
  auto branchElements = grow(branch, {{5.0f, 0.0f, 0.0f}, {5.0f, 0.0f, 0.0f}});
  stem_->positOnLastElementOfSubLevel(kLevel);

  geom_.forkConductiveCoeff = 0.7f;
  distribute(branch, 3.0f);
  ASSERT_NE(floatRecord(*stemElements[0], records::kForkFactor.text), nullptr);
  EXPECT_EQ(*floatRecord(*stemElements[0], records::kForkFactor.text), 0.7f);
  EXPECT_EQ(stemElements[1]->getAdditionalData(records::kForkFactor.text), nullptr);  // above the insertion
  for (DecompAxeLevel* x : branchElements) EXPECT_EQ(x->getAdditionalData(records::kForkFactor.text), nullptr);
  // The insertion element took S like the others: its records::kConductiveSurface.text was 0.
  EXPECT_EQ(*floatRecord(*stemElements[0], records::kConductiveSurface.text), 3.0f);
  EXPECT_EQ(stem_->currentIndexOfSubLevel(kLevel), 1);  // the bearer stands where it stood

  geom_.forkConductiveCoeff = 0.9f;
  distribute(branch, 3.0f);
  EXPECT_EQ(*floatRecord(*stemElements[0], records::kForkFactor.text), 0.7f);

  // The root axis walked alone: no mark even with a coefficient.
  distribute(*stem_, 3.0f);
  EXPECT_EQ(stemElements[1]->getAdditionalData(records::kForkFactor.text), nullptr);
}

TEST_F(RingsSurfaceTest, ForkCoefficientOneMarksNothing) {
  auto stemElements = grow(*stem_, {{10.0f, 0.0f, 0.0f}});
  BrancDUVE& branch = plant_.addLateral(*stem_, 0, "branch", 0.0);
  grow(branch, {{5.0f, 0.0f, 0.0f}});
  distribute(branch, 3.0f);
  EXPECT_EQ(stemElements[0]->getAdditionalData(records::kForkFactor.text), nullptr);
}

// Guarantees that do not hold: a ring number outside the list leaves the
// rings alone, a holder without records::kAddedWoodVolume.text gets none.
TEST_F(RingsSurfaceTest, BrokenGuaranteesAreSkipped) {
  Equip zeroRings{10.0f, 0.0f, 0.0f};
  zeroRings.ringNumber = 0;
  Equip beyond{10.0f, 0.0f, 0.0f};
  beyond.ringNumber = 3;
  auto e = grow(*stem_, {zeroRings, beyond});
  plant_.plant().removeAdditionalData(records::kAddedWoodVolume.text);
  distribute(*stem_, 3.0f);
  for (DecompAxeLevel* x : e) {
    EXPECT_EQ(*ringsRecord(*x), std::vector<float>{0.5f});
    EXPECT_EQ(*floatRecord(*x, records::kVolume.text), 30.0f);
  }
  EXPECT_EQ(plant_.plant().getAdditionalData(records::kAddedWoodVolume.text), nullptr);
}

// An engine initialised for a null owner has no record holder: the wood
// still goes into the elements, only the plant's total is not kept.
TEST_F(RingsSurfaceTest, NoRecordHolderStillGrowsTheElements) {
  geom_.plantRecordHolder = nullptr;
  auto e = grow(*stem_, {{20.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}});
  distribute(*stem_, 3.0f);
  EXPECT_EQ(*floatRecord(*e[1], records::kVolume.text), 30.0f);
  EXPECT_EQ(*floatRecord(*e[0], records::kVolume.text), 60.0f);
  EXPECT_EQ((*ringsRecord(*e[0]))[0], 3.5f);
  EXPECT_EQ(added(), 0.0f);
}

}  // namespace
