#pragma once

#include <vector>

#include "host/OrvexExport.h"

// The diffuse light of a standard overcast sky, as a set of directions that
// the canopy's light comes from. The sky's radiance at zenith angle θ is
// proportional to (1 + 2 cos θ) / 3, so the zenith is three times as bright
// as the horizon, the same in every azimuth. The sky is cut into bands of
// equal zenith angle, each band into equal sectors of azimuth; a sector is
// one direction, at its centre, and its weight is the share of the light a
// horizontal surface under the open sky receives from it: the integral of
// radiance x cos θ over the sector. The weights add up to 1, so that the
// open sky's irradiance is 1 and anything below it is relative.
struct ORVEX_EXPORT SkyDirection {
  double zenith = 0.0;   // radians from the upward vertical
  double azimuth = 0.0;  // radians from +x toward +y
  double weight = 0.0;
  // Unit vector toward the sky.
  double x = 0.0, y = 0.0, z = 1.0;
};

class ORVEX_EXPORT Sky {
 public:
  // `sectors[b]`: the number of azimuth sectors of band b, from the zenith
  // down; every band is 90° / sectors.size() wide. The sectors of each band
  // start half a sector further round than the band above's, so that no
  // azimuth gets the directions of every band.
  explicit Sky(const std::vector<int>& sectors);

  // The sky pipesim computes with: six bands of 15°, 3, 6, 9, 12, 12 and
  // 12 sectors from the zenith down, 54 directions.
  static Sky standardOvercast();
  // A single beam from the zenith, weight 1.
  static Sky zenithOnly();

  const std::vector<SkyDirection>& directions() const { return directions_; }

  // The share of the open sky's horizontal irradiance that comes from zenith
  // angles between `from` and `to` (radians, from <= to <= π/2).
  static double share(double from, double to);

 private:
  Sky() = default;
  std::vector<SkyDirection> directions_;
};
