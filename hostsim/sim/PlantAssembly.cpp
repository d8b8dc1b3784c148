#include "hostsim/PlantAssembly.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "host/DecompAxeLevel.h"
#include "hostsim/sim/BlockPool.h"

namespace {

// A growth unit, or any element between an axis and its internodes: it has
// `Levels` levels of elements below it, and no records of the growth step.
template <int Levels>
class GrowthUnit final : public DecompAxeLevel {
 public:
  GrowthUnit(int16_t level, DecompAxeLevel* parent) : DecompAxeLevel(level, parent, &below_) {}

 private:
  SubLevelsRoom<Levels> below_;
};

// An element at `level` of an axis whose internodes are at `internodeLevel`.
DecompAxeLevel* newGrowthUnit(int16_t level, int internodeLevel, DecompAxeLevel* parent) {
  switch (internodeLevel - level) {
    case 1: return new GrowthUnit<1>(level, parent);
    case 2: return new GrowthUnit<2>(level, parent);
    default: return new GrowthUnit<3>(level, parent);
  }
}

// An axis with its hierarchy entry and the state of its sub-levels in
// itself, room for `Levels`: its class's internode level.
template <int Levels>
class AxisWithRoom final : public BrancDUVE {
 public:
  AxisWithRoom(Plant* plant, const AxisClass& axisClass) : BrancDUVE(plant, axisClass, &below_), entry(this) {}

  Hierarc entry;

 private:
  SubLevelsRoom<Levels> below_;
};

template <int Levels>
BrancDUVE* newAxis(Plant* plant, const AxisClass& axisClass, Hierarc*& entry) {
  auto* axis = new AxisWithRoom<Levels>(plant, axisClass);
  entry = &axis->entry;
  return axis;
}

BrancDUVE* newAxis(Plant* plant, const AxisClass& axisClass, Hierarc*& entry) {
  switch (axisClass.internodeLevel) {
    case 1: return newAxis<1>(plant, axisClass, entry);
    case 2: return newAxis<2>(plant, axisClass, entry);
    case 3: return newAxis<3>(plant, axisClass, entry);
    default: return newAxis<4>(plant, axisClass, entry);
  }
}

// An internode of a woody axis, with room for the records a growth step
// gives it (ring number, length, volume, ring surface, "us", "cs", "fc"),
// so that they lie in the element itself.
class WoodyInternode final : public DecompAxeLevel {
 public:
  static constexpr uint32_t kRoom = 7;

  // In an arena of the plant: destroyed, not deleted, by its parent.
  // `keys`: the slots' key numbers of an internode that has its records,
  // which this one will most likely take as well (kRoom of them).
  WoodyInternode(int16_t level, DecompAxeLevel* parent, const uint32_t* keys)
      : DecompAxeLevel(level, parent, nullptr, room_, kRoom, true) {
    hintSlotKeys(keys, kRoom);
  }
  ~WoodyInternode() override {
    releaseRecords();
    if (vectorSettled_) std::launder(reinterpret_cast<std::vector<float>*>(ringsRoom_))->~vector();
  }

  // The values move into the element: the numbers into their records, the
  // ring surfaces into the room beside them. True when the internode carries
  // more records than when it last said so: the key numbers of its slots
  // are then worth handing on (the decomposition gives it four, its first
  // step three more).
  bool settle() {
    settleValues();
    if (!vectorSettled_) vectorSettled_ = settleVectorInto(ringsRoom_);
    const std::size_t records = std::min<std::size_t>(additionalDataCount(), UINT8_MAX);
    if (records <= recordsHandedOn_) return false;
    recordsHandedOn_ = static_cast<uint8_t>(records);
    return true;
  }
  void keysOfSlots(uint32_t* keys) const { slotKeys(keys, kRoom); }

 private:
  Record room_[kRoom] = {};
  alignas(std::vector<float>) unsigned char ringsRoom_[sizeof(std::vector<float>)];
};

// An internode of a leaf: no records of the growth step, and its memory the
// leaf's.
class LeafInternode final : public DecompAxeLevel {
 public:
  LeafInternode(int16_t level, DecompAxeLevel* parent) : DecompAxeLevel(level, parent, nullptr, nullptr, 0, true) {}
};

// A leaf axis whose internodes are its first level, in one block of its
// plant's leaf pool, together with its hierarchy entry and room for its
// first internode (a leaf has one). The assembly places it in a block and
// gives the block back when the leaf goes (PlantAssembly::dispose).
class LeafAxis final : public BrancDUVE {
 public:
  LeafAxis(Plant* plant, const AxisClass& axisClass) : BrancDUVE(plant, axisClass, &below_), entry(this) {}

