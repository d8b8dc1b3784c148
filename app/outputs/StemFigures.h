#pragma once

#include "hostsim/sim/GrowthSimulation.h"

// The stem figures of a step as the growth step reports them, read from the
// plug-in's records right after it has run (float sums in the same order,
// so that they agree with its report line to the bit).
struct StemFigures {
  float height = 0.0f;           // cumulative "length" of the stem's internodes
  float dbh = 0.0f;              // diameter where the height first reaches 130, 0 before
  float woodVolume = 0.0f;       // sum of "volume" over the woody axes, cm3
  float addedWoodVolume = 0.0f;  // the plant's "addedWoodVolume" of the step, cm3
};

// Reads them; call it between the growth step and the diameter answers,
// which consume the fork marks the DBH includes. Without `wholeWood` the
// stem alone is walked and woodVolume stays 0: a few hundred internodes
// instead of the whole plant.
StemFigures measureStem(GrowthSimulation& sim, bool wholeWood = true);
