#include "app/rings/DendroStatistics.h"
#include "app/rings/SmoothingSpline.h"
#include "hostsim/sim/growth/YearFactor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<double> sine(std::size_t n, double period, double amplitude) {
  std::vector<double> y;
  for (std::size_t t = 0; t < n; ++t) y.push_back(amplitude * std::sin(2.0 * kPi * static_cast<double>(t) / period));
  return y;
}

// The amplitude of the fit of a long sine in its middle half, far from the
// ends, relative to the sine's.
double gain(double period, double splinePeriod) {
  const std::vector<double> y = sine(1200, period, 1.0);
  const std::vector<double> g = smoothingSpline(y, splinePeriod);
  double top = 0.0;
  for (std::size_t t = 300; t < 900; ++t) top = std::max(top, std::fabs(g[t]));
  return top;
}

DatedSeries dated(long first, std::vector<double> v) {
  DatedSeries s{first, {}};
  for (double x : v) s.values.emplace_back(x);
  return s;
}

}  // namespace

TEST(SmoothingSpline, KeepsHalfTheWaveItIsNamedFor) {
  EXPECT_NEAR(gain(60.0, 60.0), 0.5, 0.01);
  EXPECT_GT(gain(600.0, 60.0), 0.99);  // slow trends pass
  EXPECT_LT(gain(15.0, 60.0), 0.01);   // year-to-year changes go
}

TEST(SmoothingSpline, StraightLinesAndShortSeriesComeBackUnchanged) {
  std::vector<double> line;
  for (int t = 0; t < 50; ++t) line.push_back(3.0 - 0.04 * t);
  const std::vector<double> g = smoothingSpline(line, 33.0);
  for (std::size_t t = 0; t < line.size(); ++t) EXPECT_NEAR(g[t], line[t], 1e-9);
  EXPECT_EQ(smoothingSpline({1.0, 5.0}, 2.0), (std::vector<double>{1.0, 5.0}));
}

TEST(DendroStatistics, WorkedExamples) {
  EXPECT_DOUBLE_EQ(*meanWidth({1.0, 3.0, 2.0, 4.0}), 2.5);
  // |2 (2 - 1) / 3| and |2 (1 - 2) / 3|.
  EXPECT_DOUBLE_EQ(*meanSensitivity({1.0, 2.0, 1.0}), 2.0 / 3.0);
  // Two zero rings in a row say nothing: only (0, 1) counts, 2.
  EXPECT_DOUBLE_EQ(*meanSensitivity({0.0, 0.0, 1.0}), 2.0);
  EXPECT_FALSE(meanSensitivity({1.0}));
  // Departures -1.5 0.5 -0.5 1.5: lag-1 products -1.75 over squares 5.
  EXPECT_DOUBLE_EQ(*firstOrderAutocorrelation({1.0, 3.0, 2.0, 4.0}), -0.35);
  EXPECT_FALSE(firstOrderAutocorrelation({2.0, 2.0, 2.0}));
}

TEST(DendroStatistics, CorrelatesOverTheCommonYearsOnly) {
  std::vector<double> a, b;
  for (int t = 0; t < 30; ++t) a.push_back(std::sin(t * 1.3));
  // b starts five years later and is a scaled copy of a from there, plus
  // years of its own after a ends.
  for (int t = 5; t < 30; ++t) b.push_back(1.0 + 2.0 * std::sin(t * 1.3));
  for (int t = 0; t < 8; ++t) b.push_back(-5.0 * t);
  EXPECT_NEAR(*correlation(dated(1990, a), dated(1995, b)), 1.0, 1e-12);
  // Nine common years are too few.
  EXPECT_FALSE(correlation(dated(1990, a), dated(2011, b)));
  const InterSeriesCorrelation r = meanInterSeriesCorrelation({dated(1990, a), dated(1995, b), dated(3000, a)});
  EXPECT_EQ(r.pairs, 1u);
  EXPECT_NEAR(*r.mean, 1.0, 1e-12);
}

TEST(DendroStatistics, ChronologyAveragesEachYearOverTheSeriesThatHaveIt) {
  DatedSeries a = dated(10, {1.0, 2.0, 3.0});
  DatedSeries b = dated(11, {4.0, 5.0, 6.0});
  b.values[1].reset();
  const DatedSeries c = chronology({a, b});
  EXPECT_EQ(c.firstYear, 10);
  ASSERT_EQ(c.values.size(), 4u);
  EXPECT_EQ(*c.values[0], 1.0);
  EXPECT_EQ(*c.values[1], 3.0);
  EXPECT_EQ(*c.values[2], 3.0);
  EXPECT_EQ(*c.values[3], 6.0);
}

