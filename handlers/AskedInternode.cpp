/*
 * Follows a question's GeomElem through its branch geometry and hierarchy entry to the axis,
 * giving up with null at a missing link.
 */
#include "handlers/AskedInternode.h"

#include "host/BrancDUVE.h"
#include "host/GeomManager.h"
#include "host/Hierarc.h"
#include "host/Plant.h"
#include "host/PlantBuilder.h"

DecompAxeLevel* askedInternode(const Orvex::paramMsg* param) {
  if (param == nullptr || param->subject == nullptr) return nullptr;
  // The cast is unchecked, so the subject must really be a GeomElem.
  const auto* geometry = static_cast<const GeomElem*>(param->subject);
  if (geometry->brancGeom == nullptr || geometry->brancGeom->hierarc == nullptr) return nullptr;
  BrancDUVE* axis = geometry->brancGeom->hierarc->getBranc();
  if (axis == nullptr) return nullptr;
  const int level = axis->getPlant()->plantBuilder->getLevelOfDecomposition(axis->getClassType());
  return axis->getCurrentElementOfSubLevel(level);
}