  Hierarc entry;
  // The internode is destroyed by its parent (this axis) and leaves the
  // memory here. Elements are never taken off an axis: the room is free
  // while the axis has none.
  DecompAxeLevel* placeFirstInternode(int16_t level, DecompAxeLevel* parent) {
    if (!children().empty()) return nullptr;
    return new (internodeRoom_) LeafInternode(level, parent);
  }

 private:
  alignas(LeafInternode) unsigned char internodeRoom_[sizeof(LeafInternode)];
  // After the internode's room: destroys the internode while it stands.
  SubLevelsRoom<1> below_;
};

}  // namespace

void* PlantAssembly::Arena::allocate(std::size_t size) {
  // Every element placed here has the alignment of a pointer, and sizes a
  // multiple of it.
  constexpr std::size_t kAlign = alignof(void*);
  size = (size + kAlign - 1) / kAlign * kAlign;
  if (size > left_) {
    next_ = chunks_.take(size, left_);
  }
  void* p = next_;
  next_ += size;
  left_ -= size;
  return p;
}

PlantAssembly::PlantAssembly(std::string plantName)
    : plant_(&builder_, std::move(plantName)),
      geom_(&topo_),
      leaves_(std::make_unique<BlockPool>(sizeof(LeafAxis))) {}

PlantAssembly::~PlantAssembly() {
  for (BrancDUVE* axis : axes_) dispose(axis);
}

void PlantAssembly::dispose(BrancDUVE* axis) {
  if (!axis) return;
  if (auto* leaf = dynamic_cast<LeafAxis*>(axis)) {
    leaf->~LeafAxis();
    leaves_->release(leaf);
  } else {
    delete axis;
  }
}

const AxisClass& PlantAssembly::defineClass(const AxisClass& axisClass) {
  if (axisClass.internodeLevel < 1 || axisClass.internodeLevel > DecompAxeLevel::kMaxSubLevels) {
    throw std::logic_error("axis class '" + axisClass.name + "': internode level " +
                           std::to_string(axisClass.internodeLevel) + " out of range");
  }
  return builder_.addClass(axisClass);
}

const AxisClass& PlantAssembly::definedClass(const std::string& classType) const {
  const AxisClass* axisClass = builder_.findClass(classType);
  if (!axisClass) throw std::logic_error("unknown axis class '" + classType + "'");
  return *axisClass;
}

BrancDUVE& PlantAssembly::makeAxis(const AxisClass& axisClass, double budTime) {
  // Room for the axis first: once made, nothing may fail before it is listed.
  if (axes_.size() == axes_.capacity()) axes_.reserve(2 * axes_.size() + 16);
  Hierarc* entry = nullptr;
  BrancDUVE* made = nullptr;
  if (axisClass.axisKind == BrancDUVE::kLeafKind && axisClass.internodeLevel == 1) {
    void* block = leaves_->allocate();
    LeafAxis* leaf = nullptr;
    try {
      leaf = new (block) LeafAxis(&plant_, axisClass);
    } catch (...) {
      leaves_->release(block);
      throw;
    }
    entry = &leaf->entry;
    made = leaf;
  } else {
    made = newAxis(&plant_, axisClass, entry);
  }
  BrancDUVE& axis = *made;
  axes_.push_back(made);
  axis.assemblySlot = axes_.size() - 1;
  axis.getBud()->budTime = budTime;
  axis.hierarc = entry;
  axis.hierarcList = {entry};
  return axis;
}

BrancDUVE& PlantAssembly::addMainStem(const std::string& classType, double budTime) {
  return addMainStem(definedClass(classType), budTime);
}

BrancDUVE& PlantAssembly::addMainStem(const AxisClass& variant, double budTime) {
  definedClass(variant.name);
  if (mainStem_) throw std::logic_error("the plant has a main stem already");
  BrancDUVE& stem = makeAxis(variant, budTime);
  mainStem_ = &stem;
  topo_.setRoot(stem.hierarc);
  return stem;
}

BrancDUVE& PlantAssembly::addLateral(BrancDUVE& bearer, int32_t bearerIndex, const std::string& classType,
                                     double budTime) {
  return addLateral(bearer, bearerIndex, definedClass(classType), budTime);
}

