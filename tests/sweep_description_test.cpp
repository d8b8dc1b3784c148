/*
 * Checks how the text of a sweep description becomes plants, seeds, axes and parameter sets, and
 * which message a faulty one gives. Valid texts go straight to parseSweepDescription and the
 * fields of the result are compared, so an exception there fails the test. Faulty texts go through
 * problemOf, which turns the thrown error into its message. Ranges and faulty texts are tables,
 * each row run as a test of its own. The text is passed in directly; the path beside it gives the
 * folder for relative names and the start of the messages.
 */
#include "app/sweep/SweepDescription.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gives the message of the SweepDescriptionError, or an empty string if the text parses, so a
// faulty text that is accepted shows up as a mismatch. An exception of another type passes through
// and fails the test. The path is fixed because each message in kBadCases begins with it.
std::string problemOf(const std::string& text) {
  try {
    parseSweepDescription(text, "s/sweep.json");
  } catch (const SweepDescriptionError& e) {
    return e.what();
  }
  return "";
}

TEST(SweepDescription, ReadsEveryFieldWithCommentsAndPathsFromItsFolder) {
  const SweepDescription d = parseSweepDescription(R"({
    // two plants, three seeds, a grid of 2 x 3
    "plants": ["oak.json", "/abs/ash.json"],
    "params": "../base.par",
    "seeds": [1, 2, 3],
    "axes": [
      { "key": "LeafConductiveCoeff", "values": [0.5, 2] },
      { "key": "minEffectiveRingNumber", "from": 0, "to": 10, "count": 3 }  /* linear */
    ],
    "steps": 10,
    "write": ["table", "series"]
  })", "s/sweep.json");
  // The relative name gets the sweep file's folder in front, the absolute one stays as it is.
  EXPECT_EQ(d.plants, (std::vector<std::string>{"s/oak.json", "/abs/ash.json"}));
  // Joined as text: the ".." is kept, not folded away.
  EXPECT_EQ(d.params, "s/../base.par");
  EXPECT_EQ(d.seeds, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(d.steps, 10);
  // Not the order written above, which was table first.
  EXPECT_EQ(d.write, (std::vector<std::string>{"series", "table"}));
  // 2 values of the first axis times 3 of the second.
  EXPECT_EQ(d.parameterSets(), 6u);
  // 2 plants x 3 seeds x 6 parameter sets.
  EXPECT_EQ(d.runs(), 36u);
  // The first axis varies slowest.
  const std::vector<std::vector<std::string>> sets = {{"0.5", "0"}, {"0.5", "5"}, {"0.5", "10"},
                                                      {"2", "0"},   {"2", "5"},   {"2", "10"}};
  // With three values on the second axis, set i holds value i / 3 of the first and i % 3 of the
  // second: set 4 is "2" and "5".
  for (std::size_t i = 0; i < sets.size(); ++i) EXPECT_EQ(d.parameterSet(i), sets[i]) << i;
}

TEST(SweepDescription, DefaultsAreTheBuiltInPlantThirtyStepsTheSeries) {
  const SweepDescription d = parseSweepDescription("{}", "sweep.json");
  EXPECT_TRUE(d.plants.empty());
  EXPECT_TRUE(d.params.empty());
  EXPECT_EQ(d.steps, 30);
  EXPECT_EQ(d.write, std::vector<std::string>{"series"});
  // The empty lists of plants and seeds each count as one, and no axes still make one parameter
  // set, the empty one; a plain product of the sizes would give 0 runs.
  EXPECT_EQ(d.runs(), 1u);
  EXPECT_TRUE(d.parameterSet(0).empty());
}

// A row of kRanges: `axis` is the JSON that follows the key inside the axis object, without the
// closing brace.
struct RangeCase {
  const char* axis;
  // Compared as text, so the spelling counts: 1e-7 must come back as "1e-07".
  std::vector<std::string> values;
};

