#pragma once

#include <cstddef>
#include <vector>

#include "host/OrvexExport.h"

class BrancDUVE;
class Hierarc;

// Walks the axes of one plant, depth first from the main stem, bearers
// before what they bear, borne axes in the order they were attached.
class ORVEX_EXPORT TopoManager {
 public:
  enum forestSeekMode { seekFirst = 0, seekNext = 1 };

  TopoManager();
  ~TopoManager();

  // seekFirst: the main stem; seekNext: the axis after the one last given;
  // null after the last axis (and when the plant has none).
  BrancDUVE* seekTree(forestSeekMode mode) {
    if (dirty_) rebuild();
    if (mode == seekFirst) next_ = 0;
    if (next_ >= order_.size()) return nullptr;
    return order_[next_++];
  }

  // Host side. The walk order is rebuilt on the first seek after a change.
  void setRoot(Hierarc* root);
  void topologyChanged() { dirty_ = true; }
  const std::vector<BrancDUVE*>& axesInWalkOrder();

 private:
  void rebuild();

  Hierarc* root_ = nullptr;
  std::vector<BrancDUVE*> order_;
  std::vector<Hierarc*> pending_;  // rebuild's stack, kept for its capacity
  std::size_t next_ = 0;
  bool dirty_ = true;
};