TEST(DendroStatistics, DetrendingLeavesIndicesAroundOne) {
  // A falling age trend times a wiggle: the indices keep the wiggle.
  std::vector<double> w;
  for (int t = 0; t < 90; ++t) w.push_back(4.0 * std::exp(-0.02 * t) * (1.0 + 0.2 * ((t % 2) ? 1 : -1)));
  const auto idx = detrendedIndices(w);
  double sum = 0.0;
  for (const auto& x : idx) sum += *x;
  EXPECT_NEAR(sum / 90.0, 1.0, 0.01);
  for (int t = 20; t < 70; ++t) EXPECT_NEAR(*idx[static_cast<std::size_t>(t)], (t % 2) ? 1.2 : 0.8, 0.02);
}

TEST(RandomYears, StandSeriesHasTheAskedMomentsAndIsTheSameForTheSameSeed) {
  const RandomYears asked{0.2, 0.3, 0.05};
  const std::vector<double> stand = standYears(asked, 7, 20000);
  double mean = 0.0;
  for (double x : stand) mean += x;
  mean /= static_cast<double>(stand.size());
  double var = 0.0, lag = 0.0;
  for (std::size_t t = 0; t < stand.size(); ++t) {
    var += (stand[t] - mean) * (stand[t] - mean);
    if (t) lag += (stand[t] - mean) * (stand[t - 1] - mean);
  }
  EXPECT_NEAR(mean, 1.0, 0.01);
  EXPECT_NEAR(std::sqrt(var / static_cast<double>(stand.size())), 0.2, 0.005);
  EXPECT_NEAR(lag / var, 0.3, 0.02);
  EXPECT_EQ(stand, standYears(asked, 7, 20000));
  EXPECT_NE(stand, standYears(asked, 8, 20000));
  // Each plant's own noise is its own, and the same again for the seed.
  const std::vector<double> one = plantYears(asked, stand, 7, 0), two = plantYears(asked, stand, 7, 1);
  EXPECT_NE(one, two);
  EXPECT_EQ(one, plantYears(asked, stand, 7, 0));
  // ... of SD 0.05 and unrelated to the stand's years.
  double ratioVar = 0.0, cross = 0.0;
  for (std::size_t t = 0; t < stand.size(); ++t) {
    ratioVar += (one[t] / stand[t] - 1.0) * (one[t] / stand[t] - 1.0);
    cross += (one[t] / stand[t] - 1.0) * (stand[t] - mean);
  }
  EXPECT_NEAR(std::sqrt(ratioVar / static_cast<double>(stand.size())), 0.05, 0.002);
  EXPECT_LT(std::fabs(cross / std::sqrt(ratioVar * var)), 0.05);
}

// Stationary from the first year: over many seeds the first year's factor
// is as spread as a late one's, whatever the autocorrelation. The figures
// are those of fixed seeds; the tolerance is some five standard errors.
TEST(RandomYears, TheFirstYearIsAsVariableAsALaterOne) {
  const RandomYears asked{0.2, 0.9, 0.0};
  constexpr int kSeeds = 4000;
  double first = 0.0, late = 0.0;
  for (int seed = 1; seed <= kSeeds; ++seed) {
    const std::vector<double> stand = standYears(asked, static_cast<std::uint64_t>(seed), 60);
    first += (stand.front() - 1.0) * (stand.front() - 1.0);
    late += (stand.back() - 1.0) * (stand.back() - 1.0);
  }
  EXPECT_NEAR(std::sqrt(first / kSeeds), 0.2, 0.012);
  EXPECT_NEAR(std::sqrt(late / kSeeds), 0.2, 0.012);
}

// Years so spread that many would fall below a tenth: they are set to a
// tenth, and every other factor is left as drawn.
TEST(RandomYears, NoFactorFallsBelowATenth) {
  const RandomYears wild{0.8, 0.0, 0.0};
  const std::vector<double> stand = standYears(wild, 3, 2000);
  const std::vector<double> plant = plantYears(wild, stand, 3, 0);
  ASSERT_EQ(plant.size(), stand.size());
  int floored = 0;
  for (std::size_t t = 0; t < stand.size(); ++t) {
    EXPECT_EQ(plant[t], std::max(0.1, stand[t])) << "year " << t + 1;
    floored += plant[t] == 0.1;
  }
  EXPECT_GT(floored, 200);
  // With a plant's own noise too, the floor is on the product.
  const RandomYears noisy{0.8, 0.0, 0.5};
  const std::vector<double> own = plantYears(noisy, stand, 3, 0);
  EXPECT_EQ(*std::min_element(own.begin(), own.end()), 0.1);
}

TEST(YearFactor, GivesEachStepItsFactorAndOneElsewhere) {
  const YearFactor years({0.5, 2.0});
  EXPECT_EQ(years.at(1.0), 0.5);
  EXPECT_EQ(years.at(2.0), 2.0);
  EXPECT_EQ(years.at(3.0), 1.0);
  EXPECT_EQ(YearFactor().at(1.0), 1.0);
}
