// How the stand-in host stores what it is given: a woody internode takes its
// values in (those of its decomposition before its first step), leaves come
// and go through a pool, and a block pool hands released blocks out again.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "host/AxisClass.h"
#include "host/BrancDUVE.h"
#include "framework/subscriber.h"
#include "host/DecompAxeLevel.h"
#include "host/Plant.h"
#include "hostsim/PlantAssembly.h"
#include "hostsim/sim/GrowthSimulation.h"
#include "hostsim/sim/PlantDescription.h"
#include "PluginTestSupport.h"
#include "hostsim/sim/BlockPool.h"
#include "hostsim/sim/ChunkStore.h"

namespace {

using testsupport::structuralClass;

class HostStorage : public ::testing::Test {
 protected:
  HostStorage() : plant("storage") {
    plant.defineClass(structuralClass("stem", 2));
    plant.defineClass(structuralClass("leaf", 1, BrancDUVE::kLeafKind));
    stem = &plant.addMainStem("stem");
  }
  PlantAssembly plant;
  BrancDUVE* stem;
};

// The records the decomposition gives a woody internode, as the plug-in
// makes them: each value a heap object of its own.
void equip(DecompAxeLevel& internode, float length, std::vector<float> rings) {
  internode.addAdditionalData("ring number", new int32_t(static_cast<int32_t>(rings.size())));
  internode.addAdditionalData("length", new float(length));
  internode.addAdditionalData("volume", new float(2.0f * length));
  internode.addAdditionalData("ring surface", new std::vector<float>(std::move(rings)));
}

TEST_F(HostStorage, AWoodyInternodeTakesItsValuesIn) {
  // Under the sanitizers: every heap value released once, the moved
  // vector's buffer freed with the internode, nothing leaked.
  std::vector<DecompAxeLevel*> internodes;
  for (int i = 0; i < 3; ++i) {
    internodes.push_back(&plant.addInternode(*stem));
    equip(*internodes.back(), 1.0f + i, std::vector<float>(static_cast<std::size_t>(i + 1), 0.5f));
  }
  void* heapRings = internodes[1]->getAdditionalData("ring surface");
  void* heapLength = internodes[1]->getAdditionalData("length");
  for (DecompAxeLevel* e : internodes) plant.settleInternode(*stem, *e);

  for (int i = 0; i < 3; ++i) {
    DecompAxeLevel& e = *internodes[static_cast<std::size_t>(i)];
    const auto* length = static_cast<const float*>(e.getAdditionalData("length"));
    const auto* volume = static_cast<const float*>(e.getAdditionalData("volume"));
    const auto* count = static_cast<const int32_t*>(e.getAdditionalData("ring number"));
    auto* rings = static_cast<std::vector<float>*>(e.getAdditionalData("ring surface"));
    ASSERT_TRUE(length && volume && count && rings);
    EXPECT_EQ(*length, 1.0f + i);
    EXPECT_EQ(*volume, 2.0f * (1.0f + i));
    EXPECT_EQ(*count, i + 1);
    EXPECT_EQ(*rings, std::vector<float>(static_cast<std::size_t>(i + 1), 0.5f));
    // The values now lie in the internode itself.
    const auto* begin = reinterpret_cast<const unsigned char*>(&e);
    for (const void* v : {static_cast<const void*>(length), static_cast<const void*>(rings)}) {
      const auto* p = static_cast<const unsigned char*>(v);
      EXPECT_TRUE(p > begin && p < begin + 512) << "internode " << i;
    }
    rings->push_back(1.0f);  // the plug-in's next ring, in place
  }
  EXPECT_NE(internodes[1]->getAdditionalData("ring surface"), heapRings);
  EXPECT_NE(internodes[1]->getAdditionalData("length"), heapLength);

  // Settled once; a later settle leaves every address as it is.
  void* settledRings = internodes[1]->getAdditionalData("ring surface");
  plant.settleInternode(*stem, *internodes[1]);
  EXPECT_EQ(internodes[1]->getAdditionalData("ring surface"), settledRings);
  EXPECT_EQ(static_cast<std::vector<float>*>(settledRings)->size(), 3u);

  // Renewed by a decomposition notified again: the new vector is owned.
  equip(*internodes[1], 7.0f, {9.0f});
  EXPECT_EQ(*static_cast<std::vector<float>*>(internodes[1]->getAdditionalData("ring surface")),
            std::vector<float>{9.0f});
}

bool liesIn(const void* value, const DecompAxeLevel& element) {
  const auto* begin = reinterpret_cast<const unsigned char*>(&element);
  const auto* p = static_cast<const unsigned char*>(value);
  return p > begin && p < begin + 512;
}

// Gives every new woody internode its records as the plug-in's decomposition
// handler does, each value a heap object of its own.
class DecompositionLikeThePlugin : public Orvex::subscriber<messageOrvexDecompAxeLevel> {
 public:
  explicit DecompositionLikeThePlugin(void* owner) : Orvex::subscriber<messageOrvexDecompAxeLevel>(owner) {}
  void on_notify(const messageOrvexDecompAxeLevel&, Orvex::paramMsg* param) override {
    auto* element = static_cast<DecompAxeLevel*>(param->subject);
    auto* axis = static_cast<BrancDUVE*>(element->getParentOfLevel(0));
    if (axis->axisKind == BrancDUVE::kLeafKind || element->level != axis->internodeLevel()) return;
    equip(*element, 1.0f, {});
    ++equipped;
  }
  int equipped = 0;
};

// When a growth step starts, counts the woody internodes whose values are
// still heap objects of their own.
class StepStartProbe : public Orvex::subscriber<messageOrvexBeginGeomCompute> {
 public:
  StepStartProbe(void* owner, PlantAssembly& plant) : Orvex::subscriber<messageOrvexBeginGeomCompute>(owner), plant_(plant) {}
  void on_notify(const messageOrvexBeginGeomCompute&, Orvex::paramMsg*) override {
    for (BrancDUVE* axis : plant_.axes()) {
      if (axis->axisKind == BrancDUVE::kLeafKind) continue;
      for (DecompAxeLevel* e : axis->elementsOfSubLevel(axis->internodeLevel())) {
        ++seen;
        for (const char* key : {"ring number", "length", "volume", "ring surface"}) {
          if (!liesIn(e->getAdditionalData(key), *e)) ++outside;
        }
      }
    }
  }
  int seen = 0;
  int outside = 0;

