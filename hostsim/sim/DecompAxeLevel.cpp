#include "host/DecompAxeLevel.h"

#include <stdexcept>
#include <utility>

DecompAxeLevel::DecompAxeLevel(int16_t level_, DecompAxeLevel* parent) : level(level_), parent_(parent) {}

DecompAxeLevel::DecompAxeLevel(int16_t level_, DecompAxeLevel* parent, SubLevels* below, Record* room,
                               uint32_t capacity, bool inArena)
    : OrvexObject(room, capacity), level(level_), inArena_(inArena), parent_(parent), below_(below) {}

void DecompAxeLevel::Disposer::operator()(DecompAxeLevel* e) const {
  if (!e) return;
  if (e->inArena_) {
    e->~DecompAxeLevel();
  } else {
    delete e;
  }
}

DecompAxeLevel::~DecompAxeLevel() = default;

Plant* DecompAxeLevel::getPlant() {
  DecompAxeLevel* top = this;
  while (top->parent_) top = top->parent_;
  return top == this ? nullptr : top->getPlant();
}

const std::vector<DecompAxeLevel::Owned>& DecompAxeLevel::children() const {
  static const std::vector<Owned> none;
  return below_ ? below_->children : none;
}

DecompAxeLevel* DecompAxeLevel::addChild(Owned child) {
  if (!child) throw std::logic_error("addChild: null element");
  if (!below_) throw std::logic_error("addChild: the element has no sub-levels");
  if (child->level != level + 1) throw std::logic_error("addChild: the child must be one level below");
  child->parent_ = this;
  DecompAxeLevel* added = child.get();
  below_->children.push_back(std::move(child));
  // Pre-order keeps every level's list base first when the child brings its
  // own descendants.
  std::vector<DecompAxeLevel*> pending{added};
  while (!pending.empty()) {
    DecompAxeLevel* e = pending.back();
    pending.pop_back();
    for (DecompAxeLevel* a = this; a; a = a->parent_) a->indexDescendant(e);
    if (e->below_) {
      const auto& grandChildren = e->below_->children;
      for (auto it = grandChildren.rbegin(); it != grandChildren.rend(); ++it) pending.push_back(it->get());
    }
  }
  return added;
}

void DecompAxeLevel::indexDescendant(DecompAxeLevel* element) {
  const int depth = element->level - level;
  if (!below_ || depth < 1 || depth > kMaxSubLevels) return;
  if (below_->depth < depth) below_->depth = depth;
  below_->levels[depth - 1].elements.push_back(element);
}
