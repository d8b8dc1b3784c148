#include "hostsim/sim/growth/YearFactor.h"

#include <algorithm>
#include <cmath>

#include "hostsim/sim/RandomStream.h"

namespace {

// Stream indices far from any plant's (plants use 0, 1, ...): the stand's
// series and each plant's own noise draw apart from the growth streams.
constexpr std::uint64_t kStandStream = 0xa5a5000000000000ULL;
constexpr std::uint64_t kOwnStreams = 0x5a5a000000000000ULL;

}  // namespace

double YearFactor::at(double clock) const {
  const double step = std::floor(clock + 0.5);
  if (!(step >= 1.0) || step > static_cast<double>(byStep_.size())) return 1.0;
  return byStep_[static_cast<std::size_t>(step) - 1];
}

std::vector<double> standYears(const RandomYears& years, std::uint64_t seed, long steps) {
  RandomStream stream(seed, kStandStream);
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(std::max(0L, steps)));
  // x is the departure from 1 in units of sd: stationary from the first
  // year, so the first rings are as variable as the later ones.
  const double renew = std::sqrt(1.0 - years.ac * years.ac);
  double x = 0.0;
  for (long t = 0; t < steps; ++t) {
    const double e = stream.normal();
    x = t == 0 ? e : years.ac * x + renew * e;
    out.push_back(1.0 + years.sd * x);
  }
  return out;
}

std::vector<double> plantYears(const RandomYears& years, const std::vector<double>& stand, std::uint64_t seed,
                               std::uint64_t plantIndex) {
  RandomStream stream(seed, kOwnStreams + plantIndex);
  std::vector<double> out;
  out.reserve(stand.size());
  for (double common : stand) {
    const double own = 1.0 + years.own * stream.normal();
    out.push_back(std::max(kMinRandomYearFactor, common * own));
  }
  return out;
}
