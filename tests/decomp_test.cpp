// The decomposition handler: which elements get growth records, with which
// initial values, and what a second notification of an internode does.

#include <gtest/gtest.h>

#include "PluginTestSupport.h"
#include "plugin/Decomp.h"

using namespace testsupport;

namespace {

// Runs the decomposition handler alone against a small hand-built plant: a test adds elements,
// announces them through notify() and reads back the records the handler attached to them. The
// fixture defines one class for each case the handler has to tell apart: an axis with internodes
// at level 2, a leaf axis with internodes at that same level, and an axis whose internodes are at
// level 1. The tests call the handler themselves, so an element has no growth records until it is
// notified, and one left out serves as a control.
class DecompTest : public ::testing::Test {
 protected:
  DecompTest() : plant_("forest/decomp"), decomp_(plant_.owner()) {
    plant_.defineClass(simpleClass("stem", 0, 2, 10.0f, 1.0f));
    plant_.defineClass(simpleClass("leaf", BrancDUVE::kLeafKind, 2, 5.0f, 1.0f));
    plant_.defineClass(simpleClass("short", 1, 1, 3.0f, 1.0f));
    stem_ = &plant_.addMainStem("stem");
  }

  // The value 42 is a marker: it must come back unchanged, since the handler may use the subject
  // but must not write an answer.
  void notify(DecompAxeLevel& element) {
    Orvex::paramMsg param;
    param.subject = &element;
    param.value = 42.0;
    decomp_.on_notify(messageOrvexDecompAxeLevel{}, &param);
    EXPECT_EQ(param.value, 42.0);  // the parameter record is left alone
  }

  // A failed ASSERT leaves only this helper, not the calling test, but it does keep the next line
  // from dereferencing a null record. Floats are compared by bits so that -0.0f does not pass for
  // a fresh zero.
  static void expectFreshRecords(const DecompAxeLevel& e) {
    ASSERT_NE(intRecord(e, records::kRingNumber.text), nullptr);
    EXPECT_EQ(*intRecord(e, records::kRingNumber.text), 0);
    ASSERT_NE(floatRecord(e, records::kLength.text), nullptr);
    EXPECT_EQ(bits(*floatRecord(e, records::kLength.text)), bits(0.0f));
    ASSERT_NE(floatRecord(e, records::kVolume.text), nullptr);
    EXPECT_EQ(bits(*floatRecord(e, records::kVolume.text)), bits(0.0f));
    ASSERT_NE(ringsRecord(e), nullptr);
    EXPECT_TRUE(ringsRecord(e)->empty());
  }

  // Declared before the handler because members are built in this order and decomp_ takes its
  // owner from the plant.
  PlantAssembly plant_;
  Decomp decomp_;
  BrancDUVE* stem_;
};

TEST_F(DecompTest, NewInternodeOfWoodyAxisGetsExactlyItsFourRecords) {
  DecompAxeLevel& internode = plant_.addInternode(*stem_);
  notify(internode);
  expectFreshRecords(internode);
  // The count rules out extra records under other keys; the three lookups below name the ones that
  // must not exist yet.
  EXPECT_EQ(internode.additionalDataCount(), 4u);
  EXPECT_EQ(internode.getAdditionalData(records::kUpperSurface.text), nullptr);
  EXPECT_EQ(internode.getAdditionalData(records::kConductiveSurface.text), nullptr);
  EXPECT_EQ(internode.getAdditionalData(records::kForkFactor.text), nullptr);
}

// Here internodes are at level 1, so a handler that looked for a fixed level 2 would give this one
// no records.
TEST_F(DecompTest, OneLevelAxisTakesItsOwnInternodeLevel) {
  plant_.addInternode(*stem_);
  BrancDUVE& shortAxis = plant_.addLateral(*stem_, 0, "short", 0.0);
  DecompAxeLevel& internode = plant_.addInternode(shortAxis);
  ASSERT_EQ(internode.level, 1);
  notify(internode);
  expectFreshRecords(internode);
}

TEST_F(DecompTest, OtherLevelsAndLeafAxesGetNothing) {
  DecompAxeLevel& unit = plant_.addGrowthUnit(*stem_);
  DecompAxeLevel& internode = plant_.addInternode(*stem_);
  BrancDUVE& leaf = plant_.addLateral(*stem_, 0, "leaf", 0.0);
  // This internode is at level 2 like the stem's, so only the kind of its axis can exclude it.
  DecompAxeLevel& leafInternode = plant_.addInternode(leaf);
  notify(unit);
  notify(*stem_);
  notify(leaf);
  notify(leafInternode);
  EXPECT_EQ(unit.additionalDataCount(), 0u);
  EXPECT_EQ(stem_->additionalDataCount(), 0u);
  EXPECT_EQ(leaf.additionalDataCount(), 0u);
  EXPECT_EQ(leafInternode.additionalDataCount(), 0u);
  // The stem's internode was never notified: its zero count shows that announcing its unit or its
  // axis does not equip it indirectly.
  EXPECT_EQ(internode.additionalDataCount(), 0u);
}

// Notified again, an internode keeps its length; its rings restart together
// with their count (the host replaces those records), and the step's
// surfaces read zero. Nothing leaks: the replaced values are the host's.
TEST_F(DecompTest, SecondNotificationKeepsLengthAndRestartsRings) {
  DecompAxeLevel& internode = plant_.addInternode(*stem_);
  notify(internode);
  setFloat(internode, records::kLength.text, 7.5f);
  setFloat(internode, records::kVolume.text, 3.0f);
  *static_cast<int32_t*>(internode.getAdditionalData(records::kRingNumber.text)) = 2;
  static_cast<std::vector<float>*>(internode.getAdditionalData(records::kRingSurface.text))->assign({1.0f, 2.0f});
  // The first notification made no surface records, so setFloat adds them here, which takes the
  // count from four to six.
  setFloat(internode, records::kUpperSurface.text, 4.0f);
  setFloat(internode, records::kConductiveSurface.text, -5.0f);
  const void* lengthBefore = internode.getAdditionalData(records::kLength.text);

  notify(internode);
  // The same address shows that the length record itself was kept, not replaced by a new one with
  // an equal value.
  EXPECT_EQ(internode.getAdditionalData(records::kLength.text), lengthBefore);
  EXPECT_EQ(*floatRecord(internode, records::kLength.text), 7.5f);
  EXPECT_EQ(*intRecord(internode, records::kRingNumber.text), 0);
  EXPECT_TRUE(ringsRecord(internode)->empty());
  EXPECT_EQ(*floatRecord(internode, records::kVolume.text), 0.0f);
  EXPECT_EQ(bits(*floatRecord(internode, records::kUpperSurface.text)), bits(0.0f));
  // Scaling the old -5 by zero would leave -0.0f, which == accepts as zero but the bit comparison
  // does not.
  EXPECT_EQ(bits(*floatRecord(internode, records::kConductiveSurface.text)), bits(0.0f));
  EXPECT_EQ(internode.additionalDataCount(), 6u);
}

// Covers a parameter record without a subject and no parameter record at all; the test passes if
// both calls return.
TEST_F(DecompTest, NullSubjectIsIgnored) {
  Orvex::paramMsg param;
  decomp_.on_notify(messageOrvexDecompAxeLevel{}, &param);
  decomp_.on_notify(messageOrvexDecompAxeLevel{}, nullptr);
}

}  // namespace
