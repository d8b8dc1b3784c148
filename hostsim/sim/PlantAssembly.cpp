#include "hostsim/PlantAssembly.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <utility>

#include "host/DecompAxeLevel.h"

namespace {

// A growth unit, or any element between an axis and its internodes: it has
// elements below it, and no records of the growth step.
class GrowthUnit final : public DecompAxeLevel {
 public:
  GrowthUnit(int16_t level, DecompAxeLevel* parent) : DecompAxeLevel(level, parent, &below_) {}

 private:
  SubLevels below_;
};

// An internode of a woody axis, with room for the records a growth step
// gives it (ring number, length, volume, ring surface, "us", "cs", "fc"),
// so that they lie in the element itself.
class WoodyInternode final : public DecompAxeLevel {
 public:
  // In an arena of the plant: destroyed, not deleted, by its parent.
  WoodyInternode(int16_t level, DecompAxeLevel* parent)
      : DecompAxeLevel(level, parent, nullptr, room_, kRoom, true) {}
  ~WoodyInternode() override { releaseRecords(); }

 private:
  static constexpr uint32_t kRoom = 7;
  Record room_[kRoom];
};

}  // namespace

void* PlantAssembly::Arena::allocate(std::size_t size) {
  constexpr std::size_t kAlign = alignof(std::max_align_t);
  size = (size + kAlign - 1) / kAlign * kAlign;
  if (size > left_) {
    const std::size_t chunk = size > kChunk ? size : kChunk;
    // Not zeroed: every element is constructed in place.
    chunks_.push_back(std::unique_ptr<unsigned char[]>(new unsigned char[chunk]));
    next_ = chunks_.back().get();
    left_ = chunk;
  }
  void* p = next_;
  next_ += size;
  left_ -= size;
  return p;
}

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
  DecompAxeLevel* unit = axis.addChild(DecompAxeLevel::Owned(new GrowthUnit(1, &axis)));
  topo_.topologyChanged();
  return *unit;
}

DecompAxeLevel& PlantAssembly::addInternode(BrancDUVE& axis) {
  // Growth is apical: the new internode goes under the last element of each
  // level above it, created when the axis has none yet.
  DecompAxeLevel* parent = &axis;
  for (int lvl = 1; lvl < axis.internodeLevel(); ++lvl) {
    const auto& children = parent->children();
    parent = children.empty()
                 ? parent->addChild(DecompAxeLevel::Owned(new GrowthUnit(static_cast<int16_t>(lvl), parent)))
                 : children.back().get();
  }
  const auto lvl = static_cast<int16_t>(axis.internodeLevel());
  DecompAxeLevel::Owned element;
  if (axis.axisKind == BrancDUVE::kLeafKind) {
    element.reset(new DecompAxeLevel(lvl, parent));
  } else {
    element.reset(new (internodes_.allocate(sizeof(WoodyInternode))) WoodyInternode(lvl, parent));
  }
  DecompAxeLevel* internode = parent->addChild(std::move(element));
  topo_.topologyChanged();
  return *internode;
}

void PlantAssembly::removeAxis(BrancDUVE& axis) {
  if (axis.getPlant() != &plant_ || !axis.hierarc) {
    throw std::logic_error("the axis is not an axis of plant '" + plant_.plantName + "'");
  }
  // The axes of a tree, each once: the axis, then what it bears, found in
  // turn. A leaf falling alone allocates nothing here.
  std::vector<BrancDUVE*>& doomed = doomed_;
  doomed.clear();
  doomed.push_back(&axis);
  for (std::size_t i = 0; i < doomed.size(); ++i) {
    BrancDUVE* a = doomed[i];
    geom_.forget(a);
    for (BrancDUVE* borne : a->hierarc->borne()) doomed.push_back(borne);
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
