#pragma once

#include <cstdint>

#include "host/BrancDUVE.h"
#include "host/DecompAxeLevel.h"
#include "host/Hierarc.h"

// Visits the path from the axis's last element at `level` down to the base
// of the plant: the axis from its top to its first element, then each bearer
// from the element bearing the axis above to its first element, ending with
// the root axis. visit(element, onStartingAxis) runs once per element.
//
// Each axis is walked inside its own save/restore pair, so every axis is left
// where it stood. A positioning that fails leaves no current element; such a
// null element is not visited.
template <class Visit>
void walkPathToBase(BrancDUVE* start, int level, Visit&& visit) {
  Hierarc* entry = start->hierarc;
  bool onStartingAxis = true;
  int32_t insertion = 0;
  while (entry != nullptr) {
    BrancDUVE* axis = entry->getBranc();
    axis->savePosition();
    if (onStartingAxis) {
      axis->positOnLastElementOfSubLevel(level);
    } else {
      axis->positOnElementAtSubLevel(insertion, level);
    }
    if (DecompAxeLevel* element = axis->getCurrentElementOfSubLevel(level)) {
      visit(element, onStartingAxis);
    }
    while (axis->positOnPreviousElementOfSubLevel(level)) {
      if (DecompAxeLevel* element = axis->getCurrentElementOfSubLevel(level)) {
        visit(element, onStartingAxis);
      }
    }
    insertion = entry->bearerIndex;
    axis->restorePosition();

    Hierarc* bearer = entry->getBearer();
    if (bearer == entry) break;  // the root axis has been walked
    entry = bearer;
    onStartingAxis = false;
  }
}
