// The draws' distributions, by their moments over many draws: a spread off
// by a factor (a normal of variance 1/2, a uniform on half the interval)
// moves a moment far past its tolerance, which is some five standard errors
// of the estimate. The stream is seeded, so the figures are the same on
// every run.
#include "hostsim/sim/RandomStream.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int kDraws = 200000;

TEST(RandomStream, NormalsHaveMeanZeroVarianceOneAndNormalTails) {
  RandomStream stream(12345, 0);
  double sum = 0, sumSquares = 0;
  int withinOne = 0, beyondTwo = 0;
  for (int i = 0; i < kDraws; ++i) {
    const double x = stream.normal();
    sum += x;
    sumSquares += x * x;
    withinOne += std::abs(x) < 1.0;
    beyondTwo += std::abs(x) > 2.0;
  }
  const double mean = sum / kDraws;
  const double variance = sumSquares / kDraws - mean * mean;
  // Standard errors: 1/sqrt(n) = 0.0022 for the mean, sqrt(2/n) = 0.0032
  // for the variance, about 0.001 and 0.0005 for the two fractions.
  EXPECT_NEAR(mean, 0.0, 0.011);
  EXPECT_NEAR(variance, 1.0, 0.016);
  EXPECT_NEAR(static_cast<double>(withinOne) / kDraws, 0.682689, 0.005);
  EXPECT_NEAR(static_cast<double>(beyondTwo) / kDraws, 0.045500, 0.0025);
}

TEST(RandomStream, UniformsFillTheUnitInterval) {
  RandomStream stream(12345, 1);
  double sum = 0, sumSquares = 0, lo = 1, hi = 0;
  for (int i = 0; i < kDraws; ++i) {
    const double u = stream.uniform();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    sum += u;
    sumSquares += u * u;
    lo = std::min(lo, u);
    hi = std::max(hi, u);
  }
  const double mean = sum / kDraws;
  EXPECT_NEAR(mean, 0.5, 0.0033);
  EXPECT_NEAR(sumSquares / kDraws - mean * mean, 1.0 / 12.0, 0.0012);
  EXPECT_LT(lo, 1e-4);
  EXPECT_GT(hi, 1 - 1e-4);
}

}  // namespace
