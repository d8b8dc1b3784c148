#pragma once

#include "hostsim/sim/PlantDescription.h"
#include "hostsim/sim/light/AxisLight.h"

// How a shoot's growth answers to the light at its apex: the factor on its
// vigour, and so on the internodes of its next growth unit and on the
// laterals they bear (docs/plant-description.md, the light block).
namespace growth {

// The light a shoot of `order` grows by. A branch by the light at its own
// apex, where its next growth unit grows: branches are autonomous, each
// paying for its growth with its own leaves. The leader (order 0) by the
// plant's crown: height growth is paid for by the whole crown, so that it
// falls once the tree as a whole is shaded; a stem class saturating below
// its branches makes it the last to suffer.
inline double shootLight(int order, const AxisLight& light) { return order == 0 ? light.crown : light.apex; }

// 1 at or above the class's saturation, 0 at or below its compensation,
// linear between; 1 for a class whose shoots do not answer to light.
inline double shootLightFactor(const ClassLight& r, double light) {
  if (!r.shootsAnswer() || light >= r.saturation) return 1.0;
  if (light <= r.compensation) return 0.0;
  return (light - r.compensation) / (r.saturation - r.compensation);
}

}  // namespace growth
