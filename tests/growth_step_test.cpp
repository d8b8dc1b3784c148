// The growth-step driver: when a step runs, its passes over the forest, and
// the stem report line.

#include <gtest/gtest.h>

#include <string>

#include "PluginTestSupport.h"
#include "engine/Geom.h"
#include "plugin/Decomp.h"

using namespace testsupport;

namespace {

constexpr int kLevel = 2;

class GrowthStepTest : public ::testing::Test {
 protected:
  GrowthStepTest() : GrowthStepTest("forest/oak") {}
  explicit GrowthStepTest(const std::string& name)
      : plant_(name), geom_(plant_.owner()), decomp_(plant_.owner()) {
    plant_.defineClass(simpleClass("stem", 0, kLevel, 30.0f, 1.0f));
    plant_.defineClass(simpleClass("twig", 1, 1, 30.0f, 1.0f));
    plant_.defineClass(simpleClass("leaf", BrancDUVE::kLeafKind, 1, 5.0f, 0.4f));
    CapturedOutput quiet;
    geom_.init(plant_.owner());
  }

  DecompAxeLevel& grow(BrancDUVE& axis) {
    DecompAxeLevel& e = plant_.addInternode(axis);
    announce(decomp_, e);
    return e;
  }

  // One begin-geometry notification at `clock`; what it printed.
  std::string step(double clock) {
    setClock(clock);
    Orvex::paramMsg param;
    param.subject = &plant_.geomManager();
    CapturedOutput capture;
    geom_.on_notify(messageOrvexBeginGeomCompute{}, &param);
    capture.finish();
    EXPECT_EQ(capture.err(), "");
    return capture.out();
  }

