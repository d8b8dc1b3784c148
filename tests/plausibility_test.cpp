// The warnings for trees no forest holds: which figures count as
// implausible, at their bounds, and what each names to look at.

#include "app/run/Plausibility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// A credible open-grown tree: 60 cm of height a year, breast height at 3,
// then 1.5 cm of DBH a year (H/D 44 at 20, 40 at 100), always adding wood.
std::vector<StemStep> credibleTree(int years, const std::function<void(StemStep&)>& change = {}) {
  // Steps run from age 1 without gaps, so the entry for a given age is at index age - 1.
  std::vector<StemStep> steps;
  for (int age = 1; age <= years; ++age) {
    StemStep s;
    s.age = age;
    s.heightCm = 60.0 * age;
    // Zero until breast height is reached, then 1.5 at age 3 and 27 at age 20, where the height of
    // 1200 cm gives an H/D of 44.
    s.dbhCm = age >= 3 ? 1.5 * (age - 2) : 0.0;
    s.addedWoodCm3 = 100.0 * age;
    // Runs after the defaults are filled in, so a case can scale or cap them as well as replace
    // them. The empty default function tests as false and leaves the tree credible.
    if (change) change(s);
    steps.push_back(s);
  }
  return steps;
}

// Keeps the order of the figures and their repeats, so a tree with two figures naming the same
// parameter is expected with two entries.
std::vector<std::string> lookAts(const std::vector<ImplausibleFigure>& figures) {
  std::vector<std::string> out;
  for (const ImplausibleFigure& f : figures) out.push_back(f.lookAt);
  return out;
}

struct Case {
  const char* name;
  std::vector<StemStep> steps;
  PlausibilityContext context;
  std::vector<std::string> lookAt;  // of each figure, in order
};

TEST(Plausibility, EachImplausibleFigureNamesWhatToLookAt) {
  PlausibilityContext heartwood;
  heartwood.heartwood = true;
  PlausibilityContext switches;
  // With these switches on, a stem too thin is blamed on the heartwood, biomass and fork
  // parameters instead of the leaves' conductivity.
  switches.heartwood = switches.surfaceConductivity = switches.forkMarks = true;
  PlausibilityContext oak;
  // Used as the beginning of the paths that the height and length figures name.
  oak.stemClass = "/classes/2";
  // Bounds are tried from both sides. The plain tree has a DBH of 18 at age 14, so 23 at age 15 is
  // a gain of exactly 5 and passes, while 23.01 does not. It reaches 30 at age 22, where the
  // thickening cases take over: 1.0045 % in ten years passes, 0.994 % is reported. Low H/D before
  // age 20 is let through, as in the squat tree with about 7.5 at 19.
  const std::vector<Case> cases = {
      {"credible for a century", credibleTree(100), {}, {}},
      {"a young tree may be squat", credibleTree(60, [](StemStep& s) { if (s.age < 20) s.heightCm = 10.0 * s.age; }),
       {}, {}},
      // Exact in binary: H/D is 10 and 150 to the bit, both still plausible.
      {"H/D 10", credibleTree(40, [](StemStep& s) { s.heightCm = 10.0 * s.dbhCm; }), {}, {}},
      {"H/D 150", credibleTree(40, [](StemStep& s) { s.heightCm = 150.0 * s.dbhCm; }), {}, {}},
      {"H/D above 150", credibleTree(40, [](StemStep& s) { s.heightCm = 151.0 * s.dbhCm; }), {}, {"LeafConductiveCoeff"}},
      {"H/D below 10", credibleTree(40, [](StemStep& s) { s.heightCm = 9.99 * s.dbhCm; }), {}, {"LeafConductiveCoeff"}},
      {"too thick: H/D and DBH gain",
       credibleTree(30, [](StemStep& s) { s.dbhCm *= 10.0; }),
       {},
       {"LeafConductiveCoeff", "LeafConductiveCoeff"}},
      {"too thin, leaves' conductivity",
       credibleTree(40, [](StemStep& s) { s.dbhCm *= 0.25; }),
       {},
       {"LeafConductiveCoeff"}},
      {"too thin with heartwood", credibleTree(40, [](StemStep& s) { s.dbhCm *= 0.25; }), heartwood,
       {"minEffectiveRingNumber and effectiveRingSlope"}},
      {"too thin with every switch", credibleTree(40, [](StemStep& s) { s.dbhCm *= 0.25; }), switches,
       {"minEffectiveRingNumber, effectiveRingSlope, optionBiomass and forkConductiveCoeff"}},
      {"DBH gain of 5 a year is the bound",
       credibleTree(15, [](StemStep& s) { if (s.age == 15) s.dbhCm = 18.0 + 5.0; }), {}, {}},
      {"DBH gain above 5 a year",
       credibleTree(15, [](StemStep& s) { if (s.age == 15) s.dbhCm = 18.0 + 5.01; }),
       {},
       {"LeafConductiveCoeff"}},
      {"a first DBH is no gain",
       credibleTree(15, [](StemStep& s) { if (s.age >= 3) s.dbhCm = 12.0 + 1.5 * (s.age - 3); }), {}, {}},
      {"stem stops thickening", credibleTree(45, [](StemStep& s) { s.dbhCm = std::min(s.dbhCm, 30.0); }), heartwood,
       {"minEffectiveRingNumber and effectiveRingSlope"}},
      // A tenth of a per cent a year is 1.0045 % in ten years, still thickening.
      {"stem thickening 1 % in ten years",
       credibleTree(45, [](StemStep& s) { if (s.age > 22) s.dbhCm = 30.0 * std::pow(1.001, s.age - 22); }), {}, {}},
      {"stem thickening 0.994 % in ten years",
       credibleTree(45, [](StemStep& s) { if (s.age > 22) s.dbhCm = 30.0 * std::pow(1.00099, s.age - 22); }), {},
       {"LeafConductiveCoeff"}},
      {"height stops while wood grows", credibleTree(30, [](StemStep& s) { s.heightCm = std::min(s.heightCm, 600.0); }),
       oak, {"/classes/2/maxGrowthUnits and /classes/2/length"}},
      {"a stopped stem stops thickening",
       credibleTree(30, [](StemStep& s) { s.heightCm = std::min(s.heightCm, 600.0), s.dbhCm = std::min(s.dbhCm, 12.0); }),
       oak, {"/classes/2/maxGrowthUnits and /classes/2/length"}},
      // A plant that stops altogether is not wood growing on a stalled stem.
      {"height and wood stop",
       credibleTree(40, [](StemStep& s) {
         // The commas keep all three assignments under the one condition. The values are those of
         // age 25, so the plant freezes without a jump; with no wood added, the halted thickening
         // is reported and not the height.
         if (s.age > 25) s.heightCm = 1500.0, s.addedWoodCm3 = 0.0, s.dbhCm = 34.5;
       }),
       {},
       {"LeafConductiveCoeff"}},
      {"infinite wood only",
       credibleTree(30, [](StemStep& s) {
         // An infinite DBH would also bring H/D to zero and make the yearly gain infinite, yet one
         // figure is expected, not three.
         if (s.age >= 4) s.dbhCm = s.addedWoodCm3 = std::numeric_limits<double>::infinity();
       }),
       {},
       {"LeafConductiveCoeff"}},
      {"undefined length", credibleTree(5, [](StemStep& s) { s.heightCm = std::nan(""); }), oak,
       {"/classes/2/length"}},
  };
  for (const Case& c : cases) {
    // Compares whole lists, so a figure too many, one missing or a changed order fails the case.
    EXPECT_EQ(lookAts(implausibleFigures(c.steps, c.context)), c.lookAt) << c.name;
  }
}

