/*
 * Builds small plants through PlantAssembly and checks how axes, growth units and internodes are
 * nested, found again, walked, recorded and removed. Class definitions come first, because an axis
 * takes its levels, growth laws and bud settings from the class it names. StemFixture supplies one
 * stem and BranchingFixture grows laterals on it. Cursors and saved positions live in the axis, so
 * within a test the order of the checks matters: many start from where the previous one left the
 * cursor. Other tests take the parts one at a time: class lookup by name, parameter choice, growth
 * laws and their remembered answers, and the room an element has for levels below it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/AxisClass.h"
#include "host/BrancDUVE.h"
#include "host/DecompAxeLevel.h"
#include "host/GeomManager.h"
#include "host/Hierarc.h"
#include "host/Plant.h"
#include "host/PlantBuilder.h"
#include "host/Scheduler.h"
#include "host/TopoManager.h"
#include "hostsim/PlantAssembly.h"
#include "PluginTestSupport.h"

namespace {

using testsupport::structuralClass;

// A stem with two growth units of 3 and 2 internodes.
class StemFixture : public ::testing::Test {
 protected:
  // The number given to structuralClass is the level the internodes sit on: 2 for "stem", with
  // growth units on level 1 between axis and internodes, and 1 for "shoot" and "leaf", whose
  // internodes hang directly on the axis. Classes are defined before the stem is added, since an
  // axis is created by class name.
  StemFixture() : plant("forest/oak") {
    AxisClass stemClass = structuralClass("stem", 2);
    stemClass.testsPerGu = 3;
    stemClass.rhythm = 0.5f;
    // Picks the second of the three values given for parameter 123 on the next line, counting from
    // zero, so the bud test expects 4.
    stemClass.parameterSelector = 1;
    stemClass.reference.setParameter(123, {2.0f, 4.0f, 8.0f});
    // The three numbers are the start, the final value and the share of the remaining distance
    // covered at each test. From 1 towards 3 at 0.5, the length goes 1, 2, 2.5, 2.75. The diameter
    // law below starts at its final value and so stays at 0.25.
    stemClass.length = GrowthLaw{1.0f, 3.0f, 0.5f};
    stemClass.diameter = GrowthLaw{0.25f, 0.25f, 0.0f};
    plant.defineClass(stemClass);
    plant.defineClass(structuralClass("shoot", 1));
    plant.defineClass(structuralClass("leaf", 1, BrancDUVE::kLeafKind));
    stem = &plant.addMainStem("stem", 1.5);
    units.push_back(&plant.addGrowthUnit(*stem));
    for (int i = 0; i < 3; ++i) internodes.push_back(&plant.addInternode(*stem));
    // Internodes go to the latest growth unit, so adding the second unit here is what puts
    // internodes 3 and 4 under units[1] instead of units[0].
    units.push_back(&plant.addGrowthUnit(*stem));
    for (int i = 0; i < 2; ++i) internodes.push_back(&plant.addInternode(*stem));
  }

  // Reads the internode cursor of the stem; null when that level has no position, which several
  // tests rely on to tell a cleared cursor from a kept one.
  DecompAxeLevel* current() { return stem->getCurrentElementOfSubLevel(2); }

  // The pointers below refer to elements living in this plant. Nothing here deletes them, and
  // those of a removed axis must not be used after removeAxis.
  PlantAssembly plant;
  BrancDUVE* stem = nullptr;
  std::vector<DecompAxeLevel*> units;
  std::vector<DecompAxeLevel*> internodes;
};

TEST_F(StemFixture, ElementsKnowTheirPlace) {
  EXPECT_EQ(stem->elementsOfSubLevel(1), units);
  EXPECT_EQ(stem->elementsOfSubLevel(2), internodes);
  // Levels are counted from the axis, not from the element asked: a unit on level 1 is asked for
  // level 2 to get its own internodes.
  EXPECT_EQ(units[1]->elementsOfSubLevel(2), (std::vector<DecompAxeLevel*>{internodes[3], internodes[4]}));
  DecompAxeLevel* e = internodes[4];
  EXPECT_EQ(e->level, 2);
  EXPECT_EQ(units[0]->level, 1);
  EXPECT_EQ(stem->level, 0);
  EXPECT_EQ(e->getParentOfLevel(0), stem);
  EXPECT_EQ(e->getParentOfLevel(1), units[1]);
  // An element counts as its own parent at its own level, and a level deeper than itself, as on
  // the next line, gives null.
  EXPECT_EQ(e->getParentOfLevel(2), e);
  EXPECT_EQ(e->getParentOfLevel(3), nullptr);
  EXPECT_EQ(e->getPlant(), &plant.plant());
  EXPECT_EQ(stem->getPlant(), &plant.plant());
  EXPECT_EQ(stem->getPlant()->plantName, "forest/oak");
  EXPECT_EQ(stem->getPlant()->plantBuilder, &plant.builder());
  EXPECT_EQ(stem->getClassType(), "stem");

  // An axis whose internodes hang directly on it.
  BrancDUVE& shoot = plant.addLateral(*stem, 1, "shoot", 2.0);
  DecompAxeLevel& i0 = plant.addInternode(shoot);
  EXPECT_EQ(i0.level, 1);
  EXPECT_EQ(i0.getParentOfLevel(0), &shoot);
  EXPECT_EQ(shoot.elementsOfSubLevel(1), std::vector<DecompAxeLevel*>{&i0});
  // A "shoot" has its internodes on level 1, which leaves no level for a growth unit, so the
  // request is refused instead of shifting the internodes down.
  EXPECT_THROW(plant.addGrowthUnit(shoot), std::logic_error);
}

TEST_F(StemFixture, InternodesWithoutAGrowthUnitGetOne) {
  // This lateral is of class "stem", whose internodes belong on level 2. With no growth unit yet,
  // addInternode has to make one on level 1 to hang the internode on.
  BrancDUVE& lateral = plant.addLateral(*stem, 0, "stem", 0.0);
  DecompAxeLevel& e = plant.addInternode(lateral);
  ASSERT_EQ(lateral.elementsOfSubLevel(1).size(), 1u);
  EXPECT_EQ(e.getParent(), lateral.elementsOfSubLevel(1)[0]);
}

TEST_F(StemFixture, Positions) {
  EXPECT_EQ(current(), nullptr);
  // Next and previous need a position to move from; without one they fail and do not fall back on
  // the first or last element.
  EXPECT_EQ(stem->positOnNextElementOfSubLevel(2), 0);  // not positioned yet
  EXPECT_EQ(stem->positOnPreviousElementOfSubLevel(2), 0);

  EXPECT_NE(stem->positOnFirstElementOfSubLevel(2), 0);
  EXPECT_EQ(current(), internodes[0]);
  EXPECT_EQ(stem->getCurrentEntn(), internodes[0]);
  // A relative move that runs off either end reports 0 and leaves the cursor where it was.
  // Positioning by index behaves differently: a bad index clears the cursor, as checked further
  // down.
  EXPECT_EQ(stem->positOnPreviousElementOfSubLevel(2), 0);  // fails, stays
  EXPECT_EQ(current(), internodes[0]);
  for (int i = 1; i < 5; ++i) {
    EXPECT_NE(stem->positOnNextElementOfSubLevel(2), 0);
    EXPECT_EQ(current(), internodes[i]);
    // The index counts from zero while getCurrentEntnNumberWithinBranch gives the count of
    // internodes, so at the last of five they are 4 and 5.
    EXPECT_EQ(stem->getCurrentEntnIndexWithinBranch(), i);
  }
  EXPECT_EQ(stem->positOnNextElementOfSubLevel(2), 0);
  EXPECT_EQ(current(), internodes[4]);
  EXPECT_EQ(stem->getCurrentEntnNumberWithinBranch(), 5);

  EXPECT_NE(stem->positOnPreviousElementOfSubLevel(2), 0);
  EXPECT_EQ(current(), internodes[3]);
  EXPECT_NE(stem->positOnFirstElementOfSubLevel(2), 0);
  EXPECT_NE(stem->positOnLastElementOfSubLevel(2), 0);
  EXPECT_EQ(current(), internodes[4]);
  // The index comes first and the level second; equal numbers here hide the order, which the later
  // calls with (bad, 2) and (1, 2) show.
  EXPECT_NE(stem->positOnElementAtSubLevel(2, 2), 0);
  EXPECT_EQ(current(), internodes[2]);

  // Each level has its own cursor.
  EXPECT_NE(stem->positOnLastElementOfSubLevel(1), 0);
  EXPECT_EQ(stem->getCurrentElementOfSubLevel(1), units[1]);
  EXPECT_EQ(current(), internodes[2]);

  // One past the last index and one below the first. Both clear the cursor, so the index reads -1
  // and the current element null. The last line of the body puts the cursor back on internode 1,
  // so the second round starts from a real position and the check after the next loop has a known
  // value.
  for (int bad : {5, -1}) {
    EXPECT_EQ(stem->positOnElementAtSubLevel(bad, 2), 0);
    EXPECT_EQ(current(), nullptr);
    EXPECT_EQ(stem->getCurrentEntn(), nullptr);
    EXPECT_EQ(stem->getCurrentEntnIndexWithinBranch(), -1);
    EXPECT_NE(stem->positOnElementAtSubLevel(1, 2), 0);
  }

  // Levels outside what the axis reaches, and levels without elements.
  for (int level : {0, -1, 3, 4, 5}) {
    // The stem's deepest level is 2 and level 0 is the stem itself, so none of these can be
    // positioned on. Unlike a bad index on a good level, a bad level must leave the cursor of
    // level 2 alone.
    EXPECT_EQ(stem->positOnFirstElementOfSubLevel(level), 0) << level;
    EXPECT_EQ(stem->positOnLastElementOfSubLevel(level), 0) << level;
    EXPECT_EQ(stem->positOnElementAtSubLevel(0, level), 0) << level;
    EXPECT_EQ(stem->getCurrentElementOfSubLevel(level), nullptr) << level;
  }
  EXPECT_EQ(current(), internodes[1]);

  // An element positions on its own descendants, by absolute level.
  EXPECT_NE(units[1]->positOnFirstElementOfSubLevel(2), 0);
  EXPECT_EQ(units[1]->getCurrentElementOfSubLevel(2), internodes[3]);
  // Level 1 is the unit's own level, not one below it, so there is nothing to position on.
  EXPECT_EQ(units[1]->positOnFirstElementOfSubLevel(1), 0);
}

TEST_F(StemFixture, EmptyAxisHasNoPosition) {
  BrancDUVE& bare = plant.addLateral(*stem, 0, "shoot", 0.0);
  EXPECT_EQ(bare.positOnFirstElementOfSubLevel(1), 0);
  EXPECT_EQ(bare.positOnLastElementOfSubLevel(1), 0);
  EXPECT_EQ(bare.getCurrentEntn(), nullptr);
  EXPECT_EQ(bare.getCurrentEntnNumberWithinBranch(), 0);
  // With no internode the index is -1 and not 0, which keeps "no position" apart from "on the
  // first internode".
  EXPECT_EQ(bare.getCurrentEntnIndexWithinBranch(), -1);

  // Once it has an internode, a failed first/last leaves no element behind.
  plant.addInternode(bare);
  EXPECT_NE(bare.positOnFirstElementOfSubLevel(1), 0);
  // Index 3 on an axis with a single internode: the cursor set by the line before must be cleared,
  // not left on the old internode.
  EXPECT_EQ(bare.positOnElementAtSubLevel(3, 1), 0);
  EXPECT_EQ(bare.getCurrentEntn(), nullptr);
}

// Two saves are stacked: first internode 1 with unit 0, then internode 3 with unit 1. Restores
// hand them back in reverse order, and one save covers the cursors of both levels together.
TEST_F(StemFixture, SavedPositionsNest) {
  stem->restorePosition();  // nothing saved: no effect
  stem->positOnElementAtSubLevel(1, 2);
  stem->positOnFirstElementOfSubLevel(1);
  stem->savePosition();
  stem->positOnElementAtSubLevel(3, 2);
  stem->positOnLastElementOfSubLevel(1);
  stem->savePosition();
  // Clears the level 2 cursor, so the restore that follows has to bring back a position from none
  // and not merely move an existing one.
  stem->positOnElementAtSubLevel(7, 2);  // no element
  stem->restorePosition();
  EXPECT_EQ(current(), internodes[3]);
  EXPECT_EQ(stem->getCurrentElementOfSubLevel(1), units[1]);
  // Moves off the restored place so that the second restore has something visible to undo.
  stem->positOnLastElementOfSubLevel(2);
  stem->restorePosition();
  EXPECT_EQ(current(), internodes[1]);
  EXPECT_EQ(stem->getCurrentElementOfSubLevel(1), units[0]);
  stem->restorePosition();  // stack empty again
  EXPECT_EQ(current(), internodes[1]);

  // A position saved while not positioned comes back as no position.
  BrancDUVE& other = plant.addLateral(*stem, 0, "shoot", 0.0);
  plant.addInternode(other);
  other.savePosition();
  other.positOnFirstElementOfSubLevel(1);
  // Being without a position is itself a state that is saved. If restore skipped it, the cursor
  // would stay on the first internode set just above.
  other.restorePosition();
  EXPECT_EQ(other.getCurrentEntn(), nullptr);
}

TEST_F(StemFixture, SavedPositionsNestDeeperThanTheAxisKeepsInItself) {
  // Five pairs, each saving another internode: every restore gives back the
  // one saved by its own save.
  for (int i = 0; i < 5; ++i) {
    stem->positOnElementAtSubLevel(i, 2);
    stem->savePosition();
  }
  for (int round = 0; round < 2; ++round) {  // the second round on a grown stack
    // Counts down because the last position saved is the first restored: internode 4 comes back
    // first and internode 0 last.
    for (int i = 4; i >= 0; --i) {
      // Moves away before each restore, so that a restore doing nothing would show. For pair 4 the
      // last internode is also the saved one, so the other four pairs carry this check.
      stem->positOnLastElementOfSubLevel(2);
      stem->restorePosition();
      EXPECT_EQ(current(), internodes[static_cast<std::size_t>(i)]) << "pair " << i;
    }
    // Refills the stack in the same order after it has been emptied, so the second round uses it
    // again after it once held five positions.
    for (int i = 0; i < 5; ++i) {
      stem->positOnElementAtSubLevel(i, 2);
      stem->savePosition();
    }
  }
}

TEST(PlantBuilder, LevelsAreFoundByTheWholeName) {
  // Names alike in length and in all but one byte, among a few classes
  // and among more than a scan serves.
  for (int extra : {0, 40}) {
    // Each pass builds its own plant, with 4 or 44 classes. The four short names get different
    // levels, so a mix-up between them shows as a wrong number and not just as a failed lookup.
    PlantAssembly plant("levels");
    plant.defineClass(structuralClass("stem", 2));
    plant.defineClass(structuralClass("stea", 3));
    plant.defineClass(structuralClass("atem", 4));
    plant.defineClass(structuralClass("ste", 1));
    for (int i = 0; i < extra; ++i) plant.defineClass(structuralClass(("class " + std::to_string(i)).c_str(), 1));
    const PlantBuilder& b = plant.builder();
    EXPECT_EQ(b.getLevelOfDecomposition("stem"), 2) << extra;
    EXPECT_EQ(b.getLevelOfDecomposition("stea"), 3) << extra;
    EXPECT_EQ(b.getLevelOfDecomposition("atem"), 4) << extra;
    EXPECT_EQ(b.getLevelOfDecomposition("ste"), 1) << extra;
    // In turn: a different last byte, one byte too many, a mere beginning of known names, no name
    // at all, and a different case. Each must give -1, the answer for an unknown class.
    for (const char* unknown : {"stex", "stems", "st", "", "Stem"}) {
      EXPECT_EQ(b.getLevelOfDecomposition(unknown), -1) << extra << " '" << unknown << "'";
    }
  }
}

TEST(PlantBuilder, ANameDifferingInAnyOneByteIsAnother) {
  // Every length the comparison reads in a different way, and a difference
  // at every position of it.
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  for (std::size_t n = 1; n <= 20; ++n) {
    PlantAssembly plant("names");
    const std::string name = letters.substr(0, n);
    plant.defineClass(structuralClass(name.c_str(), 2));
    EXPECT_EQ(plant.builder().getLevelOfDecomposition(name), 2) << name;
    for (std::size_t i = 0; i < n; ++i) {
      std::string other = name;
      // The letters are lower case, so 'X' differs from whatever stood there and the altered name
      // cannot match by chance. Over the 20 lengths this makes 210 altered names.
      other[i] = 'X';
      EXPECT_EQ(plant.builder().getLevelOfDecomposition(other), -1) << other;
    }
  }
}

TEST_F(StemFixture, AxisRulesComeFromItsClass) {
  EXPECT_EQ(plant.builder().getLevelOfDecomposition("stem"), 2);
  EXPECT_EQ(plant.builder().getLevelOfDecomposition("leaf"), 1);
  EXPECT_EQ(plant.builder().getLevelOfDecomposition("oak"), -1);
  // A class name can be defined once; a second definition throws even though it asks for another
  // level, and the first one stays in force.
  EXPECT_THROW(plant.defineClass(structuralClass("stem", 1)), std::logic_error);

  EXPECT_EQ(stem->getTestNumberWithinGu(), 3);
  // The count within the branch starts at 0 and is set on the axis, whereas the count within a
  // growth unit above comes from testsPerGu of the class.
  EXPECT_EQ(stem->getTestNumberWithinBranch(), 0);
  stem->setTestNumberWithinBranch(4);
  EXPECT_EQ(stem->getTestNumberWithinBranch(), 4);
  EXPECT_EQ(stem->axisKind, 0);
  BrancDUVE& leaf = plant.addLateral(*stem, 0, "leaf", 3.0);
  EXPECT_EQ(leaf.axisKind, BrancDUVE::kLeafKind);

  Bud* bud = stem->getBud();
  // The last argument of addMainStem and addLateral ends up as the bud's time: 1.5 for the stem, 3
  // for the leaf.
  EXPECT_EQ(bud->budTime, 1.5);
  EXPECT_EQ(leaf.getBud()->budTime, 3.0);
  EXPECT_EQ(bud->growthState.rhythm, 0.5f);
  EXPECT_EQ(bud->growthState.parameterSelector, 1);
  ASSERT_NE(bud->axisReference, nullptr);
  // Joins two things the bud got from its class: the selector, 1, and the values of parameter 123,
  // {2, 4, 8}, which together give 4.
  EXPECT_EQ(bud->axisReference->val1DParameter(123, bud->growthState.parameterSelector, stem, 1), 4.0f);

  float length = 0.0f;
  float diameter = 0.0f;
  EXPECT_EQ(stem->computeInitialLengthDiameter(&length, &diameter), 1);
  EXPECT_EQ(length, 1.0f);
  EXPECT_EQ(diameter, 0.25f);
  EXPECT_EQ(stem->computeLength(1.0f, 2), 2.5f);  // 3 - 2 * 0.5^2
  // Start and final value are equal in the diameter law, so nine tests add nothing.
  EXPECT_EQ(stem->computeDiam(0.25f, 9), 0.25f);
}

// The selector is an index held within the list: 3 and 99 give the last value, -1 the first. A
// number without values gives 0, whether it was not set, as 5 and 200, or set to an empty list, as
// 7.
TEST(AxisReference, ValueBySelector) {
  AxisReference ref;
  ref.setParameter(123, {2.0f, 4.0f, 8.0f});
  ref.setParameter(7, {});
  ref.setParameter(9, {1.0f});
  ref.setParameter(9, {3.0f});  // replaces
  struct Case {
    int number;
    int selector;
    float value;
  } const cases[] = {{123, 0, 2.0f}, {123, 2, 8.0f}, {123, 3, 8.0f}, {123, 99, 8.0f},
                     {123, -1, 2.0f}, {5, 0, 0.0f},   {7, 0, 0.0f},  {9, 0, 3.0f}, {200, 0, 0.0f}};
  for (const Case& c : cases) {
    EXPECT_EQ(ref.val1DParameter(c.number, c.selector, nullptr, 1), c.value) << c.number << " " << c.selector;
  }
}

// The value after n tests is final - (final - from) * (1 - approach)^n. From 1 to 3 at 0.5, three
// tests give 3 - 2 * 0.125 = 2.75. A negative count is taken as zero.
TEST(GrowthLaw, SaturatesInFloat) {
  struct Case {
    GrowthLaw law;
    float from;
    int tests;
    float value;
  } const cases[] = {
      {{1.0f, 3.0f, 0.5f}, 1.0f, 0, 1.0f},
      {{1.0f, 3.0f, 0.5f}, 1.0f, 1, 2.0f},
      {{1.0f, 3.0f, 0.5f}, 1.0f, 3, 2.75f},
      {{1.0f, 3.0f, 0.5f}, 1.0f, -2, 1.0f},  // no tests yet
      {{1.0f, 3.0f, 0.5f}, 2.0f, 1, 2.5f},   // from another start
      {{1.0f, 3.0f, 1.0f}, 1.0f, 1, 3.0f},   // reached at the first test
      {{1.0f, 3.0f, 1.0f}, 1.0f, 0, 1.0f},
      {{1.0f, 3.0f, 0.0f}, 1.0f, 50, 1.0f},  // never grows
      // 0.4f - (0.4f - 0.1f) * 0.25 rounded at each float step; in double
      // then rounded once it would be 0x1.4cccce p-2.
      {{0.1f, 0.4f, 0.5f}, 0.1f, 2, 0x1.4ccccc0p-2f},
  };
  for (const Case& c : cases) {
    // Compared exactly, not within a tolerance, because the last case is about which way the final
    // bits are rounded.
    EXPECT_EQ(c.law.valueAfter(c.from, c.tests), c.value) << c.from << " after " << c.tests;
  }
}

// A class answers for its laws from its last answer when asked the same
// again; asked anything else, or after its law changed, it works the value
// out afresh, to the bit; so does a copy changed after the original answered.
TEST(AxisClass, RemembersOnlyTheAnswerItWasAskedFor) {
  // Bits, so that -0, 0 and NaN are told apart.
  auto bitsOf = [](float x) {
    uint32_t bits;
    // Copies the bytes because reading a float through an integer pointer is undefined in C++.
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
  };
  AxisClass c;
  c.length = GrowthLaw{1.0f, 3.0f, 0.5f};
  c.diameter = GrowthLaw{0.25f, 0.75f, 0.25f};
  // The second row repeats the first; then tests, from, final and approach change one after the
  // other, so an answer remembered under too few of them would be returned wrongly. -0 and 0
  // compare equal though their bits differ, and NaN is unequal even to itself, which a check for
  // "asked the same" has to cope with.
  struct Ask {
    float from;
    int tests;
    float final;     // the length law's, set before asking
    float approach;  // same
  } const asks[] = {
      {1.0f, 3, 3.0f, 0.5f},  {1.0f, 3, 3.0f, 0.5f},  {1.0f, 4, 3.0f, 0.5f},  {2.0f, 4, 3.0f, 0.5f},
      {2.0f, 4, 5.0f, 0.5f},  {2.0f, 4, 5.0f, 0.25f}, {-0.0f, 4, 5.0f, 0.25f}, {0.0f, 4, 5.0f, 0.25f},
      {NAN, 4, 5.0f, 0.25f},  {NAN, 4, 5.0f, 0.25f},  {1.0f, -1, 5.0f, 0.25f}, {1.0f, 0, 5.0f, 0.25f},
  };
  for (const Ask& a : asks) {
    // The law's fields are written directly, with no call telling the class, so a remembered
    // answer has to be checked against the law as it stands now.
    c.length.final = a.final;
    c.length.approach = a.approach;
    EXPECT_EQ(bitsOf(c.lengthAfter(a.from, a.tests)), bitsOf(c.length.valueAfter(a.from, a.tests)))
        << a.from << " after " << a.tests << ", final " << a.final << ", approach " << a.approach;
    // Asked with the same arguments straight after the length but under a different law, so an
    // answer shared between the two would be caught.
    EXPECT_EQ(bitsOf(c.diameterAfter(a.from, a.tests)), bitsOf(c.diameter.valueAfter(a.from, a.tests)));
  }

  c.length = GrowthLaw{1.0f, 3.0f, 0.5f};
  // Makes c remember an answer before it is copied: 3 - 2 * 0.5 = 2. Without this call the copies
  // below would have nothing stale to return.
  EXPECT_EQ(c.lengthAfter(1.0f, 1), 2.0f);
  AxisClass variant = c;
  variant.length.final = 5.0f;
  // With the final value at 5 the same question gives 5 - 4 * 0.5 = 3. The other variant also
  // gives 3, there because an approach of 1 reaches the final value at once.
  EXPECT_EQ(variant.lengthAfter(1.0f, 1), 3.0f);
  variant = c;
  variant.length.approach = 1.0f;
  EXPECT_EQ(variant.lengthAfter(1.0f, 1), 3.0f);
  EXPECT_EQ(c.lengthAfter(1.0f, 1), 2.0f);
}

TEST(Scheduler, OneClockPerProcess) {
  Scheduler* clock = Scheduler::instance();
  EXPECT_EQ(clock, Scheduler::instance());
  // The clock belongs to the whole process, so this time stays set after the test ends; another
  // test must set the time it needs.
  clock->setTopClock(12.5);
  EXPECT_EQ(Scheduler::instance()->getTopClock(), 12.5);
}

// stem S bears A (internode 0) and B (internode 2); A bears A1, which bears
// A1a; B bears B1 then B2.
class BranchingFixture : public StemFixture {
 protected:
  // Bearers come before what they bear, since a lateral needs an existing internode. B1 goes on
  // internode 1 and B2, added later, on internode 0, so the order of adding and the order along
  // the axis differ and the tests can tell which one is followed.
  BranchingFixture() {
    a = &lateral(*stem, 0);
    b = &lateral(*stem, 2);
    a1 = &lateral(*a, 0);
    a1a = &lateral(*a1, 0);
    b1 = &lateral(*b, 1);
    b2 = &lateral(*b, 0);
  }
  // Two internodes per lateral, so that index 1 is there to bear B1 and, in a later test, one more
  // axis on A.
  BrancDUVE& lateral(BrancDUVE& bearer, int index) {
    BrancDUVE& axis = plant.addLateral(bearer, index, "shoot", 0.0);
    for (int i = 0; i < 2; ++i) plant.addInternode(axis);
    return axis;
  }
  // Goes through the tree with the position held by the plant's TopoManager: seekFirst starts
  // over, seekNext moves on, null ends it. Asking again after the end must still give null and not
  // start a new round.
  std::vector<BrancDUVE*> walk() {
    std::vector<BrancDUVE*> seen;
    TopoManager& topo = plant.topoManager();
    for (BrancDUVE* axis = topo.seekTree(TopoManager::seekFirst); axis;
         axis = topo.seekTree(TopoManager::seekNext)) {
      seen.push_back(axis);
    }
    EXPECT_EQ(topo.seekTree(TopoManager::seekNext), nullptr);
    return seen;
  }
  BrancDUVE *a, *b, *a1, *a1a, *b1, *b2;
};

TEST_F(BranchingFixture, Hierarchy) {
  // The main stem is its own bearer, so code climbing towards the root has to stop when an axis
  // and its bearer are the same, not on null.
  EXPECT_EQ(stem->getBearer(), stem);
  EXPECT_EQ(stem->hierarc->getBearer(), stem->hierarc);
  EXPECT_EQ(stem->hierarcList, std::vector<Hierarc*>{stem->hierarc});
  EXPECT_EQ(a1a->getBearer(), a1);
  EXPECT_EQ(b->getBearer(), stem);
  EXPECT_EQ(b->hierarc->getBearer(), stem->hierarc);
  EXPECT_EQ(b->hierarc->getBranc(), b);
  EXPECT_EQ(b->hierarc->bearerIndex, 2);
  EXPECT_EQ(b1->hierarc->bearerIndex, 1);

  Hierarc* h = b->hierarc;
  EXPECT_EQ(h->getNbBorne(), 2);
  // Borne axes are listed in the order they were added: B1 before B2, though B2 sits on the lower
  // internode. An index past the end gives null.
  EXPECT_EQ(h->getBorne(0), b1);
  EXPECT_EQ(h->getBorne(1), b2);
  EXPECT_EQ(h->getBorne(2), nullptr);
  EXPECT_EQ(stem->hierarc->getNbBorne(), 2);
  EXPECT_EQ(a1a->hierarc->getNbBorne(), 0);
}

TEST_F(BranchingFixture, LateralNeedsAKnownClassAndABearingInternode) {
  // Taken before the refused calls so the test can show that a throw leaves no half-added axis,
  // neither in the plant's count nor in the list of what the stem bears.
  const std::size_t before = plant.axisCount();
  EXPECT_THROW(plant.addLateral(*stem, 0, "oak", 0.0), std::logic_error);
  EXPECT_THROW(plant.addLateral(*stem, -1, "shoot", 0.0), std::logic_error);
  EXPECT_THROW(plant.addLateral(*stem, 5, "shoot", 0.0), std::logic_error);  // 5 internodes: 0..4
  EXPECT_THROW(plant.addMainStem("stem"), std::logic_error);
  EXPECT_EQ(plant.axisCount(), before);
  EXPECT_EQ(stem->hierarc->getNbBorne(), 2);
  // The highest index the stem's five internodes allow, the counterpart of the refused 5.
  plant.addLateral(*stem, 4, "shoot", 0.0);
  EXPECT_EQ(plant.axisCount(), before + 1);
}

TEST_F(BranchingFixture, WalkIsDepthFirstFromTheMainStem) {
  const std::vector<BrancDUVE*> expected{stem, a, a1, a1a, b, b1, b2};
  EXPECT_EQ(walk(), expected);
  EXPECT_EQ(walk(), expected);  // seekFirst starts over
  EXPECT_EQ(plant.topoManager().axesInWalkOrder(), expected);

  // A change shows in the next walk.
  BrancDUVE& c = plant.addLateral(*a, 1, "leaf", 0.0);
  // The new axis comes after A1 and A1a, because what A1 bears is walked before A's next lateral,
  // and before B, because the walk finishes A first.
  EXPECT_EQ(walk(), (std::vector<BrancDUVE*>{stem, a, a1, a1a, &c, b, b1, b2}));
}

TEST_F(BranchingFixture, RemovingAnAxisRemovesWhatItBears) {
  // Records on what goes away are released with it (checked under LeakSanitizer).
  a1a->addAdditionalData("leaf surface", new float(1.0f));
  a1->elementsOfSubLevel(1)[0]->addAdditionalData("ring surface", new std::vector<float>{1.0f});
  // Makes a geometry record for an axis about to go, so the removal also has to deal with one.
  plant.geomManager().geomBrancOf(a1);

  plant.removeAxis(*a);
  EXPECT_EQ(walk(), (std::vector<BrancDUVE*>{stem, b, b1, b2}));
  EXPECT_EQ(stem->hierarc->getNbBorne(), 1);
  EXPECT_EQ(stem->hierarc->getBorne(0), b);
  // Seven axes less A, A1 and A1a.
  EXPECT_EQ(plant.axisCount(), 4u);
  EXPECT_EQ(plant.axes(), (std::vector<BrancDUVE*>{stem, b, b1, b2}));

  plant.removeAxis(*b2);
  EXPECT_EQ(walk(), (std::vector<BrancDUVE*>{stem, b, b1}));
  EXPECT_EQ(b->hierarc->getNbBorne(), 1);

  // Taking away the main stem takes B and B1 with it and leaves an empty plant, whose walk gives
  // null from the start.
  plant.removeAxis(*stem);
  EXPECT_EQ(plant.mainStem(), nullptr);
  EXPECT_EQ(plant.axisCount(), 0u);
  EXPECT_EQ(plant.topoManager().seekTree(TopoManager::seekFirst), nullptr);
}

TEST_F(StemFixture, InternodesKeepTheirPlaceAndRecordsAsThePlantGrows) {
  // Enough internodes to fill several of the plant's memory chunks; each
  // carries records past its inline room. Under LeakSanitizer, the records
  // of a removed axis and of the plant itself are released.
  BrancDUVE& lateral = plant.addLateral(*stem, 0, "stem", 0.0);
  std::vector<DecompAxeLevel*> grown;
  for (int i = 0; i < 5000; ++i) {
    // Odd numbers go to the stem and even ones to the lateral, so the two axes grow in turns and
    // neighbours in order of creation belong to different axes.
    DecompAxeLevel& e = plant.addInternode(i % 2 ? *stem : lateral);
    for (const char* key : {"length", "volume", "ring number", "us", "cs", "fc", "a", "b"}) {
      e.addAdditionalData(key, new float(static_cast<float>(i)));
    }
    e.addAdditionalData("ring surface", new std::vector<float>(3, 1.0f));
    grown.push_back(&e);
  }
  // Runs after the whole growth and not inside the loop above, so that an internode moved or
  // overwritten by later additions would be noticed.
  for (std::size_t i = 0; i < grown.size(); ++i) {
    // The record comes back as an untyped pointer, so the cast must name the type that was stored
    // under this key.
    const auto* b = static_cast<const float*>(grown[i]->getAdditionalData("b"));
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(*b, static_cast<float>(i));
    ASSERT_EQ(grown[i]->getParentOfLevel(0), i % 2 ? stem : &lateral);
  }
  EXPECT_EQ(stem->elementsOfSubLevel(2).size(), 5u + 2500u);
  // The stem's own five internodes come first, then the odd ones, of which grown[1] is the first.
  EXPECT_EQ(stem->elementsOfSubLevel(2)[5], grown[1]);
  plant.removeAxis(lateral);
  // The last internode has number 4999, odd, so it is on the stem and outlives the lateral. From
  // here on the even entries of grown belong to a removed axis.
  EXPECT_EQ(stem->elementsOfSubLevel(2).back(), grown.back());
}

TEST(TopoManager, EmptyPlantHasNoAxis) {
  PlantAssembly plant("bare");
  EXPECT_EQ(plant.topoManager().seekTree(TopoManager::seekFirst), nullptr);
  EXPECT_EQ(plant.topoManager().seekTree(TopoManager::seekNext), nullptr);
}

TEST_F(StemFixture, GeometryRecordsFollowTheInternodes) {
  GeomManager& geom = plant.geomManager();
  EXPECT_EQ(geom.getTopoManager(), &plant.topoManager());
  // findGeomBranc only looks, while geomBrancOf makes the record when there is none; hence null
  // here and a record on the next line.
  EXPECT_EQ(geom.findGeomBranc(stem), nullptr);
  GeomBranc& record = geom.geomBrancOf(stem);
  EXPECT_NE(dynamic_cast<GeomBrancCone*>(&record), nullptr);
  EXPECT_EQ(record.hierarc, stem->hierarc);
  ASSERT_EQ(record.elements.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(record.elements[i].brancGeom, &record);
    EXPECT_EQ(record.elements[i].element, internodes[i]);
  }
  // Marks the record with a value no other step here sets, to see below that bringing it up to
  // date adds the sixth entry without rebuilding the first five.
  record.elements[0].diameter = 3.0;
  DecompAxeLevel& top = plant.addInternode(*stem);
  GeomBranc& again = geom.geomBrancOf(stem);
  EXPECT_EQ(&again, &record);
  ASSERT_EQ(again.elements.size(), 6u);
  EXPECT_EQ(again.elements[5].element, &top);
  // Checked on the added entry too, since it must point to its record just as the earlier ones do.
  EXPECT_EQ(again.elements[5].brancGeom, &record);
  EXPECT_EQ(again.elements[0].diameter, 3.0);  // answers kept
  EXPECT_EQ(geom.findGeomBranc(stem), &record);
  geom.forget(stem);
  EXPECT_EQ(geom.findGeomBranc(stem), nullptr);
}

// Axes and growth units keep room for the levels their class gives them, no
// more: every internode level, on woody axes and on leaves, holds its
// elements, and positions are saved and restored on each level.
TEST(AxisRoom, EveryInternodeLevelHoldsItsElementsAndPositions) {
  for (int internodeLevel = 1; internodeLevel <= DecompAxeLevel::kMaxSubLevels; ++internodeLevel) {
    for (const int32_t kind : {0, BrancDUVE::kLeafKind}) {
      SCOPED_TRACE("internode level " + std::to_string(internodeLevel) + ", kind " + std::to_string(kind));
      PlantAssembly plant("forest/room");
      // The bearing stem has its own simple class, so that one internode is enough to carry the
      // axis under test.
      plant.defineClass(structuralClass("stem", 1));
      plant.defineClass(structuralClass("axis", internodeLevel, kind));
      BrancDUVE& stem = plant.addMainStem("stem");
      plant.addInternode(stem);
      BrancDUVE& axis = plant.addLateral(stem, 0, "axis", 0.0);
      std::vector<DecompAxeLevel*> internodes;
      for (int unit = 0; unit < 2; ++unit) {
        // On level 1 there is no level for a growth unit and asking for one would throw; the six
        // internodes then hang directly on the axis.
        if (internodeLevel > 1) plant.addGrowthUnit(axis);
        for (int i = 0; i < 3; ++i) internodes.push_back(&plant.addInternode(axis));
      }
      EXPECT_EQ(axis.elementsOfSubLevel(internodeLevel), internodes);
      for (int lvl = 1; lvl < internodeLevel; ++lvl) {
        // One addGrowthUnit fills every level above the internodes with one element, so two calls
        // give two on each. With internodes on level 4, that is levels 1, 2 and 3.
        EXPECT_EQ(axis.elementsOfSubLevel(lvl).size(), 2u) << "level " << lvl;
      }
      for (DecompAxeLevel* e : internodes) {
        EXPECT_EQ(e->level, internodeLevel);
        EXPECT_EQ(e->getParentOfLevel(0), &axis);
        EXPECT_EQ(e->getPlant(), &plant.plant());
      }
      // The internode level and, above it, the first.
      const bool twoLevels = internodeLevel > 1;
      ASSERT_TRUE(axis.positOnLastElementOfSubLevel(internodeLevel));
      if (twoLevels) axis.positOnFirstElementOfSubLevel(1);
      axis.savePosition();
      // Both cursors are sent to the opposite ends, so a restore that missed one of the levels
      // would leave it on the wrong element.
      axis.positOnFirstElementOfSubLevel(internodeLevel);
      if (twoLevels) axis.positOnLastElementOfSubLevel(1);
      axis.restorePosition();
      EXPECT_EQ(axis.getCurrentEntn(), internodes.back());
      if (twoLevels) {
        EXPECT_EQ(axis.getCurrentElementOfSubLevel(1), axis.elementsOfSubLevel(1).front());
      }
      plant.removeAxis(axis);
    }
  }
}

// An element between an axis and its internodes with room for one level.
class RoomForOneLevel final : public DecompAxeLevel {
 public:
  // The base class is constructed before below_, so what it receives here is the address of room
  // that has not been built yet.
  RoomForOneLevel(int16_t level, DecompAxeLevel* parent) : DecompAxeLevel(level, parent, &below_) {}

 private:
  SubLevelsRoom<1> below_;
};

TEST(AxisRoom, AnElementRefusesAChildBelowItsRoomAndChangesNothing) {
  PlantAssembly plant("forest/room");
  plant.defineClass(structuralClass("stem", 4));
  BrancDUVE& stem = plant.addMainStem("stem");
  // The stem's class puts internodes on level 4, so the stem has room for level 3 and the refusal
  // below comes from the unit.
  DecompAxeLevel* unit = stem.addChild(DecompAxeLevel::Owned(new RoomForOneLevel(1, &stem)));
  DecompAxeLevel* inner = unit->addChild(DecompAxeLevel::Owned(new RoomForOneLevel(2, unit)));
  // Level 3 is two below the unit, which has room for one.
  EXPECT_THROW(inner->addChild(DecompAxeLevel::Owned(new DecompAxeLevel(3, inner))), std::logic_error);
  // The inner element has room for level 3 itself; the refusal comes from its parent, two levels
  // up. Neither inner nor the stem may keep a trace of the refused child.
  EXPECT_TRUE(inner->children().empty());
  EXPECT_TRUE(stem.elementsOfSubLevel(3).empty());
  // A child is measured with the levels it brings along.
  DecompAxeLevel::Owned loaded(new RoomForOneLevel(2, nullptr));
  // Built while loaded has no parent, so nothing above it can refuse yet. On its own loaded would
  // fit under the unit; the level 3 element it carries does not.
  loaded->addChild(DecompAxeLevel::Owned(new DecompAxeLevel(3, loaded.get())));
  EXPECT_THROW(unit->addChild(std::move(loaded)), std::logic_error);
  EXPECT_EQ(unit->children(), std::vector<DecompAxeLevel*>{inner});
  EXPECT_EQ(stem.elementsOfSubLevel(2), std::vector<DecompAxeLevel*>{inner});
}

}  // namespace
