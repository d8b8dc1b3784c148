#pragma once

// The engine's parameters: file keys, default values and the lines the
// initialisations print, in one place.

namespace geomparams {

// Values held from construction on, before any initialisation. Only the clock
// and the slope are fixed by the engine's contract; the others take the
// default initialisation's values so that no field is ever unset.
inline constexpr float kConstructedLastComputeTime = 0.0f;
inline constexpr float kConstructedEffectiveRingSlope = 0.0f;

// The default initialisation. A fork coefficient of 1 means no fork mark.
inline constexpr float kDefaultMinEffectiveRingNumber = 0.0f;
inline constexpr float kDefaultEffectiveRingSlope = 1.0f;
inline constexpr float kDefaultLeafConductiveCoeff = 1.0f;
inline constexpr float kDefaultForkConductiveCoeff = 1.0f;
inline constexpr bool kDefaultOptionBiomass = true;

// File keys, spelled exactly as the parameter files give them.
inline constexpr const char* kOptionBiomassKey = "optionBiomass";  // optional
inline constexpr const char* kForkConductiveCoeffKey = "forkConductiveCoeff";
inline constexpr const char* kLeafConductiveCoeffKey = "LeafConductiveCoeff";
inline constexpr const char* kMinEffectiveRingNumberKey = "minEffectiveRingNumber";
inline constexpr const char* kEffectiveRingSlopeKey = "effectiveRingSlope";

// Lines printed on standard output.
inline constexpr const char* kDefaultBanner = "PipeModel initialisation with default values";
inline constexpr const char* kFileBanner = "initialisation pipeModel ";  // + file name
// A missing coefficient: kMissingPrefix + key + kMissingSuffix + file name.
inline constexpr const char* kMissingPrefix = "Failed finding ";
inline constexpr const char* kMissingSuffix = " parameter in file ";

// Labels of the echo line. Two differ from their keys (the slope's lacks an
// "e", the leaf coefficient's starts small); readers of old logs expect them.
inline constexpr const char* kEchoOptionBiomass = "optionBiomass ";
inline constexpr const char* kEchoForkConductiveCoeff = " forkConductiveCoeff ";
inline constexpr const char* kEchoLeafConductiveCoeff = " leafConductiveCoeff ";
inline constexpr const char* kEchoMinEffectiveRingNumber = " minEffectiveRingNumber ";
inline constexpr const char* kEchoEffectiveRingSlope = " effctiveRingSlope ";

}  // namespace geomparams