// The ends as written, the points between evenly spaced (on a log scale,
// their exponents), each the shortest text of its float.
const RangeCase kRanges[] = {
    {R"("from": 0, "to": 1, "count": 5)", {"0", "0.25", "0.5", "0.75", "1"}},
    {R"("from": 1, "to": 100, "count": 3, "scale": "log")", {"1", "10", "100"}},
    {R"("from": 0.001, "to": 1, "count": 4, "scale": "log")", {"0.001", "0.01", "0.1", "1"}},
    {R"("from": 2, "to": 1, "count": 3, "scale": "linear")", {"2", "1.5", "1"}},
    {R"("from": 3, "to": 3, "count": 1)", {"3"}},
    {R"("values": [0.1, 1e-7, 30])", {"0.1", "1e-07", "30"}},
};

class SweepRanges : public ::testing::TestWithParam<RangeCase> {};

// For example, 1 to 100 with count 3 on a log scale has the exponents 0, 1 and 2, hence 1, 10,
// 100; 2 to 1 with count 3 goes down by 0.5.
TEST_P(SweepRanges, GiveTheirValues) {
  // The key must be a known one that accepts the row's values: this one refuses negative numbers,
  // as kBadCases shows.
  const SweepDescription d = parseSweepDescription(
      std::string(R"({"axes": [{"key": "LeafConductiveCoeff", )") + GetParam().axis + "}]}", "sweep.json");
  // Stops here if the axis is missing, since the next line indexes it.
  ASSERT_EQ(d.axes.size(), 1u);
  EXPECT_EQ(d.axes[0].values, GetParam().values);
}

INSTANTIATE_TEST_SUITE_P(Axes, SweepRanges, ::testing::ValuesIn(kRanges));

TEST(SweepDescription, ZippedAxesGoTogether) {
  const SweepDescription d = parseSweepDescription(R"({"combine": "zip", "axes": [
      {"key": "LeafConductiveCoeff", "values": [1, 2, 3]},
      {"key": "minEffectiveRingNumber", "values": [4, 5, 6]}]})", "sweep.json");
  EXPECT_EQ(d.parameterSets(), 3u);
  // Sets count from 0, so set 1 pairs the second value of each axis; a grid would have made 9
  // sets, not 3.
  EXPECT_EQ(d.parameterSet(1), (std::vector<std::string>{"2", "5"}));
}

// The message is matched whole, so rewording one in the parser means changing its row here.
struct BadCase {
  const char* text;
  const char* message;
};

