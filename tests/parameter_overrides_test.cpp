/*
 * Checks how KEY=VALUE items from the command line are parsed and then merged into the text of a
 * parameter file. Refused items are compared by their full message, accepted ones by key, value
 * and order. The merged text is compared byte by byte and then read back by the host's own line
 * reader, which must see the new values.
 */
#include "app/run/ParameterOverrides.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostsim/core/ParamLines.h"

namespace {

// Gives an empty string when the items parse, so a bad item that is let through shows up as a
// mismatch with its expected message.
std::string problemOf(const std::vector<std::string>& items) {
  try {
    parseOverrides(items);
  } catch (const BadOverride& e) {
    return e.what();
  }
  return "";
}

// Holds a list of items because a repeated key takes two to show; the message then names the
// second item.
struct BadCase {
  std::vector<std::string> items;
  const char* message;
};

// The same reading as a value in a parameter file, named by the --set item.
const BadCase kBadCases[] = {
    {{"LeafConductiveCoeff"}, "--set LeafConductiveCoeff: must be KEY=VALUE"},
    {{"=2"}, "--set =2: must be KEY=VALUE"},
    {{"LeafConductivCoeff=2"},
     "--set LeafConductivCoeff=2: unknown key 'LeafConductivCoeff' (did you mean 'LeafConductiveCoeff'?)"},
    {{"height=2"}, "--set height=2: unknown key 'height' (the pipe model does not read it)"},
    {{"LeafConductiveCoeff="}, "--set LeafConductiveCoeff=: LeafConductiveCoeff: '' is not a plain decimal number"},
    {{"LeafConductiveCoeff=0,5"}, "--set LeafConductiveCoeff=0,5: LeafConductiveCoeff: '0,5' is not a plain decimal number"},
    {{"LeafConductiveCoeff=0x1p3"},
     "--set LeafConductiveCoeff=0x1p3: LeafConductiveCoeff: '0x1p3' is not a plain decimal number"},
    {{"LeafConductiveCoeff=1 "}, "--set LeafConductiveCoeff=1 : LeafConductiveCoeff: '1 ' is not a plain decimal number"},
    {{"effectiveRingSlope=1e39"}, "--set effectiveRingSlope=1e39: effectiveRingSlope: '1e39' is out of the range of a float"},
    {{"forkConductiveCoeff=-0.5"}, "--set forkConductiveCoeff=-0.5: forkConductiveCoeff: '-0.5' must not be negative"},
    {{"LeafConductiveCoeff=1", "LeafConductiveCoeff=2"}, "--set LeafConductiveCoeff=2: LeafConductiveCoeff is set twice"},
};

class OverrideProblems : public ::testing::TestWithParam<BadCase> {};

TEST_P(OverrideProblems, NameTheItemAndWhy) { EXPECT_EQ(problemOf(GetParam().items), GetParam().message); }

// With no naming function the tests are numbered from 0, so a failure ending in /3 is the fourth
// entry of the table.
INSTANTIATE_TEST_SUITE_P(Items, OverrideProblems, ::testing::ValuesIn(kBadCases));

TEST(Overrides, KeepTheirOrderAndTheFlagTakesAnyNumber) {
  // Values stay as the text given: ".5" is not rewritten as 0.5.
  const std::vector<ParameterOverride> o = parseOverrides({"minEffectiveRingNumber=10", "optionBiomass=-1", "LeafConductiveCoeff=.5"});
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o[0].key, "minEffectiveRingNumber");
  EXPECT_EQ(o[0].value, "10");
  EXPECT_EQ(o[1].key, "optionBiomass");
  EXPECT_EQ(o[1].value, "-1");
  EXPECT_EQ(o[2].value, ".5");
}

TEST(MergedParameterText, ReplacesTheKeysLineKeepsTheRestAndAddsWhatIsMissing) {
  // Mixes a byte order mark, both kinds of line end, a tab, a trailing comment and an unended last
  // line. Untouched lines must keep their bytes, while a replaced line is written anew, losing its
  // tab, comment and "\r".
  const std::string base =
      "\xEF\xBB\xBF# shipped\r\n"
      "forkConductiveCoeff 1\r\n"
      "LeafConductiveCoeff\t1   # the leaves\r\n"
      "\n"
      "minEffectiveRingNumber 0\n"
      "effectiveRingSlope 1";  // no line end
  const std::string merged = mergedParameterText(
      base, "p.par", {{"LeafConductiveCoeff", "2.5"}, {"optionBiomass", "0"}, {"effectiveRingSlope", "0.5"}});
  EXPECT_EQ(merged,
            "\xEF\xBB\xBF# shipped\r\n"
            "forkConductiveCoeff 1\r\n"
            "LeafConductiveCoeff 2.5\n"
            "\n"
            "minEffectiveRingNumber 0\n"
            "effectiveRingSlope 0.5\n"
            "# set on the command line\n"
            "optionBiomass 0\n");
  // And the host reads it so.
  const std::vector<Orvex::ParamLine> lines = Orvex::readParamLines(merged, "merged.par");
  // Comments and the blank line are not counted, so the five entries are the keys alone and
  // LeafConductiveCoeff is at index 1.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1].name + "=" + lines[1].value, "LeafConductiveCoeff=2.5");
  EXPECT_EQ(lines[3].name + "=" + lines[3].value, "effectiveRingSlope=0.5");
  EXPECT_EQ(lines[4].name + "=" + lines[4].value, "optionBiomass=0");
}

}  // namespace