TEST(Plausibility, TheLineSaysWhichFigureAndWhen) {
  const std::vector<ImplausibleFigure> thick =
      implausibleFigures(credibleTree(30, [](StemStep& s) { s.dbhCm *= 10.0; }));
  // At age 30 the DBH is 420 cm and the height 1800, hence 4.29. The gain is dated to age 4
  // because the first DBH, 15 at age 3, does not count as one; the next step, to 30, does.
  EXPECT_EQ(plausibilityWarning("oak", thick),
            "oak: not a plausible tree: H/D 4.29 at age 30, below 10: a stem too thick for its height "
            "(look at LeafConductiveCoeff); DBH gained 15 cm a year to age 4, above 5 (look at LeafConductiveCoeff)");
  const std::vector<ImplausibleFigure> stalled =
      implausibleFigures(credibleTree(45, [](StemStep& s) { s.dbhCm = std::min(s.dbhCm, 30.0); }));
  // Stops the test here if there is no figure, since the next line reads the first one.
  ASSERT_EQ(stalled.size(), 1u);
  // The cap of 30 is reached at age 22, and the ten years counted from there end at 32.
  EXPECT_EQ(stalled[0].what, "DBH 30 to 30 cm from age 22 to 32: the stem stops thickening");
  const std::vector<ImplausibleFigure> infinite = implausibleFigures(
      credibleTree(30, [](StemStep& s) { if (s.age >= 4) s.addedWoodCm3 = std::numeric_limits<double>::infinity(); }));
  ASSERT_EQ(infinite.size(), 1u);
  EXPECT_EQ(infinite[0].what, "wood volume or DBH infinite or undefined from age 4, empty cells in the outputs");
  // No figures give an empty string, not the plant's name with nothing after it.
  EXPECT_EQ(plausibilityWarning("oak", {}), "");
}

}  // namespace