 private:
  PlantAssembly& plant_;
};

TEST(HostStorageGrowing, ANewInternodesValuesLieInItBeforeItsFirstStep) {
  // Between the decomposition and the step's first pass the host calls
  // nothing of the plug-in's: the values move in right away, rather than
  // waiting on the heap for the step's diameter answers.
  GrowthSimulation sim(parsePlantDescription(R"({
    "stem": "stem",
    "classes": [
      { "name": "stem", "kind": "woody", "rhythm": 1, "testsPerGu": 3, "maxGrowthUnits": 10,
        "length": { "initial": 2, "final": 6, "approach": 0.2 },
        "diameter": { "initial": 0.3, "final": 1, "approach": 0.2 },
        "branches": [ { "class": "branch", "at": [1] }, { "class": "leaf", "at": "all", "maxOrder": 2 } ] },
      { "name": "branch", "kind": "woody", "rhythm": 1, "testsPerGu": 2, "maxGrowthUnits": 10,
        "length": { "initial": 1, "final": 3, "approach": 0.2 },
        "diameter": { "initial": 0.2, "final": 0.5, "approach": 0.2 },
        "branches": [ { "class": "leaf", "at": "all", "maxOrder": 2 } ] },
      { "name": "leaf", "kind": "leaf", "internodeLevel": 1, "rhythm": 1, "testsPerGu": 1, "maxGrowthUnits": 1,
        "lifespan": 10, "length": { "initial": 4, "final": 4, "approach": 0 },
        "diameter": { "initial": 2, "final": 2, "approach": 0 } }
    ]
  })", "storage.json"));
  DecompositionLikeThePlugin decomposition(sim.owner());
  StepStartProbe probe(sim.owner(), sim.assembly());
  for (int step = 1; step <= 4; ++step) sim.step(step);
  EXPECT_GT(sim.woodyAxisCount(), 1u);
  // Every step meets new internodes; each met once per step it lived.
  EXPECT_GT(decomposition.equipped, 10);
  EXPECT_GT(probe.seen, 2 * decomposition.equipped);
  EXPECT_EQ(probe.outside, 0);
}

TEST_F(HostStorage, FallenLeavesMakeRoomForNewOnes) {
  plant.addInternode(*stem);
  std::set<const void*> fallen;
  std::vector<std::unique_ptr<char[]>> taken;
  for (int i = 0; i < 40; ++i) {
    BrancDUVE& leaf = plant.addLateral(*stem, 0, "leaf", 0.0);
    DecompAxeLevel& blade = plant.addInternode(leaf);
    blade.addAdditionalData("length", new float(1.0f));
    // A second internode: beyond the leaf's own room, the first left whole.
    DecompAxeLevel& second = plant.addInternode(leaf);
    EXPECT_NE(&second, &blade);
    EXPECT_NE(blade.getAdditionalData("length"), nullptr);
    EXPECT_EQ(leaf.getCurrentEntnNumberWithinBranch(), 2);
    EXPECT_EQ(leaf.hierarc->getBranc(), &leaf);
    EXPECT_EQ(leaf.hierarcList.size(), 1u);
    EXPECT_EQ(leaf.getBearer(), stem);
    fallen.insert(&leaf);
    plant.removeAxis(leaf);
    // Whatever malloc got back from the leaf goes elsewhere now.
    for (std::size_t size = 16; size <= 2048; size += 16) taken.emplace_back(new char[size]);
  }
  // The leaf's block again and again.
  EXPECT_EQ(fallen.size(), 1u);
  EXPECT_EQ(plant.axisCount(), 1u);
  EXPECT_EQ(stem->hierarc->getNbBorne(), 0);

  // Living leaves each have their own.
  std::set<const void*> living;
  for (int i = 0; i < 300; ++i) {
    BrancDUVE& leaf = plant.addLateral(*stem, 0, "leaf", 0.0);
    plant.addInternode(leaf);
    living.insert(&leaf);
  }
  EXPECT_EQ(living.size(), 300u);
  EXPECT_EQ(plant.axisCount(), 301u);
}

// An element that counts itself among the living.
class CountedElement : public DecompAxeLevel {
 public:
  CountedElement(int16_t level, DecompAxeLevel* parent, int& living) : DecompAxeLevel(level, parent), living_(living) {
    ++living_;
  }
  ~CountedElement() override { --living_; }