  PlantAssembly plant_;
  Geom geom_;
  Decomp decomp_;
};

TEST_F(GrowthStepTest, StepRunsOncePerClockValue) {
  BrancDUVE& stem = plant_.addMainStem("stem");
  DecompAxeLevel& e = grow(stem);
  EXPECT_EQ(step(0.0), "");  // a fresh engine's last step is at 0
  EXPECT_EQ(e.getAdditionalData(records::kConductiveSurface.text), nullptr);
  EXPECT_EQ(step(1.0), "stem lng = 30 dbh = 0 H/D inf woodvolume = 0 plant = oak age = 1\n");
  EXPECT_EQ(geom_.lastComputeTime, 1.0f);
  EXPECT_EQ(step(1.0), "");
  EXPECT_EQ(*intRecord(e, records::kRingNumber.text), 1);
  // 0.1 as a float widened never equals the clock 0.1: every call runs.
  EXPECT_EQ(step(0.1), "stem lng = 30 dbh = 0 H/D inf woodvolume = 0 plant = oak age = 0.1\n");
  EXPECT_EQ(step(0.1), "stem lng = 30 dbh = 0 H/D inf woodvolume = 0 plant = oak age = 0.1\n");
  EXPECT_EQ(*intRecord(e, records::kRingNumber.text), 3);
}

TEST_F(GrowthStepTest, UninitialisedEngineDoesNothing) {
  BrancDUVE& stem = plant_.addMainStem("stem");
  DecompAxeLevel& e = grow(stem);
  Geom idle(plant_.owner());
  setClock(2.0);
  Orvex::paramMsg param;
  param.subject = &plant_.geomManager();
  CapturedOutput capture;
  idle.on_notify(messageOrvexBeginGeomCompute{}, &param);
  capture.finish();
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(idle.lastComputeTime, 0.0f);
  EXPECT_EQ(*intRecord(e, records::kRingNumber.text), 0);
  EXPECT_EQ(plant_.plant().getAdditionalData(records::kAddedWoodVolume.text), nullptr);
}

// A notification without a geometry manager has nothing to grow: nothing
// is reset, created or printed, and the next proper one runs in full.
TEST_F(GrowthStepTest, NotificationWithoutSubjectDoesNothing) {
  BrancDUVE& stem = plant_.addMainStem("stem");
  DecompAxeLevel& e = grow(stem);
  setClock(1.0);
  Orvex::paramMsg noSubject;
  CapturedOutput capture;
  geom_.on_notify(messageOrvexBeginGeomCompute{}, &noSubject);
  geom_.on_notify(messageOrvexBeginGeomCompute{}, nullptr);
  capture.finish();
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(geom_.lastComputeTime, 0.0f);
  EXPECT_EQ(plant_.plant().getAdditionalData(records::kAddedWoodVolume.text), nullptr);
  EXPECT_EQ(stem.getAdditionalData(records::kLeafSurface.text), nullptr);
  EXPECT_EQ(*intRecord(e, records::kRingNumber.text), 0);
  EXPECT_EQ(step(1.0), "stem lng = 30 dbh = 0 H/D inf woodvolume = 0 plant = oak age = 1\n");
}

// An engine initialised for a null owner has no record holder for the
// plant's added wood: the step runs all the same and the wood still grows.
TEST_F(GrowthStepTest, EngineWithoutRecordHolderStillGrows) {
  BrancDUVE& stem = plant_.addMainStem("stem");
  DecompAxeLevel& e = grow(stem);
  grow(plant_.addLateral(stem, 0, "leaf", 0.0));
  Geom geom(nullptr);
  {
    CapturedOutput quiet;
    geom.init(nullptr);
  }
  ASSERT_EQ(geom.plantRecordHolder, nullptr);
  setClock(1.0);
  Orvex::paramMsg param;
  param.subject = &plant_.geomManager();
  CapturedOutput capture;
  geom.on_notify(messageOrvexBeginGeomCompute{}, &param);
  capture.finish();
  // One leaf of 5 x 0.4 over one clock unit: 2, spread over the internode's 30.
  EXPECT_EQ(capture.out(), "stem lng = 30 dbh = 0 H/D inf woodvolume = 2e-06 plant = oak age = 1\n");
  EXPECT_EQ(*floatRecord(e, records::kVolume.text), 30.0f * (2.0f / 30.0f));
  EXPECT_EQ(plant_.plant().getAdditionalData(records::kAddedWoodVolume.text), nullptr);
}

// The report line is flushed as it is written: a host reading a pipe has
// it before the notification returns.
TEST_F(GrowthStepTest, ReportLineIsOutWhenTheStepReturns) {
  grow(plant_.addMainStem("stem"));
  const testsupport::FlushedOutput flushed = testsupport::flushedByEachStep({[&] {
    setClock(1.0);
    Orvex::paramMsg param;
    param.subject = &plant_.geomManager();
    geom_.on_notify(messageOrvexBeginGeomCompute{}, &param);
  }});
  ASSERT_TRUE(flushed.completed);
  EXPECT_EQ(flushed.out[0], "stem lng = 30 dbh = 0 H/D inf woodvolume = 0 plant = oak age = 1\n");
  EXPECT_EQ(flushed.outAtExit, "");
}

TEST_F(GrowthStepTest, EmptyForestPrintsNothing) {
  EXPECT_EQ(step(1.0), "");
  EXPECT_EQ(geom_.lastComputeTime, 0.0f);
}

TEST_F(GrowthStepTest, StemWithoutInternodesReportsNotANumber) {
  plant_.addMainStem("stem");
  // 0 / 0 in float: the sign of the NaN is the processor's.
  const std::string line = step(1.0);
  EXPECT_TRUE(line == "stem lng = 0 dbh = 0 H/D nan woodvolume = 0 plant = oak age = 1\n" ||
              line == "stem lng = 0 dbh = 0 H/D -nan woodvolume = 0 plant = oak age = 1\n")
      << line;
}

// Pass 3 reaches every internode of every woody axis once per step; leaf
// axes get nothing, and a leaf's stray records::kVolume.text is not summed.
TEST_F(GrowthStepTest, WoodyInternodesGetOneRingPerStep) {
  BrancDUVE& stem = plant_.addMainStem("stem");
  DecompAxeLevel& base = grow(stem);
  DecompAxeLevel& top = grow(stem);
  BrancDUVE& leaf = plant_.addLateral(stem, 1, "leaf", 0.0);
  DecompAxeLevel& leafInternode = grow(leaf);
  leafInternode.addAdditionalData(records::kVolume.text, new float(1e6f));
  step(1.0);
  step(2.0);
  for (DecompAxeLevel* e : {&base, &top}) {
    EXPECT_EQ(*intRecord(*e, records::kRingNumber.text), 2);
    EXPECT_EQ(ringsRecord(*e)->size(), 2u);
  }
  EXPECT_EQ(leafInternode.additionalDataCount(), 1u);
  EXPECT_EQ(leaf.getAdditionalData(records::kLeafSurface.text), nullptr);
  ASSERT_NE(stem.getAdditionalData(records::kLeafSurface.text), nullptr);
}

// Every axis is walked at the first axis's level: a one-level class has no
// elements at level 2, so its internodes get no ring.
TEST_F(GrowthStepTest, OtherClassesAreWalkedAtTheStemLevel) {
  BrancDUVE& stem = plant_.addMainStem("stem");
  grow(stem);
  BrancDUVE& twig = plant_.addLateral(stem, 0, "twig", 0.0);
  DecompAxeLevel& twigInternode = grow(twig);
  step(1.0);
  EXPECT_EQ(*intRecord(twigInternode, records::kRingNumber.text), 0);
  EXPECT_EQ(*floatRecord(twigInternode, records::kLength.text), 0.0f);
}

// Two leaves of length 5 and diameter 0.4 over one clock unit give 2 each to
// the stem's records::kLeafSurface.text; the plant's added wood is what the stem took.
TEST_F(GrowthStepTest, LeavesFeedTheirBearerAndAddWood) {
  BrancDUVE& stem = plant_.addMainStem("stem");
  DecompAxeLevel& e = grow(stem);
  grow(plant_.addLateral(stem, 0, "leaf", 0.0));
  grow(plant_.addLateral(stem, 0, "leaf", 0.0));
  step(1.0);
  EXPECT_EQ(*floatRecord(stem, records::kLeafSurface.text), 4.0f);
  // Biomass: S = 4 / 30 over the one internode of length 30, so 4 of wood.
  const float s = 4.0f / 30.0f;
  EXPECT_EQ(*floatRecord(e, records::kVolume.text), 30.0f * s);
  EXPECT_EQ(*floatRecord(plant_.plant(), records::kAddedWoodVolume.text), 30.0f * s);
  // The next step starts from zero again.
  step(1.5);
  EXPECT_EQ(*floatRecord(stem, records::kLeafSurface.text), 2.0f);
}

// Report numbers from tests/reference/unit_reference.py.
struct DbhCase {
  const char* name;
  bool secondHasVolume;
  bool secondHasLength;
  bool secondHasFork;
  float firstLength;
  const char* line;
};

TEST_F(GrowthStepTest, BreastHeightDiameter) {
  const DbhCase cases[] = {
      {"reachedAtSecond", true, true, false, 100.0f,
       "stem lng = 190 dbh = 8.74039 H/D 21.7382 woodvolume = 0.009 plant = oak age = 1\n"},
      {"forkFactor", true, true, true, 100.0f,
       "stem lng = 190 dbh = 4.37019 H/D 43.4763 woodvolume = 0.009 plant = oak age = 1\n"},
      {"secondWithoutVolume", false, true, false, 100.0f,
       "stem lng = 190 dbh = 12.6157 H/D 15.0606 woodvolume = 0.006 plant = oak age = 1\n"},
      {"volumeWithoutLength", true, false, false, 140.0f,
       "stem lng = 180 dbh = 12.6157 H/D 14.268 woodvolume = 0.008 plant = oak age = 1\n"},
  };
  for (const DbhCase& c : cases) {
    SCOPED_TRACE(c.name);
    PlantAssembly plant("forest/oak");
    plant.defineClass(simpleClass("stem", 0, kLevel, 30.0f, 1.0f));
    BrancDUVE& stem = plant.addMainStem("stem");
    DecompAxeLevel& first = plant.addInternode(stem);
    DecompAxeLevel& second = plant.addInternode(stem);
    DecompAxeLevel& third = plant.addInternode(stem);
    first.addAdditionalData(records::kLength.text, new float(c.firstLength));
    if (c.firstLength == 100.0f) first.addAdditionalData(records::kVolume.text, new float(1000.0f));
    if (c.secondHasLength) second.addAdditionalData(records::kLength.text, new float(50.0f));
    if (c.secondHasVolume) second.addAdditionalData(records::kVolume.text, new float(3000.0f));
    if (c.secondHasFork) second.addAdditionalData(records::kForkFactor.text, new float(0.5f));
    third.addAdditionalData(records::kLength.text, new float(40.0f));
    third.addAdditionalData(records::kVolume.text, new float(5000.0f));

    Geom geom(plant.owner());
    {
      CapturedOutput quiet;
      geom.init(plant.owner());
    }
    setClock(1.0);
    Orvex::paramMsg param;
    param.subject = &plant.geomManager();
    CapturedOutput capture;
    geom.on_notify(messageOrvexBeginGeomCompute{}, &param);
    capture.finish();
    EXPECT_EQ(capture.out(), c.line);
  }
}

class PlantNameTest : public ::testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(PlantNameTest, ReportShowsTheLastPart) {
  PlantAssembly plant(GetParam().first);
  plant.defineClass(simpleClass("stem", 0, kLevel, 30.0f, 1.0f));
  plant.addMainStem("stem");
  Geom geom(plant.owner());
  {
    CapturedOutput quiet;
    geom.init(plant.owner());
  }
  setClock(3.0);
  Orvex::paramMsg param;
  param.subject = &plant.geomManager();
  CapturedOutput capture;
  geom.on_notify(messageOrvexBeginGeomCompute{}, &param);
  capture.finish();
  const std::string& out = capture.out();
  const std::string expected = " plant = " + GetParam().second + " age = 3\n";
  ASSERT_GE(out.size(), expected.size());
  EXPECT_EQ(out.substr(out.size() - expected.size()), expected);
}

INSTANTIATE_TEST_SUITE_P(Names, PlantNameTest,
                         ::testing::Values(std::make_pair("forest/stand/oak", "oak"),
                                           std::make_pair("forest/", ""),
                                           std::make_pair("beech", "beech")));

}  // namespace
