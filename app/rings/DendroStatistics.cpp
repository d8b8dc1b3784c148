/*
 * Computes the usual tree-ring statistics from plain widths and from dated series. Widths become
 * indices by division through a smoothing spline; dated indices are then compared pair by pair or
 * averaged year by year into a chronology. Where a figure has no meaning, as with too few values
 * or no variation, the result is an empty optional and not a zero or NaN.
 */
#include "app/rings/DendroStatistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/rings/SmoothingSpline.h"

std::optional<double> meanWidth(const std::vector<double>& w) {
  if (w.empty()) return std::nullopt;
  double sum = 0.0;
  for (double x : w) sum += x;
  return sum / static_cast<double>(w.size());
}

// Averages the change between neighbours relative to their mean: widths 1 and 3 give 2 * 2 / 4 =
// 1.
std::optional<double> meanSensitivity(const std::vector<double>& w) {
  double sum = 0.0;
  std::size_t pairs = 0;
  for (std::size_t t = 1; t < w.size(); ++t) {
    const double both = w[t] + w[t - 1];
    // Two zero widths would give 0 / 0; the pair is dropped from the count as well as from the
    // sum.
    if (both == 0.0) continue;
    sum += std::fabs(2.0 * (w[t] - w[t - 1]) / both);
    ++pairs;
  }
  if (pairs == 0) return std::nullopt;
  return sum / static_cast<double>(pairs);
}

std::optional<double> firstOrderAutocorrelation(const std::vector<double>& w) {
  if (w.size() < 3) return std::nullopt;
  const double mean = *meanWidth(w);
  double lagged = 0.0, squares = 0.0;
  for (std::size_t t = 0; t < w.size(); ++t) {
    const double d = w[t] - mean;
    squares += d * d;
    if (t > 0) lagged += d * (w[t - 1] - mean);
  }
  // A constant series has no variance to divide by; written this way round, the test also catches
  // NaN.
  if (!(squares > 0.0)) return std::nullopt;
  return lagged / squares;
}

std::vector<std::optional<double>> detrendedIndices(const std::vector<double>& w) {
  const std::vector<double> curve = smoothingSpline(w, 2.0 * static_cast<double>(w.size()) / 3.0);
  std::vector<std::optional<double>> out(w.size());
  for (std::size_t t = 0; t < w.size(); ++t) {
    // Where the curve is not positive the slot stays empty but is kept, so later indices hold
    // their years.
    if (curve[t] > 0.0) out[t] = w[t] / curve[t];
  }
  return out;
}

std::optional<double> correlation(const DatedSeries& a, const DatedSeries& b) {
  const long from = std::max(a.firstYear, b.firstYear);
  // One past the last year: 50 values from 2000 and 60 from 2010 share 2010 up to, not including,
  // 2050. Without an overlap the loop does not run.
  const long to = std::min(a.firstYear + static_cast<long>(a.values.size()),
                           b.firstYear + static_cast<long>(b.values.size()));
  std::vector<std::pair<double, double>> common;
  for (long year = from; year < to; ++year) {
    const auto& x = a.values[static_cast<std::size_t>(year - a.firstYear)];
    const auto& y = b.values[static_cast<std::size_t>(year - b.firstYear)];
    if (x && y) common.emplace_back(*x, *y);
  }
  // Counts years in which both series have a value, not just the overlap of their dates.
  if (common.size() < kMinOverlap) return std::nullopt;
  double mx = 0.0, my = 0.0;
  for (const auto& [x, y] : common) {
    mx += x;
    my += y;
  }
  mx /= static_cast<double>(common.size());
  my /= static_cast<double>(common.size());
  double sxy = 0.0, sxx = 0.0, syy = 0.0;
  for (const auto& [x, y] : common) {
    sxy += (x - mx) * (y - my);
    sxx += (x - mx) * (x - mx);
    syy += (y - my) * (y - my);
  }
  if (!(sxx > 0.0) || !(syy > 0.0)) return std::nullopt;
  return sxy / std::sqrt(sxx * syy);
}

InterSeriesCorrelation meanInterSeriesCorrelation(const std::vector<DatedSeries>& series) {
  InterSeriesCorrelation out;
  double sum = 0.0;
  for (std::size_t i = 0; i < series.size(); ++i) {
    // Starting at i + 1 takes each pair once and no series with itself; pairs without a
    // correlation enter neither the sum nor the count.
    for (std::size_t j = i + 1; j < series.size(); ++j) {
      if (const auto r = correlation(series[i], series[j])) {
        sum += *r;
        ++out.pairs;
      }
    }
  }
  if (out.pairs > 0) out.mean = sum / static_cast<double>(out.pairs);
  return out;
}

DatedSeries chronology(const std::vector<DatedSeries>& series) {
  DatedSeries out;
  if (series.empty()) return out;
  long from = std::numeric_limits<long>::max(), to = std::numeric_limits<long>::min();
  for (const DatedSeries& s : series) {
    from = std::min(from, s.firstYear);
    to = std::max(to, s.firstYear + static_cast<long>(s.values.size()));
  }
  out.firstYear = from;
  for (long year = from; year < to; ++year) {
    double sum = 0.0;
    std::size_t n = 0;
    for (const DatedSeries& s : series) {
      const long k = year - s.firstYear;
      if (k < 0 || k >= static_cast<long>(s.values.size()) || !s.values[static_cast<std::size_t>(k)]) continue;
      sum += *s.values[static_cast<std::size_t>(k)];
      ++n;
    }
    // A year without values keeps an empty slot, so values[i] stays the year firstYear + i.
    out.values.push_back(n > 0 ? std::optional<double>(sum / static_cast<double>(n)) : std::nullopt);
  }
  return out;
}
