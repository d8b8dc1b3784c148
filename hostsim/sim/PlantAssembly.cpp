#include "hostsim/PlantAssembly.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "host/DecompAxeLevel.h"

PlantAssembly::PlantAssembly(std::string plantName)
    : plant_(&builder_, std::move(plantName)), geom_(&topo_) {}

PlantAssembly::~PlantAssembly() = default;

const AxisClass& PlantAssembly::defineClass(const AxisClass& axisClass) {
  if (axisClass.internodeLevel < 1 || axisClass.internodeLevel > DecompAxeLevel::kMaxSubLevels) {
    throw std::logic_error("axis class '" + axisClass.name + "': internode level " +
                           std::to_string(axisClass.internodeLevel) + " out of range");
  }
  return builder_.addClass(axisClass);
}

BrancDUVE& PlantAssembly::makeAxis(const std::string& classType, double budTime) {
  const AxisClass* axisClass = builder_.findClass(classType);
  if (!axisClass) throw std::logic_error("unknown axis class '" + classType + "'");
  AxisSlot slot;
  slot.axis = std::make_unique<BrancDUVE>(&plant_, *axisClass);
  slot.hierarc = std::make_unique<Hierarc>(slot.axis.get());
  BrancDUVE& axis = *slot.axis;
  axis.getBud()->budTime = budTime;
  axis.hierarc = slot.hierarc.get();
  axis.hierarcList = {slot.hierarc.get()};
  slotOf_[&axis] = axes_.size();
  axes_.push_back(std::move(slot));
  return axis;
}

BrancDUVE& PlantAssembly::addMainStem(const std::string& classType, double budTime) {
  if (mainStem_) throw std::logic_error("the plant has a main stem already");
  BrancDUVE& stem = makeAxis(classType, budTime);
  mainStem_ = &stem;
  topo_.setRoot(stem.hierarc);
  return stem;
}

BrancDUVE& PlantAssembly::addLateral(BrancDUVE& bearer, int32_t bearerIndex, const std::string& classType,
                                     double budTime) {
  if (bearer.getPlant() != &plant_ || !bearer.hierarc) {
    throw std::logic_error("the bearer is not an axis of plant '" + plant_.plantName + "'");
  }
  if (!builder_.findClass(classType)) throw std::logic_error("unknown axis class '" + classType + "'");
  const std::size_t count = bearer.elementsOfSubLevel(bearer.internodeLevel()).size();
  if (bearerIndex < 0 || static_cast<std::size_t>(bearerIndex) >= count) {
    throw std::logic_error("bearer index " + std::to_string(bearerIndex) + " outside the bearer's " +
                           std::to_string(count) + " internodes");
  }
  BrancDUVE& lateral = makeAxis(classType, budTime);
  lateral.hierarc->attachTo(bearer.hierarc, bearerIndex);
  topo_.topologyChanged();
  return lateral;
}

DecompAxeLevel& PlantAssembly::addGrowthUnit(BrancDUVE& axis) {
  if (axis.internodeLevel() < 2) {
    throw std::logic_error("axis class '" + axis.getClassType() + "' has no growth units");
  }
  DecompAxeLevel* unit = axis.addChild(std::make_unique<DecompAxeLevel>(1, &axis));
  topo_.topologyChanged();
  return *unit;
}

DecompAxeLevel& PlantAssembly::addInternode(BrancDUVE& axis) {
  // Growth is apical: the new internode goes under the last element of each
  // level above it, created when the axis has none yet.
  DecompAxeLevel* parent = &axis;
  for (int lvl = 1; lvl < axis.internodeLevel(); ++lvl) {
    const auto& children = parent->children();
    parent = children.empty() ? parent->addChild(std::make_unique<DecompAxeLevel>(lvl, parent))
                              : children.back().get();
  }
  const auto lvl = static_cast<int16_t>(axis.internodeLevel());
  DecompAxeLevel* internode = parent->addChild(std::make_unique<DecompAxeLevel>(lvl, parent));
  topo_.topologyChanged();
  return *internode;
}

void PlantAssembly::removeAxis(BrancDUVE& axis) {
  if (axis.getPlant() != &plant_ || !axis.hierarc) {
    throw std::logic_error("the axis is not an axis of plant '" + plant_.plantName + "'");
  }
  std::unordered_set<const BrancDUVE*> doomed;
  std::vector<BrancDUVE*> pending{&axis};
  while (!pending.empty()) {
    BrancDUVE* a = pending.back();
    pending.pop_back();
    doomed.insert(a);
    geom_.forget(a);
    for (BrancDUVE* borne : a->hierarc->borne()) pending.push_back(borne);
  }
  axis.hierarc->detach();
  if (&axis == mainStem_) {
    mainStem_ = nullptr;
    topo_.setRoot(nullptr);
  }
  topo_.topologyChanged();
  for (const BrancDUVE* a : doomed) {
    const auto it = slotOf_.find(a);
    axes_[it->second] = AxisSlot{};
    slotOf_.erase(it);
    ++deadSlots_;
  }
  if (2 * deadSlots_ > axes_.size()) {
    axes_.erase(std::remove_if(axes_.begin(), axes_.end(), [](const AxisSlot& s) { return !s.axis; }),
                axes_.end());
    for (std::size_t i = 0; i < axes_.size(); ++i) slotOf_[axes_[i].axis.get()] = i;
    deadSlots_ = 0;
  }
}

std::vector<BrancDUVE*> PlantAssembly::axes() const {
  std::vector<BrancDUVE*> list;
  list.reserve(axisCount());
  for (const AxisSlot& s : axes_) {
    if (s.axis) list.push_back(s.axis.get());
  }
  return list;
}
