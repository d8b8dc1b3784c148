#include "hostsim/sim/light/Sky.h"

#include <cmath>
#include <stdexcept>

namespace {

constexpr double kPi = 3.14159265358979323846;

// ∫ (1 + 2 cos θ) cos θ sin θ dθ from the zenith to θ, as a function of
// u = cos θ: the antiderivative of (u + 2u²) taken from u to 1.
double fromZenith(double theta) {
  const double u = std::cos(theta);
  const auto f = [](double v) { return v * v / 2.0 + 2.0 * v * v * v / 3.0; };
  return f(1.0) - f(u);
}

}  // namespace

double Sky::share(double from, double to) { return (fromZenith(to) - fromZenith(from)) / fromZenith(kPi / 2.0); }

Sky::Sky(const std::vector<int>& sectors) {
  if (sectors.empty()) throw std::invalid_argument("a sky needs at least one band");
  const double band = kPi / 2.0 / static_cast<double>(sectors.size());
  double turn = 0.0;  // of the band's first sector, in sectors
  for (std::size_t b = 0; b < sectors.size(); ++b) {
    const int n = sectors[b];
    if (n < 1) throw std::invalid_argument("a band of the sky needs at least one sector");
    const double from = band * static_cast<double>(b);
    const double weight = share(from, from + band) / static_cast<double>(n);
    for (int s = 0; s < n; ++s) {
      SkyDirection d;
      d.zenith = from + band / 2.0;
      d.azimuth = 2.0 * kPi * (static_cast<double>(s) + 0.5 + turn) / static_cast<double>(n);
      d.weight = weight;
      d.x = std::sin(d.zenith) * std::cos(d.azimuth);
      d.y = std::sin(d.zenith) * std::sin(d.azimuth);
      d.z = std::cos(d.zenith);
      directions_.push_back(d);
    }
    turn = turn + 0.5;
  }
}

Sky Sky::standardOvercast() { return Sky({3, 6, 9, 12, 12, 12}); }

Sky Sky::zenithOnly() {
  Sky sky;
  sky.directions_.push_back(SkyDirection{0.0, 0.0, 1.0, 0.0, 0.0, 1.0});
  return sky;
}
