/*
 * Subscribes the engine under its owner with starting values; an init must succeed before it
 * counts as initialised.
 */
#include "engine/Geom.h"

#include "engine/GeomParameters.h"

// The slope starts at 0, not the 1 of the default init, and a file init failing on an earlier key
// leaves it unchanged.
Geom::Geom(void* owner)
    : Orvex::subscriber<messageOrvexBeginGeomCompute>(owner),
      lastComputeTime(geomparams::kConstructedLastComputeTime),
      minEffectiveRingNumber(geomparams::kDefaultMinEffectiveRingNumber),
      effectiveRingSlope(geomparams::kConstructedEffectiveRingSlope),
      leafConductiveCoeff(geomparams::kDefaultLeafConductiveCoeff),
      forkConductiveCoeff(geomparams::kDefaultForkConductiveCoeff),
      optionBiomass(geomparams::kDefaultOptionBiomass),
      plantRecordHolder(nullptr) {}

// The subscriber base leaves the channel; the record holder is the host's.
Geom::~Geom() = default;

// The cone is never read, so null is accepted.
void Geom::diffusion(GeomBrancCone*) {}
