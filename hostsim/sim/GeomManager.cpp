#include "host/GeomManager.h"

#include <memory>

#include "host/BrancDUVE.h"

GeomBranc::~GeomBranc() = default;

GeomManager::GeomManager(TopoManager* topo) : topo_(topo) {}

GeomManager::~GeomManager() = default;

GeomBranc& GeomManager::geomBrancOf(BrancDUVE* axis) {
  std::unique_ptr<GeomBranc>& slot = axis->geomBranc;
  if (!slot) {
    slot = std::make_unique<GeomBrancCone>();
    slot->hierarc = axis->hierarc;
  }
  // Internodes only ever grow at the top, so the records follow by appending.
  const std::vector<DecompAxeLevel*>& internodes = axis->elementsOfSubLevel(axis->internodeLevel());
  std::vector<GeomElem>& elements = slot->elements;
  if (elements.size() == internodes.size()) return *slot;
  if (elements.size() > internodes.size()) elements.resize(internodes.size());
  // Exactly the internodes: a growing axis's records are copied once a step,
  // less work than the step's own walk over them, where doubling would leave
  // up to as many unused.
  elements.reserve(internodes.size());
  for (std::size_t i = elements.size(); i < internodes.size(); ++i) {
    GeomElem e;
    e.brancGeom = slot.get();
    e.element = internodes[i];
    elements.push_back(e);
  }
  return *slot;
}

const GeomBranc* GeomManager::findGeomBranc(const BrancDUVE* axis) const { return axis->geomBranc.get(); }

void GeomManager::forget(BrancDUVE* axis) { axis->geomBranc.reset(); }
