#pragma once

#include <optional>
#include <vector>

// The figures a dendrochronologist reads off ring-width series. A value
// that cannot be formed (too few rings, no variance) is nothing.

// Mean of the widths.
std::optional<double> meanWidth(const std::vector<double>& w);

// Mean over consecutive pairs of |2 (w_t - w_(t-1)) / (w_t + w_(t-1))|; a pair
// of two zero widths has no relative change and is left out.
std::optional<double> meanSensitivity(const std::vector<double>& w);

// First-order autocorrelation, as a correlogram estimates it: the lag-1
// products of departures from the mean over the sum of squared departures.
std::optional<double> firstOrderAutocorrelation(const std::vector<double>& w);

// Ring-width indices: each width over a cubic smoothing spline of the series
// that keeps half the amplitude of a wave two thirds of the series long.
// A year where the curve is not above zero has no index (nothing).
std::vector<std::optional<double>> detrendedIndices(const std::vector<double>& w);

// A series placed in time: the calendar year of its first value.
struct DatedSeries {
  long firstYear = 1;
  std::vector<std::optional<double>> values;
};

// Pearson correlation of two series over the years both have values in;
// nothing below kMinOverlap common years or without variance in either.
inline constexpr std::size_t kMinOverlap = 10;
std::optional<double> correlation(const DatedSeries& a, const DatedSeries& b);

// The mean of the correlations of every pair of series that has one, and how
// many pairs that was.
struct InterSeriesCorrelation {
  std::optional<double> mean;
  std::size_t pairs = 0;
};
InterSeriesCorrelation meanInterSeriesCorrelation(const std::vector<DatedSeries>& series);

// The chronology: the mean index of each year over the series that have one,
// from the earliest first year to the latest last one.
DatedSeries chronology(const std::vector<DatedSeries>& series);
