#include <iostream>
#include <string>

#include "engine/CylinderDiameter.h"
#include "engine/Geom.h"
#include "engine/PlantName.h"
#include "handlers/Records.h"
#include "host/BrancDUVE.h"
#include "host/GeomManager.h"
#include "host/Hierarc.h"
#include "host/Plant.h"
#include "host/PlantBuilder.h"
#include "host/Scheduler.h"
#include "host/TopoManager.h"

namespace {

// Breast height, in the host's length unit read as cm.
constexpr float kBreastHeight = 130.0f;
// cm^3 per m^3: the report gives the wood volume in m^3.
constexpr float kCubicCentimetresPerCubicMetre = 1000000.0f;

bool isLeafAxis(const BrancDUVE* axis) { return axis->axisKind == BrancDUVE::kLeafKind; }

double widen(float x) { return static_cast<double>(x); }

// The forest walk: the topology manager is asked afresh before every seek.
BrancDUVE* firstAxis(GeomManager* geometry) {
  return geometry->getTopoManager()->seekTree(TopoManager::seekFirst);
}
BrancDUVE* nextAxis(GeomManager* geometry) {
  return geometry->getTopoManager()->seekTree(TopoManager::seekNext);
}

template <class Visit>
void forEachAxis(GeomManager* geometry, Visit&& visit) {
  for (BrancDUVE* axis = firstAxis(geometry); axis != nullptr; axis = nextAxis(geometry)) visit(axis);
}

}  // namespace

void Geom::on_notify(const messageOrvexBeginGeomCompute&, Orvex::paramMsg* param) {
  // An engine whose initialisation failed has parameters it must not use.
  if (!initialised_) return;
  if (param == nullptr || param->subject == nullptr) return;

  // At most one step per clock value. The float clock widened to double
  // compares unequal to a clock a float cannot hold, which then reruns.
  if (widen(lastComputeTime) == Scheduler::instance()->getTopClock()) return;

  if (plantRecordHolder != nullptr) {
    *findOrAttachRecord(plantRecordHolder, records::kAddedWoodVolume, 0.0f) = 0.0f;
  }

  auto* geometry = static_cast<GeomManager*>(param->subject);
  BrancDUVE* first = firstAxis(geometry);
  if (first == nullptr) return;  // nothing grows, nothing to report
  // One level for every axis of the step, taken from the first axis's class.
  const int level =
      first->getPlant()->plantBuilder->getLevelOfDecomposition(std::string(first->getClassType()));

  // Pass 1: reset this step's accumulators, going on with the walk above.
  for (BrancDUVE* axis = first; axis != nullptr; axis = nextAxis(geometry)) {
    if (isLeafAxis(axis)) continue;
    *findOrAttachRecord(axis, records::kLeafSurface, 0.0f) = 0.0f;
    axis->savePosition();
    if (axis->positOnLastElementOfSubLevel(level)) {
      do {
        if (DecompAxeLevel* internode = axis->getCurrentEntn()) {
          if (float* upper = findRecord(internode, records::kUpperSurface)) *upper = 0.0f;
        }
      } while (axis->positOnPreviousElementOfSubLevel(level));
    }
    axis->restorePosition();
  }

  // Pass 2: every leaf hands its conductivity to the axes that bear it. A
  // bearer without "leaf surface" was not reset as a woody axis: skipped.
  forEachAxis(geometry, [&](BrancDUVE* axis) {
    if (!isLeafAxis(axis)) return;
    const float conductivity = computeBranchUpperConductivity(axis);
    for (Hierarc* entry : axis->hierarcList) {
      if (entry == nullptr) continue;
      BrancDUVE* bearer = entry->getBearer()->getBranc();
      if (float* leafSurface = findRecord(bearer, records::kLeafSurface)) {
        *leafSurface = conductivity + *leafSurface;
      }
    }
  });

  // Pass 3: a new ring on every internode, top to base.
  forEachAxis(geometry, [&](BrancDUVE* axis) {
    if (isLeafAxis(axis)) return;
    axis->savePosition();
    if (axis->positOnLastElementOfSubLevel(level)) {
      do {
        createRingOnCurrentInternode(axis, level);
      } while (axis->positOnPreviousElementOfSubLevel(level));
    }
    axis->restorePosition();
  });

  // Pass 4: leaf surfaces down to the base of the plant.
  forEachAxis(geometry, [&](BrancDUVE* axis) {
    if (isLeafAxis(axis)) return;
    axis->savePosition();
    if (axis->positOnFirstElementOfSubLevel(level)) computeRingsSurface(axis);
    axis->restorePosition();
  });

  // Pass 5: the plant's wood volume.
  float woodVolume = 0.0f;
  forEachAxis(geometry, [&](BrancDUVE* axis) {
    if (isLeafAxis(axis)) return;
    axis->savePosition();
    if (axis->positOnFirstElementOfSubLevel(level)) {
      do {
        if (DecompAxeLevel* element = axis->getCurrentElementOfSubLevel(level)) {
          if (const float* volume = findRecord(element, records::kVolume)) woodVolume = woodVolume + *volume;
        }
      } while (axis->positOnNextElementOfSubLevel(level));
    }
    axis->restorePosition();
  });

  // Pass 6: up the stem (the first axis, whatever its kind) for its height
  // and its diameter at breast height.
  BrancDUVE* stem = firstAxis(geometry);
  if (stem == nullptr) return;
  float height = 0.0f;
  float dbh = 0.0f;
  stem->savePosition();
  bool positioned = stem->positOnFirstElementOfSubLevel(level) != 0;
  while (positioned) {
    if (DecompAxeLevel* element = stem->getCurrentElementOfSubLevel(level)) {
      const float* length = findRecord(element, records::kLength);
      if (length != nullptr) height = height + *length;
      // A NaN height never reaches breast height.
      if (height >= kBreastHeight && dbh == 0.0f) {
        const float* volume = findRecord(element, records::kVolume);
        // Without a length there is no cylinder: no DBH here, try the next element.
        if (volume != nullptr && length != nullptr) {
          dbh = static_cast<float>(cylinderDiameter(*volume, *length));
          if (const float* fork = findRecord(element, records::kForkFactor)) dbh = dbh * *fork;
        }
      }
    }
    positioned = stem->positOnNextElementOfSubLevel(level) != 0;
  }
  stem->restorePosition();

  const std::string plant = shortPlantName(stem->getPlant()->plantName);
  const float slenderness = height / dbh;  // inf or NaN below breast height, as printed
  const float cubicMetres = woodVolume / kCubicCentimetresPerCubicMetre;
  const float age = static_cast<float>(Scheduler::instance()->getTopClock());
  std::cout << "stem lng = " << widen(height) << " dbh = " << widen(dbh) << " H/D "
            << widen(slenderness) << " woodvolume = " << widen(cubicMetres) << " plant = " << plant
            << " age = " << widen(age) << std::endl;

  lastComputeTime = static_cast<float>(Scheduler::instance()->getTopClock());
}
