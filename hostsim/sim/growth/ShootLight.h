#pragma once

#include "hostsim/sim/PlantDescription.h"

// How a shoot's growth answers to the light at its apex: the factor on its
// vigour, and so on the internodes of its next growth unit and on the
// laterals they bear (docs/plant-description.md, the light block).
namespace growth {

// 1 at or above the class's saturation, 0 at or below its compensation,
// linear between; 1 for a class whose shoots do not answer to light.
inline double shootLightFactor(const ClassLight& r, double light) {
  if (!r.shootsAnswer() || light >= r.saturation) return 1.0;
  if (light <= r.compensation) return 0.0;
  return (light - r.compensation) / (r.saturation - r.compensation);
}

}  // namespace growth
