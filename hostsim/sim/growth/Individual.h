#pragma once

#include <algorithm>

#include "hostsim/sim/RandomStream.h"

// A plant's own make-up, from its seed: a site and genotype factor on how
// long its shoots grow and one on how much foliage they carry, drawn once,
// before anything else the plant draws (docs/plant-description.md, the
// individual block). Two factors, not one, as height and diameter vary
// apart among trees of one site.
namespace growth {

struct Individual {
  double shootSd = 0.0;    // relative standard deviation of the woody classes' length laws
  double foliageSd = 0.0;  // the same for the leaf classes' length laws

  bool draws() const { return shootSd > 0.0 || foliageSd > 0.0; }
};

struct IndividualFactors {
  double shoot = 1.0;
  double foliage = 1.0;
};

// A draw of the plant's stream for each spread given (shoots first), each
// factor kept at 0.1 or more however far it falls.
inline IndividualFactors drawIndividual(const Individual& spread, RandomStream& stream) {
  IndividualFactors f;
  const auto draw = [&](double sd) { return sd > 0.0 ? std::max(0.1, 1.0 + sd * stream.normal()) : 1.0; };
  f.shoot = draw(spread.shootSd);
  f.foliage = draw(spread.foliageSd);
  return f;
}

}  // namespace growth
