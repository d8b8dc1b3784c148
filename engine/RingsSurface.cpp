#include <cstdint>
#include <vector>

#include "engine/Geom.h"
#include "engine/PathWalk.h"
#include "handlers/Records.h"
#include "host/Plant.h"
#include "host/PlantBuilder.h"

// All arithmetic here is float.
void Geom::computeRingsSurface(BrancDUVE* axis) {
  const int level = axis->getPlant()->plantBuilder->getLevelOfDecomposition(axis->getClassType());

  const float* leafRecord = findRecord(axis, records::kLeafSurface);
  float leafSurface = leafRecord ? *leafRecord : 0.0f;

  // Under the biomass option the leaf surface is spread over the path's
  // length as a volume. A path without length takes nothing at all.
  if (optionBiomass) {
    float total = 0.0f;
    walkPathToBase(axis, level, [&](DecompAxeLevel* element, bool) {
      if (const float* length = findRecord(element, records::kLength)) total = total + *length;
    });
    if (total == 0.0f) return;
    leafSurface = leafSurface / total;
  }

  // The increment carried down: what the element above grew by.
  float increment = 0.0f;
  walkPathToBase(axis, level, [&](DecompAxeLevel* element, bool onStartingAxis) {
    // Bearers get a fork mark; an existing one is kept, whatever the coefficient is now.
    if (forkConductiveCoeff != 1.0f && !onStartingAxis) {
      if (findRecord(element, records::kForkFactor) == nullptr) {
        attachRecord(element, records::kForkFactor, forkConductiveCoeff);
      }
    }

    float* upperRecord = findOrAttachRecord(element, records::kUpperSurface, 0.0f);
    const float upper = *upperRecord + increment;
    *upperRecord = upper;

    float* length = findRecord(element, records::kLength);
    if (length == nullptr) return;  // takes no wood; the increment passes on

    int32_t* ringNumber = findRecord(element, records::kRingNumber);
    float* conductive = findRecord(element, records::kConductiveSurface);
    if (conductive == nullptr) {
      conductive = attachRecord(element, records::kConductiveSurface, 0.0f);
      *conductive = leafSurface;
      increment = leafSurface;
    } else if (const float c = *conductive; c == 0.0f) {
      // No conductive surface yet: the whole leaf surface restarts the flow.
      *conductive = leafSurface;
      increment = leafSurface;
    } else if (upper > c) {
      // Grows by what arrives, but never past the upper surface; the deficit
      // then becomes what is carried below.
      if (increment + c > upper) {
        increment = upper - c;
        *conductive = c + (upper - c);
      } else {
        *conductive = increment + c;
      }
    } else {
      // Already covers what arrives: the flow stops here.
      increment = 0.0f;
    }

    const float wood = *length * increment;
    std::vector<float>* rings = findRecord(element, records::kRingSurface);
    if (plantRecordHolder != nullptr) {
      if (float* added = findRecord(plantRecordHolder, records::kAddedWoodVolume)) {
        *added = *added + wood;
      }
    }
    float* volume = findRecord(element, records::kVolume);
    if (volume != nullptr) *volume = *volume + wood;
    // The youngest ring is the one this step's ring pass appended.
    const bool youngestRingExists = ringNumber != nullptr && rings != nullptr && *ringNumber >= 1 &&
                                    static_cast<std::size_t>(*ringNumber) <= rings->size();
    if (youngestRingExists) {
      float& youngest = (*rings)[static_cast<std::size_t>(*ringNumber - 1)];
      youngest = youngest + increment;
    }
    if (volume != nullptr) storeBack(element, records::kVolume, volume);
    if (rings != nullptr) storeBack(element, records::kRingSurface, rings);
  });
}
