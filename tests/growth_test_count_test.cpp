// The growth-test count of an axis: periods begun since the bud's time,
// counted in float time with a clock margin, and the loop always ending.

#include <gtest/gtest.h>

#include <limits>

#include "PluginTestSupport.h"
#include "engine/GrowthTestCount.h"

using namespace testsupport;

namespace {

struct CountCase {
  const char* name;
  double budTime;
  float rhythm;
  float period123;  // parameter 123
  int testsPerGu;
  int testsWithinBranch;
  double clock;
  int expected;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class GrowthTestCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(GrowthTestCount, Count) {
  const CountCase& c = GetParam();
  PlantAssembly plant("count");
  AxisClass cls = simpleClass("stem", 0, 2, 1.0f, 1.0f);
  cls.testsPerGu = c.testsPerGu;
  cls.rhythm = c.rhythm;
  cls.reference.setParameter(123, {c.period123});
  plant.defineClass(cls);
  BrancDUVE& axis = plant.addMainStem("stem", c.budTime);
  axis.setTestNumberWithinBranch(c.testsWithinBranch);
  setClock(c.clock);
  EXPECT_EQ(growthTestCount(&axis), c.expected);
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Period starts 0, 1, 2 lie below 3 - 1e-6; 3 does not.
INSTANTIATE_TEST_SUITE_P(
    Periods, GrowthTestCount,
    ::testing::Values(CountCase{"clock3", 0.0, 1.0f, 1.0f, 2, 5, 3.0, 11},
                      CountCase{"withinMargin", 0.0, 1.0f, 1.0f, 2, 5, 3.0000005, 11},
                      CountCase{"pastMargin", 0.0, 1.0f, 1.0f, 2, 5, 3.000002, 13},
                      CountCase{"budAtClock", 3.0, 1.0f, 1.0f, 2, 5, 3.0, 5},
                      CountCase{"budAfterClock", 4.0, 1.0f, 1.0f, 2, 5, 3.0, 5},
                      // 2.99999895 is below 3 - 1e-6, but as a float it is 2.99999905.
                      CountCase{"budTimeRoundedToFloat", 2.99999895, 1.0f, 1.0f, 2, 5, 3.0, 5},
                      CountCase{"rhythmTwo", 0.0, 2.0f, 1.0f, 2, 5, 3.0, 17},
                      CountCase{"parameterHalves", 0.0, 1.0f, 2.0f, 1, 0, 3.0, 6},
                      CountCase{"clockNaN", 0.0, 1.0f, 1.0f, 2, 5, std::numeric_limits<double>::quiet_NaN(), 5}),
    [](const auto& info) { return std::string(info.param.name); });

// A period that is not a positive finite float ends the loop after the
// period already begun: the bud's first period is counted, nothing more.
INSTANTIATE_TEST_SUITE_P(
    LoopEnds, GrowthTestCount,
    ::testing::Values(CountCase{"negativeRhythm", 0.0, -1.0f, 1.0f, 2, 5, 3.0, 7},
                      CountCase{"infiniteRhythm", 0.0, kInf, 1.0f, 2, 5, 3.0, 7},
                      CountCase{"zeroRhythm", 0.0, 0.0f, 1.0f, 2, 5, 3.0, 7},
                      CountCase{"nanRhythm", 0.0, kNaN, 1.0f, 2, 5, 3.0, 7},
                      CountCase{"zeroParameter", 0.0, 1.0f, 0.0f, 2, 5, 3.0, 7},
                      CountCase{"negativeParameter", 0.0, 1.0f, -1.0f, 2, 5, 3.0, 7},
                      // t climbs 0, 1, ..., 2^24, where t + 1 rounds back to t:
                      // 2^24 + 1 periods of 2 tests each.
                      CountCase{"hugeClock", 0.0, 1.0f, 1.0f, 2, 5, 1e30, 5 + 2 * 16777217},
                      // A period far below the float resolution at the bud's time.
                      CountCase{"tinyPeriod", 1000.0, 1e9f, 1.0f, 3, 0, 2000.0, 3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
