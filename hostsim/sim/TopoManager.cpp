/*
 * Lists the axes reachable from the root, each bearer ahead of what it bears, rebuilding the list
 * only when it is requested while marked dirty, as setRoot does.
 */
#include "host/TopoManager.h"

#include "host/BrancDUVE.h"
#include "host/Hierarc.h"

TopoManager::TopoManager() = default;
TopoManager::~TopoManager() = default;

void TopoManager::setRoot(Hierarc* root) {
  root_ = root;
  dirty_ = true;
}

const std::vector<BrancDUVE*>& TopoManager::axesInWalkOrder() {
  if (dirty_) rebuild();
  return order_;
}

void TopoManager::rebuild() {
  order_.clear();
  dirty_ = false;
  if (!root_ || !root_->getBranc()) return;
  // Depth first, pre-order, without recursion: branching can be deep.
  std::vector<Hierarc*>& pending = pending_;
  pending.assign(1, root_);
  while (!pending.empty()) {
    Hierarc* h = pending.back();
    pending.pop_back();
    order_.push_back(h->getBranc());
    const std::vector<BrancDUVE*>& borne = h->borne();
    // Pushed in reverse because the last one pushed is popped first: for borne A, B the stack
    // takes B then A, so A and its whole subtree are listed before B.
    for (auto it = borne.rbegin(); it != borne.rend(); ++it) {
      if (*it && (*it)->hierarc) pending.push_back((*it)->hierarc);
    }
  }
}