BrancDUVE& PlantAssembly::addLateral(BrancDUVE& bearer, int32_t bearerIndex, const AxisClass& variant,
                                     double budTime) {
  if (bearer.getPlant() != &plant_ || !bearer.hierarc) {
    throw std::logic_error("the bearer is not an axis of plant '" + plant_.plantName + "'");
  }
  definedClass(variant.name);
  const std::size_t count = bearer.elementsOfSubLevel(bearer.internodeLevel()).size();
  if (bearerIndex < 0 || static_cast<std::size_t>(bearerIndex) >= count) {
    throw std::logic_error("bearer index " + std::to_string(bearerIndex) + " outside the bearer's " +
                           std::to_string(count) + " internodes");
  }
  BrancDUVE& lateral = makeAxis(variant, budTime);
  lateral.hierarc->attachTo(bearer.hierarc, bearerIndex);
  topo_.topologyChanged();
  return lateral;
}

DecompAxeLevel& PlantAssembly::addGrowthUnit(BrancDUVE& axis) {
  if (axis.internodeLevel() < 2) {
    throw std::logic_error("axis class '" + axis.getClassType() + "' has no growth units");
  }
  DecompAxeLevel* unit = axis.addChild(DecompAxeLevel::Owned(newGrowthUnit(1, axis.internodeLevel(), &axis)));
  topo_.topologyChanged();
  return *unit;
}

DecompAxeLevel& PlantAssembly::addInternode(BrancDUVE& axis) {
  // Growth is apical: the new internode goes under the last element of each
  // level above it, created when the axis has none yet.
  DecompAxeLevel* parent = &axis;
  for (int lvl = 1; lvl < axis.internodeLevel(); ++lvl) {
    const auto& children = parent->children();
    parent = children.empty() ? parent->addChild(DecompAxeLevel::Owned(
                                    newGrowthUnit(static_cast<int16_t>(lvl), axis.internodeLevel(), parent)))
                              : children.back();
  }
  const auto lvl = static_cast<int16_t>(axis.internodeLevel());
  DecompAxeLevel::Owned element;
  if (axis.axisKind == BrancDUVE::kLeafKind) {
    auto* leaf = dynamic_cast<LeafAxis*>(&axis);
    DecompAxeLevel* placed = leaf && parent == &axis ? leaf->placeFirstInternode(lvl, parent) : nullptr;
    element.reset(placed ? placed : new DecompAxeLevel(lvl, parent));
  } else {
    static_assert(alignof(WoodyInternode) <= alignof(void*), "the arena aligns its elements to a pointer");
    static_assert(WoodyInternode::kRoom == kWoodyRecordSlots, "one key number per slot");
    element.reset(new (internodes_.allocate(sizeof(WoodyInternode))) WoodyInternode(lvl, parent, woodyKeys_));
  }
  DecompAxeLevel* internode = parent->addChild(std::move(element));
  topo_.topologyChanged();
  return *internode;
}

void PlantAssembly::settleNewValues(const BrancDUVE& axis, DecompAxeLevel& internode) {
  // Every internode of a woody axis of the assembly is a WoodyInternode.
  if (axis.axisKind != BrancDUVE::kLeafKind && internode.level == axis.internodeLevel() &&
      internode.inArena()) {
    auto& woody = static_cast<WoodyInternode&>(internode);
    // What the plug-in gave this one, the next new ones will most likely get.
    // Slots it leaves free keep the numbers an earlier internode gave them.
    if (woody.settle()) {
      uint32_t keys[kWoodyRecordSlots];
      woody.keysOfSlots(keys);
      for (uint32_t i = 0; i < kWoodyRecordSlots; ++i) {
        if (keys[i] != 0) woodyKeys_[i] = keys[i];
      }
    }
  } else {
    internode.settleValues();
  }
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
    BrancDUVE*& slot = axes_[a->assemblySlot];
    dispose(slot);
    slot = nullptr;
    ++deadSlots_;
  }
  if (2 * deadSlots_ > axes_.size()) {
    axes_.erase(std::remove_if(axes_.begin(), axes_.end(), [](const BrancDUVE* a) { return !a; }),
                axes_.end());
    for (std::size_t i = 0; i < axes_.size(); ++i) axes_[i]->assemblySlot = i;
    deadSlots_ = 0;
  }
}

std::vector<BrancDUVE*> PlantAssembly::axes() const {
  std::vector<BrancDUVE*> list;
  list.reserve(axisCount());
  for (BrancDUVE* a : axes_) {
    if (a) list.push_back(a);
  }
  return list;
}
