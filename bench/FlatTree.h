#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "host/AxisClass.h"

class BrancDUVE;
class DecompAxeLevel;
class GeneratedTree;

// The yardstick for the plug-in's growth step: the same step and the same
// diameter answers, with the same float and double operations in the same
// order, over plain arrays instead of host objects and keyed records. It
// gives the plug-in's report lines and diameters to the bit.
//
// Built once from a generated tree as it stands (structure, growth rules,
// records, the engine's parameters and last step time); from then on it
// runs on its own and never touches the host. The tree must not change its
// structure afterwards (the copy would not follow).
//
// Layout: the woody axes in the forest walk order, each owning a contiguous
// run of internodes from its base up, so that a path walk runs down the
// arrays. The records of an internode are the fields of one struct. Ring
// surfaces are stored by ring: layer j holds ring j of every internode, so
// that the youngest rings, the ones a step reads and widens, lie together.
//
// MinBytes, when not 0, spreads the copy out: every internode and every leaf
// takes at least that many bytes, its fields first and the rest unused, as
// in a store whose objects are that large (see kFloorBytes). The work and
// its results stay the same; only the memory it runs through grows.
template <std::size_t MinBytes>
class BasicFlatTree {
 public:
  // std::invalid_argument when the tree is not one this copy can follow:
  // an engine not initialised, a first axis that is a leaf, woody axes with
  // another internode level than the first axis, an internode without the
  // records the decomposition handler gives.
  explicit BasicFlatTree(GeneratedTree& tree);

  // One growth step at the clock after the last one (nextStepClock), or at
  // `clock`; the report line, or nothing when the step does not run.
  std::string growthStep();
  std::string growthStep(double clock);
  // One diameter answer per woody internode, each starting from 1.0.
  void diameterRound();
  // The distribution of every woody axis's leaf surface alone, as the step
  // runs it.
  void distributionPass();

  std::size_t woodyInternodes() const { return internodes_.size(); }
  // As GeneratedTree::diameters: forest walk order, base up.
  const std::vector<double>& diameters() const { return diameters_; }
  float addedWoodVolume() const { return addedWoodVolume_; }

  // The records of woody internode `i` (forest walk order, base up), as the
  // host would hold them; "cs" reads 0 where the host has none.
  struct Records {
    float length;
    float volume;
    float upperSurface;
    float conductiveSurface;
    float forkFactor;
    bool hasUpperSurface;
    bool hasForkFactor;
    std::vector<float> ringSurfaces;  // oldest first; its size is the ring number
  };
  Records recordsOf(std::size_t i) const;

 private:
  // What the host's growth laws give an axis, shared by the axes of a class.
  struct GrowthRules {
    int32_t testsPerGu;
    float rhythm;
    bool hasScale;  // the bud has numbered parameters
    float scale;    // parameter 123 for the bud's selector
    float initialLength;
    float initialDiameter;
    GrowthLaw length;
    GrowthLaw diameter;
  };
  // The axis's bud, as the growth-test count reads it.
  struct Bud {
    uint32_t rules;
    int32_t testsBefore;  // test number within the branch
    float budTime;        // the bud's time, as the count rounds it to float
  };
  struct Axis {
    uint32_t first;  // its base internode in internodes_
    uint32_t count;
    int32_t bearer;       // index in axes_, -1 for the root
    int32_t bearerIndex;  // the bearing internode, within the bearer
    Bud bud;
    float leafSurface;
  };
  struct Leaf {
    Bud bud;
    int32_t internodes;
    uint32_t bearersEnd;  // its bearers are leafBearers_[previous end, this end)
  };
  // The records of one woody internode. "cs" needs no presence mark: a
  // missing one acts as 0 wherever it is read.
  struct Internode {
    float length;
    float volume;
    float upperSurface;
    float conductiveSurface;
    float forkFactor;
    int32_t ringNumber;
    bool hasUpperSurface;
    bool hasForkFactor;
  };

  // Stored with the padding MinBytes asks for.
  template <class T>
  struct Padded : T {
    unsigned char unused[MinBytes > sizeof(T) ? MinBytes - sizeof(T) : 1];
  };
  template <class T>
  using Stored = std::conditional_t<(MinBytes > sizeof(T)), Padded<T>, T>;
  template <class T>
  static Stored<T> stored(const T& value) {
    Stored<T> s{};
    static_cast<T&>(s) = value;
    return s;
  }

  void step(double clock, std::ostream& report);
  float leafConductivity(const Leaf& leaf, double clock) const;
  int32_t growthTestCount(const Bud& bud, double clock) const;
  void createRing(const Axis& axis, uint32_t index, double clock);
  void distribute(uint32_t axis);
  float& ring(int32_t number, uint32_t index);
  uint32_t rulesOf(BrancDUVE* axis);
  void copyInternode(DecompAxeLevel* element, std::size_t internodes);

  template <class Visit>
  void walkPathToBase(uint32_t axis, Visit&& visit);

  std::vector<GrowthRules> rules_;
  std::vector<Axis> axes_;
  std::vector<Stored<Leaf>> leaves_;
  std::vector<int32_t> leafBearers_;  // -1: a bearer that is no woody axis
  std::vector<Stored<Internode>> internodes_;
  std::vector<std::vector<float>> ringLayers_;
  std::vector<double> diameters_;
  std::string shortName_;

  float lastComputeTime_;
  float minEffectiveRingNumber_;
  float effectiveRingSlope_;
  float leafConductiveCoeff_;
  float forkConductiveCoeff_;
  bool optionBiomass_;
  float addedWoodVolume_ = 0.0f;
  double clock_;
};

// The least a woody internode and a leaf take in any store behind the
// host's interface: an internode carries seven records, each its key
// (up to 15 bytes and a length: two words) and its value or the value's
// address (a word), 168 bytes, and the element's own header (its vtable,
// its records' place, its level and parent), 24 bytes more at the least;
// a leaf is a whole axis, an element of its own with the axis's declared
// fields, its hierarchy entry and its internode, well over 192 bytes.
inline constexpr std::size_t kFloorBytes = 192;

using FlatTree = BasicFlatTree<0>;
// The same copy spread out to the floor: what the flat arrays cost when each
// internode and leaf lies in as much memory as the host's objects need.
using FlatTreeAtTheFloor = BasicFlatTree<kFloorBytes>;
