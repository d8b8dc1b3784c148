#pragma once

#include <cstdint>
#include <vector>

#include "host/OrvexExport.h"

// Years that differ. A plant may be given one growth factor per step (a
// step is a year); the host applies it to the length of the leaves that
// unfold in that year, and they keep it for life.
//
// Why leaf length: needle length (and a broadleaf's whole leaf crop) is set
// in the year the leaves expand, by that year's weather, while a conifer's
// shoot length and leaf number are laid down in the bud the year before. In
// the pipe model a leaf's length is what it asks of the wood below it, so a
// good year widens the rings at once and, through the leaves it leaves on
// the crown, for as long as they live: rings then keep some of a year's
// signal for a few years, as real rings do. Only the length is scaled, not
// the width, so that a leaf's surface moves with the factor, not with its
// square.
class ORVEX_EXPORT YearFactor {
 public:
  // No factor: every year the same, every leaf as its law grows it.
  YearFactor() = default;
  // `byStep[k]` is the factor of step k + 1; every factor positive and finite.
  explicit YearFactor(std::vector<double> byStep) : byStep_(std::move(byStep)) {}

  bool empty() const { return byStep_.empty(); }
  // The factor of the step at `clock` (1, 2, ...); 1 for a step without one.
  double at(double clock) const;
  const std::vector<double>& byStep() const { return byStep_; }

 private:
  std::vector<double> byStep_;
};

// Years drawn at random for a stand: a stand-wide series of mean 1,
// standard deviation `sd` and first-order autocorrelation `ac` (a
// stationary AR(1) process, its first year drawn from the stationary
// distribution), times a noise of each plant's own, of mean 1 and standard
// deviation `own`, independent from year to year. Both come from the run's
// seed through streams of their own, apart from the plants' growth streams,
// so that the same seed gives the same years and adding years changes no
// branching draw. A factor never falls below kMinRandomYearFactor.
struct ORVEX_EXPORT RandomYears {
  double sd = 0.0;
  double ac = 0.0;
  double own = 0.0;
};

inline constexpr double kMinRandomYearFactor = 0.1;

// The stand-wide series, `steps` long.
ORVEX_EXPORT std::vector<double> standYears(const RandomYears& years, std::uint64_t seed, long steps);
// The factors of the plant at `plantIndex` (0-based): the stand-wide series
// times the plant's own noise.
ORVEX_EXPORT std::vector<double> plantYears(const RandomYears& years, const std::vector<double>& stand,
                                            std::uint64_t seed, std::uint64_t plantIndex);
