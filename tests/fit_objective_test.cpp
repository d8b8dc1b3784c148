// The fit's objectives on hand-made curves, against values worked out by
// hand.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/fit/FitSetup.h"

namespace {

constexpr double kLogTwoPi = 1.8378770664093453;
const double kNan = std::numeric_limits<double>::quiet_NaN();

struct Case {
  const char* what;
  Objective objective;
  std::vector<Observation> rows;
  double modelHeightAt3, modelDbhAt3;
  double expected;
};

// One plant, three steps; the model's figures at age 3 as the case says,
// heights 10 cm at ages 1 and 2. The height's spread is 5 cm.
double objectiveOf(const Case& c) {
  FitSetup s;
  s.description.objective = c.objective;
  s.plants.resize(1);
  s.plants[0].name = "p";
  s.steps = 3;
  s.observations.rows = c.rows;
  s.spread = {5.0, 1.0, 1.0, 1.0};
  ModelCurves curves(1, std::vector<std::array<double, kVariableCount>>(3, {10.0, kNan, kNan, kNan}));
  curves[0][2] = {c.modelHeightAt3, c.modelDbhAt3, kNan, kNan};
  return ::objectiveOf(s, curves);
}

Observation height(long age, double value, double sd = 0) { return {"p", age, Variable::height, value, sd, 2, 3}; }
Observation dbh(long age, double value, double sd = 0) { return {"p", age, Variable::dbh, value, sd, 2, 4}; }

}  // namespace

TEST(FitObjective, MatchesTheWorkedValues) {
  const Case cases[] = {
      {"a residual of one sd", Objective::leastSquares, {height(3, 10, 2)}, 8, 0, 1.0},
      {"no sd: over the spread", Objective::leastSquares, {height(2, 10), height(3, 20)}, 10, 0, 4.0},
      {"no DBH below breast height counts as 0", Objective::leastSquares, {dbh(3, 1.5, 0.5)}, 100, kNan, 9.0},
      {"gaussian with its sd", Objective::gaussian, {height(3, 10, 2)}, 8, 0, 0.5 + std::log(2.0) + 0.5 * kLogTwoPi},
      // Two residuals 0 and 10: the error at its most likely size, 50 cm^2.
      {"gaussian, the error fitted", Objective::gaussian, {height(2, 10), height(3, 20)}, 10, 0,
       (std::log(50.0) + 1 + kLogTwoPi)},
  };
  for (const Case& c : cases) EXPECT_NEAR(objectiveOf(c), c.expected, 1e-12) << c.what;
}
