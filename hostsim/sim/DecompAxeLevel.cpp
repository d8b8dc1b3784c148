#include "host/DecompAxeLevel.h"

#include <stdexcept>
#include <utility>

DecompAxeLevel::DecompAxeLevel(int16_t level_, DecompAxeLevel* parent) : level(level_), parent_(parent) {}

DecompAxeLevel::~DecompAxeLevel() = default;

void DecompAxeLevel::savePosition() {
  Cursors cursors;
  cursors.fill(-1);
  for (std::size_t i = 0; i < subLevels_.size(); ++i) cursors[i] = subLevels_[i].cursor;
  savedPositions_.push_back(cursors);
}

void DecompAxeLevel::restorePosition() {
  if (savedPositions_.empty()) return;
  const Cursors& cursors = savedPositions_.back();
  for (std::size_t i = 0; i < subLevels_.size(); ++i) subLevels_[i].cursor = cursors[i];
  savedPositions_.pop_back();  // keeps the capacity: nested pairs stay allocation-free
}

Plant* DecompAxeLevel::getPlant() {
  DecompAxeLevel* top = this;
  while (top->parent_) top = top->parent_;
  return top == this ? nullptr : top->getPlant();
}

DecompAxeLevel* DecompAxeLevel::getParentOfLevel(int wanted) {
  DecompAxeLevel* e = this;
  while (e && e->level > wanted) e = e->parent_;
  return e && e->level == wanted ? e : nullptr;
}

int16_t DecompAxeLevel::positOnFirstElementOfSubLevel(int lvl) {
  SubLevel* s = subLevel(lvl);
  if (!s) return 0;
  s->cursor = s->elements.empty() ? -1 : 0;
  return s->cursor >= 0 ? 1 : 0;
}

int16_t DecompAxeLevel::positOnLastElementOfSubLevel(int lvl) {
  SubLevel* s = subLevel(lvl);
  if (!s) return 0;
  s->cursor = static_cast<int32_t>(s->elements.size()) - 1;
  return s->cursor >= 0 ? 1 : 0;
}

int16_t DecompAxeLevel::positOnNextElementOfSubLevel(int lvl) {
  SubLevel* s = subLevel(lvl);
  if (!s || s->cursor < 0 || s->cursor + 1 >= static_cast<int32_t>(s->elements.size())) return 0;
  ++s->cursor;
  return 1;
}

int16_t DecompAxeLevel::positOnPreviousElementOfSubLevel(int lvl) {
  SubLevel* s = subLevel(lvl);
  if (!s || s->cursor <= 0) return 0;
  --s->cursor;
  return 1;
}

int16_t DecompAxeLevel::positOnElementAtSubLevel(int index, int lvl) {
  SubLevel* s = subLevel(lvl);
  if (!s) return 0;
  if (index < 0 || index >= static_cast<int>(s->elements.size())) {
    s->cursor = -1;
    return 0;
  }
  s->cursor = index;
  return 1;
}

DecompAxeLevel* DecompAxeLevel::getCurrentElementOfSubLevel(int lvl) {
  const SubLevel* s = subLevel(lvl);
  return s && s->cursor >= 0 ? s->elements[s->cursor] : nullptr;
}

DecompAxeLevel* DecompAxeLevel::addChild(std::unique_ptr<DecompAxeLevel> child) {
  if (!child) throw std::logic_error("addChild: null element");
  if (child->level != level + 1) throw std::logic_error("addChild: the child must be one level below");
  child->parent_ = this;
  DecompAxeLevel* added = child.get();
  children_.push_back(std::move(child));
  // Pre-order keeps every level's list base first when the child brings its
  // own descendants.
  std::vector<DecompAxeLevel*> pending{added};
  while (!pending.empty()) {
    DecompAxeLevel* e = pending.back();
    pending.pop_back();
    for (DecompAxeLevel* a = this; a; a = a->parent_) a->indexDescendant(e);
    for (auto it = e->children_.rbegin(); it != e->children_.rend(); ++it) pending.push_back(it->get());
  }
  return added;
}

const std::vector<DecompAxeLevel*>& DecompAxeLevel::elementsOfSubLevel(int lvl) const {
  static const std::vector<DecompAxeLevel*> none;
  const SubLevel* s = subLevel(lvl);
  return s ? s->elements : none;
}

int DecompAxeLevel::currentIndexOfSubLevel(int lvl) const {
  const SubLevel* s = subLevel(lvl);
  return s ? s->cursor : -1;
}

DecompAxeLevel::SubLevel* DecompAxeLevel::subLevel(int lvl) {
  const int depth = lvl - level;
  if (depth < 1 || depth > static_cast<int>(subLevels_.size())) return nullptr;
  return &subLevels_[depth - 1];
}

const DecompAxeLevel::SubLevel* DecompAxeLevel::subLevel(int lvl) const {
  const int depth = lvl - level;
  if (depth < 1 || depth > static_cast<int>(subLevels_.size())) return nullptr;
  return &subLevels_[depth - 1];
}

void DecompAxeLevel::indexDescendant(DecompAxeLevel* element) {
  const int depth = element->level - level;
  if (depth < 1 || depth > kMaxSubLevels) return;
  if (static_cast<int>(subLevels_.size()) < depth) subLevels_.resize(depth);
  subLevels_[depth - 1].elements.push_back(element);
}