 private:
  int& living_;
};

TEST(HostStorageAxis, AnAxisThatBringsNoRoomOwnsItsLevelsAndWhatIsOnThem) {
  const AxisClass stemClass = structuralClass("stem", 2);
  Plant plant(nullptr, "p");
  int living = 0;
  {
    BrancDUVE axis(&plant, stemClass);
    EXPECT_EQ(axis.getClassType(), "stem");
    DecompAxeLevel* unit = axis.addChild(DecompAxeLevel::Owned(new CountedElement(1, &axis, living)));
    axis.addChild(DecompAxeLevel::Owned(new CountedElement(1, &axis, living)));
    ASSERT_EQ(living, 2);
    ASSERT_EQ(axis.positOnFirstElementOfSubLevel(1), 1);
    EXPECT_EQ(axis.getCurrentElementOfSubLevel(1), unit);
  }
  EXPECT_EQ(living, 0);
}

TEST(BlockPool, HandsReleasedBlocksOutFirst) {
  BlockPool pool(40);
  EXPECT_EQ(pool.blockSize() % alignof(std::max_align_t), 0u);
  EXPECT_GE(pool.blockSize(), 40u);
  EXPECT_GE(BlockPool(1).blockSize(), sizeof(void*));
  std::vector<void*> blocks;
  for (int i = 0; i < 20000; ++i) blocks.push_back(pool.allocate());  // past several chunks
  std::set<void*> distinct(blocks.begin(), blocks.end());
  EXPECT_EQ(distinct.size(), blocks.size());
  for (void* b : blocks) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % alignof(std::max_align_t), 0u);
  pool.release(blocks[5]);
  pool.release(blocks[9]);
  EXPECT_EQ(pool.allocate(), blocks[9]);
  EXPECT_EQ(pool.allocate(), blocks[5]);
  EXPECT_EQ(distinct.count(pool.allocate()), 0u);
}

// Small chunks first, then whole huge pages aligned to one; every byte of
// the size a chunk reports is the caller's (the sanitizer sees any overrun).
TEST(ChunkStore, SmallChunksFirstThenWholeAlignedHugePages) {
  ChunkStore store;
  for (std::size_t i = 0; i < ChunkStore::kSmallChunks + 3; ++i) {
    const bool huge = i >= ChunkStore::kSmallChunks;
    const std::size_t unit = huge ? ChunkStore::kHugePage : ChunkStore::kSmallChunk;
    const std::size_t least = i % 2 ? unit + 1 : 100;
    std::size_t size = 0;
    unsigned char* chunk = store.take(least, size);
    EXPECT_EQ(size, i % 2 ? 2 * unit : unit) << "chunk " << i;
    if (huge) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(chunk) % ChunkStore::kHugePage, 0u) << "chunk " << i;
    }
    std::memset(chunk, 0xab, size);
  }
}

}  // namespace
