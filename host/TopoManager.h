#pragma once

#include <cstddef>
#include <vector>

#include "host/OrvexExport.h"
#include "host/Prefetch.h"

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
  //
  // A walk over a large plant's axes waits for each of them to come from
  // memory, most of all where it only looks at an axis to pass it by (a
  // leaf, in a pass over the wood): an axis a few seeks ahead is asked for
  // now, so that it is there when the walk reaches it.
  BrancDUVE* seekTree(forestSeekMode mode) {
    if (dirty_) rebuild();
    if (mode == seekFirst) next_ = 0;
    if (next_ >= order_.size()) return nullptr;
    if (next_ + kSeeksAhead < order_.size()) prefetchLines<3>(order_[next_ + kSeeksAhead]);
    return order_[next_++];
  }

  // Host side. The walk order is rebuilt on the first seek after a change.
  void setRoot(Hierarc* root);
  void topologyChanged() { dirty_ = true; }
  const std::vector<BrancDUVE*>& axesInWalkOrder();

 private:
  // Far enough for the passes that only look at an axis to pass it by. The
  // first three lines of an axis hold what a walk reads first: its records,
  // its kind, its hierarchy entry, its class and its bud.
  static constexpr std::size_t kSeeksAhead = 8;

  void rebuild();

  Hierarc* root_ = nullptr;
  std::vector<BrancDUVE*> order_;
  std::vector<Hierarc*> pending_;  // rebuild's stack, kept for its capacity
  std::size_t next_ = 0;
  bool dirty_ = true;
};
