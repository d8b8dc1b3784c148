#include <cstdio>
#include <iostream>
#include <string>

#include "engine/Geom.h"
#include "engine/GeomParameters.h"
#include "host/ParamSet.h"

namespace {

// A float written in the stream's current number format.
double widen(float x) { return static_cast<double>(x); }

// Looks the key up once to test presence, then again for the value, each
// time with a fresh text of the key. False when the file lacks it.
bool readParameter(Orvex::ParamSet& params, const char* key, float* out) {
  if (params.getParameter(std::string(key)) == nullptr) return false;
  *out = params.getParameter(std::string(key))->value(nullptr, nullptr);
  return true;
}

void reportMissing(const char* key, const std::string& paramFile) {
  std::cout << geomparams::kMissingPrefix << key << geomparams::kMissingSuffix << paramFile
            << std::endl;
}

}  // namespace

bool Geom::init(void* owner) {
  std::cout << geomparams::kDefaultBanner << std::endl;
  minEffectiveRingNumber = geomparams::kDefaultMinEffectiveRingNumber;
  effectiveRingSlope = geomparams::kDefaultEffectiveRingSlope;
  leafConductiveCoeff = geomparams::kDefaultLeafConductiveCoeff;
  forkConductiveCoeff = geomparams::kDefaultForkConductiveCoeff;
  optionBiomass = geomparams::kDefaultOptionBiomass;
  plantRecordHolder = static_cast<OrvexObject*>(owner);
  initialised_ = true;
  return true;
}

bool Geom::init(const std::string& paramFile, void* owner) {
  std::cout << geomparams::kFileBanner << paramFile << std::endl;
  // Set before the file is looked at: it reads true after any failure.
  optionBiomass = true;
  initialised_ = false;

  Orvex::ParamSet params(paramFile);
  if (!params.getFile().Exists()) {
    std::perror(paramFile.c_str());
    return false;
  }

  // Absent means true; a NaN is not 0 and so counts as true; a text
  // parameter has the value 0 and so counts as false.
  float biomass = 0.0f;
  if (readParameter(params, geomparams::kOptionBiomassKey, &biomass)) optionBiomass = biomass != 0.0f;

  // Read in this order; the first missing one ends the initialisation, so
  // the fields before it hold the file's values and those after it do not.
  struct Coefficient {
    const char* key;
    float Geom::*field;
  };
  static constexpr Coefficient kCoefficients[] = {
      {geomparams::kForkConductiveCoeffKey, &Geom::forkConductiveCoeff},
      {geomparams::kLeafConductiveCoeffKey, &Geom::leafConductiveCoeff},
      {geomparams::kMinEffectiveRingNumberKey, &Geom::minEffectiveRingNumber},
      {geomparams::kEffectiveRingSlopeKey, &Geom::effectiveRingSlope},
  };
  for (const Coefficient& c : kCoefficients) {
    float value = 0.0f;
    if (!readParameter(params, c.key, &value)) {
      reportMissing(c.key, paramFile);
      return false;
    }
    this->*c.field = value;
  }

  std::cout << geomparams::kEchoOptionBiomass << (optionBiomass ? 1 : 0)
            << geomparams::kEchoForkConductiveCoeff << widen(forkConductiveCoeff)
            << geomparams::kEchoLeafConductiveCoeff << widen(leafConductiveCoeff)
            << geomparams::kEchoMinEffectiveRingNumber << widen(minEffectiveRingNumber)
            << geomparams::kEchoEffectiveRingSlope << widen(effectiveRingSlope) << std::endl;

  plantRecordHolder = static_cast<OrvexObject*>(owner);
  initialised_ = true;
  return true;
}