// Paths such as /axes/0/values/1 count from 0, but "value 1" or "values 1 and 3" in the wording
// count from 1. In the row from 1 to 1.0000001, the middle value 1.00000005 lies less than half a
// float step above 1 and rounds to 1, while the end rounds to the next float; hence values 1 and 2
// collide, not 3.
const BadCase kBadCases[] = {
    {R"({"plant": []})", R"(s/sweep.json: /plant: unknown field (did you mean "plants"?))"},
    {R"({"axes": [{"key": "LeafConductiveCoeff", "values": [1], "scal": "log"}]})", R"(s/sweep.json: /axes/0/scal: unknown field (did you mean "scale"?))"},
    {R"({"axes": [{"key": "LeafConductivCoeff", "values": [1]}]})",
     "s/sweep.json: /axes/0/key: unknown key \"LeafConductivCoeff\" (did you mean \"LeafConductiveCoeff\"?)"},
    {R"({"axes": [{"key": "LeafConductiveCoeff", "values": [1, -2]}]})",
     "s/sweep.json: /axes/0/values/1: LeafConductiveCoeff: '-2' must not be negative"},
    {R"({"axes": [{"key": "LeafConductiveCoeff", "values": [1, "2"]}]})", "s/sweep.json: /axes/0/values/1: must be a number"},
    {R"({"axes": [{"key": "LeafConductiveCoeff", "values": []}]})", "s/sweep.json: /axes/0/values: must hold from 1 to 100000 values"},
    {R"({"axes": [{"key": "LeafConductiveCoeff", "from": 0, "to": 1, "count": 3, "scale": "log"}]})",
     "s/sweep.json: /axes/0/from: must be > 0 on a log scale"},
    {R"({"axes": [{"key": "LeafConductiveCoeff", "from": 0, "to": 1}]})",
     "s/sweep.json: /axes/0/count: missing; must be values, or from, to and count"},
    {R"({"axes": [{"key": "LeafConductiveCoeff", "values": [1], "from": 0}]})",
     "s/sweep.json: /axes/0/from: an axis has either values or from, to and count"},
    {R"({"axes": [{"key": "LeafConductiveCoeff", "values": [1]}, {"key": "LeafConductiveCoeff", "values": [2]}]})",
     "s/sweep.json: /axes/1/key: key \"LeafConductiveCoeff\" is varied twice"},
    {R"({"combine": "zip", "axes": [{"key": "LeafConductiveCoeff", "values": [1, 2]}, {"key": "effectiveRingSlope", "values": [1]}]})",
     "s/sweep.json: /axes/1: has 1 values; zipped axes must all have as many as the first (2)"},
    {R"({"combine": "zip", "axes": [{"key": "LeafConductiveCoeff", "values": [1, 2]}, {"key": "effectiveRingSlope", "values": [1, 2, 3]}]})",
     "s/sweep.json: /axes/1: has 3 values; zipped axes must all have as many as the first (2)"},
    // Values that collapse once they are floats: one parameter set twice,
    // or 0 on a log axis.
    {R"({"axes": [{"key": "LeafConductiveCoeff", "from": 1e-300, "to": 1, "count": 5, "scale": "log"}]})",
     "s/sweep.json: /axes/0: value 1 is 0 as a parameter (a float), and a log scale needs values > 0: raise from"},
    {R"({"axes": [{"key": "LeafConductiveCoeff", "from": 1, "to": 1.0000001, "count": 3}]})",
     "s/sweep.json: /axes/0: values 1 and 2 are both 1 as a parameter (a float): give values that differ, or fewer"},
    {R"({"axes": [{"key": "LeafConductiveCoeff", "values": [0.1, 0.2, 0.1000000001]}]})",
     "s/sweep.json: /axes/0/values: values 1 and 3 are both 0.1 as a parameter (a float): give values that differ, or fewer"},
    {R"({"seeds": [3, 4, 3]})", "s/sweep.json: /seeds/2: seed 3 is given twice"},
    {R"({"combine": "cross"})", "s/sweep.json: /combine: must be \"grid\" (every combination) or \"zip\" (the i-th values together)"},
    {R"({"steps": 0})", "s/sweep.json: /steps: must be a whole number from 1 to 100000"},
    {R"({"seeds": [-1]})", "s/sweep.json: /seeds/0: must be a whole number from 0 to 999999999999999999"},
    {R"({"write": ["series", "pictures"]})",
     "s/sweep.json: /write/1: \"pictures\" is not an output (table, series, stand-table, rings, svg, chart, disc, ply, cylinders, mtg, rwl, ring-series, ring-stats, "
     "ring-plot, light-map, gltf, viewer)"},
    {"{\"plants\": [\"a\\tb.json\"]}", "s/sweep.json: /plants/0: must be a file name without control characters"},
    {R"({"steps": 10, "steps": 20})", "s/sweep.json: /steps: given twice in one object"},
    {R"({"steps": 10,})", "s/sweep.json: malformed JSON: line 1, column 14: syntax error while parsing object key - unexpected '}'; expected string literal"},
};

class SweepDescriptionErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(SweepDescriptionErrors, NameTheFileAndTheField) { EXPECT_EQ(problemOf(GetParam().text), GetParam().message); }

// TEST_P alone runs nothing; this makes one test for each row, so a new row in the table needs no
// other change.
INSTANTIATE_TEST_SUITE_P(Schema, SweepDescriptionErrors, ::testing::ValuesIn(kBadCases));

}  // namespace
