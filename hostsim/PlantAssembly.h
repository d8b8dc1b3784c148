#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/AxisClass.h"
#include "host/BrancDUVE.h"
#include "host/GeomManager.h"
#include "host/Hierarc.h"
#include "host/OrvexExport.h"
#include "host/Plant.h"
#include "host/PlantBuilder.h"
#include "host/TopoManager.h"
#include "hostsim/sim/ChunkStore.h"

class BlockPool;
class OrvexObject;

// One plant built in code: its classes, axes, hierarchy and managers. The
// assembly owns everything it creates; destroying it releases the axes,
// their elements and every record they carry.
//
//   PlantAssembly a("forest/oak");
//   a.defineClass(stemClass);
//   BrancDUVE& stem = a.addMainStem("stem");
//   a.addGrowthUnit(stem);
//   DecompAxeLevel& e = a.addInternode(stem);
//   BrancDUVE& leaf = a.addLateral(stem, 0, "leaf", 0.0);
class ORVEX_EXPORT PlantAssembly {
 public:
  explicit PlantAssembly(std::string plantName);
  ~PlantAssembly();
  PlantAssembly(const PlantAssembly&) = delete;
  PlantAssembly& operator=(const PlantAssembly&) = delete;

  // Classes must be defined before axes of them are added.
  const AxisClass& defineClass(const AxisClass& axisClass);

  // The root axis; its bud is set to `budTime`. Throws std::logic_error
  // when the plant has one already or the class is unknown.
  BrancDUVE& addMainStem(const std::string& classType, double budTime = 0.0);
  // An axis borne by the internode at `bearerIndex` of `bearer`.
  BrancDUVE& addLateral(BrancDUVE& bearer, int32_t bearerIndex, const std::string& classType,
                        double budTime);
  // The same two with the axis's own rules: a variant of a defined class,
  // under its name, that the caller keeps for as long as the axis lives.
  BrancDUVE& addMainStem(const AxisClass& variant, double budTime);
  BrancDUVE& addLateral(BrancDUVE& bearer, int32_t bearerIndex, const AxisClass& variant, double budTime);
  // A new growth unit (level 1) at the top of the axis.
  DecompAxeLevel& addGrowthUnit(BrancDUVE& axis);
  // A new internode at the top of the axis, in its last growth unit when the
  // class has growth units (one is added when there is none yet).
  DecompAxeLevel& addInternode(BrancDUVE& axis);
  // Removes the axis and everything it bears; their records are released.
  // Constant time per axis removed (its bearer's list of borne axes aside).
  void removeAxis(BrancDUVE& axis);
  // Between calls to the plug-in: moves an internode's values into the
  // internode (OrvexObject::settleValues), a woody internode's ring
  // surfaces included. For an internode of one of this assembly's axes.
  // Between steps nearly every internode has nothing new: that is decided
  // here, without a call.
  void settleInternode(const BrancDUVE& axis, DecompAxeLevel& internode) {
    if (internode.hasUnsettledValues()) settleNewValues(axis, internode);
  }

  Plant& plant() { return plant_; }
  PlantBuilder& builder() { return builder_; }
  TopoManager& topoManager() { return topo_; }
  GeomManager& geomManager() { return geom_; }
  BrancDUVE* mainStem() { return mainStem_; }
  // The owner to give StartPlugin and every notification for this plant.
  void* owner() { return static_cast<OrvexObject*>(&plant_); }
  // Axes in the order they were added.
  std::vector<BrancDUVE*> axes() const;
  std::size_t axisCount() const { return axes_.size() - deadSlots_; }

 private:
  BrancDUVE& makeAxis(const AxisClass& axisClass, double budTime);
  const AxisClass& definedClass(const std::string& classType) const;
  // Destroys an axis made here and frees its memory: a leaf's block goes
  // back to the pool.
  void dispose(BrancDUVE* axis);
  void settleNewValues(const BrancDUVE& axis, DecompAxeLevel& internode);

  // Memory handed out in order, in large chunks, and freed all at once.
  class Arena {
   public:
    void* allocate(std::size_t size);

   private:
    ChunkStore chunks_;
    unsigned char* next_ = nullptr;
    std::size_t left_ = 0;
  };

  PlantBuilder builder_;
  Plant plant_;
  TopoManager topo_;
  GeomManager geom_;
  // Leaves, each with its hierarchy entry and first internode in one block,
  // reused as leaves fall and others come. Declared before the axes: it
  // outlives them.
  std::unique_ptr<BlockPool> leaves_;
  // Woody internodes, in the order they grow, so that an axis's internodes
  // and their records lie together. Woody axes never leave a growing plant;
  // one that is removed leaves its internodes' memory here until the plant
  // goes. Declared before the axes: it outlives them.
  Arena internodes_;
  // The key numbers in the record slots of the woody internode settled
  // last, handed to every new one (see OrvexObject::hintSlotKeys).
  static constexpr uint32_t kWoodyRecordSlots = 7;
  uint32_t woodyKeys_[kWoodyRecordSlots] = {};
  // The axes, each with its hierarchy entry, in the order they were added,
  // owned here (see dispose); a removed axis leaves an empty slot until half
  // of them are empty, so that leaves falling one by one cost a constant
  // each rather than a pass over the plant. An axis knows its slot
  // (BrancDUVE::assemblySlot).
  std::vector<BrancDUVE*> axes_;
  std::size_t deadSlots_ = 0;
  std::vector<BrancDUVE*> doomed_;  // removeAxis's list, kept for its capacity
  BrancDUVE* mainStem_ = nullptr;
};
