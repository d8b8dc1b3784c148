#include "host/DecompAxeLevel.h"

#include <stdexcept>
#include <string>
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

void DecompAxeLevel::SubLevels::releaseChildren() {
  for (DecompAxeLevel* child : levels()[0].elements) Disposer{}(child);
  levels()[0].elements.clear();
}

DecompAxeLevel* DecompAxeLevel::addChild(Owned child) {
  if (!child) throw std::logic_error("addChild: null element");
  if (!below_) throw std::logic_error("addChild: the element has no sub-levels");
  if (child->level != level + 1) throw std::logic_error("addChild: the child must be one level below");
  // Checked before anything changes: every element above keeps room for the
  // deepest level the child brings.
  const int deepest = child->level + (child->below_ ? child->below_->depth : 0);
  for (const DecompAxeLevel* a = this; a; a = a->parent_) {
    if (!a->below_ || deepest - a->level > a->below_->room) {
      throw std::logic_error("addChild: no room for level " + std::to_string(deepest) + " below level " +
                             std::to_string(a->level));
    }
  }
  // Listed first among this element's children, which owns it from then on.
  DecompAxeLevel* added = child.get();
  below_->levels()[0].elements.push_back(added);
  child.release();
  added->parent_ = this;
  if (below_->depth < 1) below_->depth = 1;
  // Pre-order keeps every level's list base first when the child brings its
  // own descendants.
  std::vector<DecompAxeLevel*> pending{added};
  while (!pending.empty()) {
    DecompAxeLevel* e = pending.back();
    pending.pop_back();
    // The child is on this element's list already.
    for (DecompAxeLevel* a = e == added ? this->parent_ : this; a; a = a->parent_) a->indexDescendant(e);
    const auto& grandChildren = e->children();
    for (auto it = grandChildren.rbegin(); it != grandChildren.rend(); ++it) pending.push_back(*it);
  }
  return added;
}

void DecompAxeLevel::indexDescendant(DecompAxeLevel* element) {
  const int depth = element->level - level;
  if (below_->depth < depth) below_->depth = depth;
  below_->levels()[depth - 1].elements.push_back(element);
}

void DecompAxeLevel::saveDeeper() {
  // resize keeps the capacity on the way down: deeper nested pairs stay
  // allocation-free once the stack has grown
  SubLevels* b = below_;
  if (!b->savedDeeper) b->savedDeeper = std::make_unique<std::vector<int32_t>>();
  std::vector<int32_t>& deeper = *b->savedDeeper;
  const auto room = static_cast<std::size_t>(b->room);
  const std::size_t at = deeper.size();
  deeper.resize(at + room);
  for (std::size_t i = 0; i < room; ++i) deeper[at + i] = b->levels()[i].cursor;
  ++b->savedCount;
}

void DecompAxeLevel::restoreDeeper() {
  SubLevels* b = below_;
  --b->savedCount;
  std::vector<int32_t>& deeper = *b->savedDeeper;
  const auto room = static_cast<std::size_t>(b->room);
  const std::size_t at = deeper.size() - room;
  for (std::size_t i = 0; i < room; ++i) b->levels()[i].cursor = deeper[at + i];
  deeper.resize(at);
}
