/*
 * Copies a generated tree from its linked engine objects into flat arrays of axes, internodes,
 * leaves and ring layers that refer to each other by index, then grows it there. A step clears the
 * surfaces, adds up leaf conductivity per bearing axis, opens a ring on the internodes,
 * distributes new surface from each axis down to the base and reports the totals. Each stage reads
 * what the one before it left, so their order is fixed. The diameter round runs apart from the
 * steps and uses up the fork factors that distribution sets.
 */
#include "bench/FlatTree.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "bench/GeneratedTree.h"
#include "engine/CylinderDiameter.h"
#include "engine/EffectiveRingCount.h"
#include "engine/Geom.h"
#include "engine/PlantName.h"
#include "handlers/Records.h"
#include "host/BrancDUVE.h"
#include "host/Hierarc.h"
#include "host/Plant.h"
#include "host/PlantBuilder.h"
#include "plugin/PipeModel.h"

// Every operation below repeats the plug-in's, in the same precision and the
// same order; only where the values live differs.

namespace {

constexpr double kClockMargin = 1e-6;
constexpr int kPeriodParameter = 123;
// 1.3 metres, the usual height for measuring a stem's diameter, in the centimetres of the
// internode lengths.
constexpr float kBreastHeight = 130.0f;
constexpr float kCubicCentimetresPerCubicMetre = 1000000.0f;

double widen(float x) { return static_cast<double>(x); }

// Unsigned addition wraps where a signed one would be undefined: 2147483647 plus 1 gives
// -2147483648.
int32_t addWrapping(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

using ringcount::effectiveRingCount;

[[noreturn]] void refuse(const std::string& why) { throw std::invalid_argument("flat tree: " + why); }

}  // namespace

// Walks the axes three times. The first walk counts, because a ring layer is allocated for all
// internodes at once; the second copies the woody axes; the third copies the leaves, which can
// name their bearers by index only when every woody axis has one.
template <std::size_t MinBytes>
BasicFlatTree<MinBytes>::BasicFlatTree(GeneratedTree& tree) : clock_(tree.clock()) {
  const Geom& geom = *tree.model().geom;
  if (!geom.initialised()) refuse("the engine is not initialised");
  lastComputeTime_ = geom.lastComputeTime;
  minEffectiveRingNumber_ = geom.minEffectiveRingNumber;
  effectiveRingSlope_ = geom.effectiveRingSlope;
  leafConductiveCoeff_ = geom.leafConductiveCoeff;
  forkConductiveCoeff_ = geom.forkConductiveCoeff;
  optionBiomass_ = geom.optionBiomass;
  if (geom.plantRecordHolder == nullptr) refuse("the engine has no plant record holder");
  if (const float* added = findRecord(geom.plantRecordHolder, records::kAddedWoodVolume)) {
    addedWoodVolume_ = *added;
  }

  const std::vector<BrancDUVE*>& order = tree.assembly().topoManager().axesInWalkOrder();
  // The step later takes the first stored axis for the stem when it reports height and diameter.
  if (order.empty() || order.front()->axisKind == BrancDUVE::kLeafKind) refuse("the first axis is no stem");
  BrancDUVE* first = order.front();
  const int level = first->getPlant()->plantBuilder->getLevelOfDecomposition(first->getClassType());
  shortName_ = shortPlantName(first->getPlant()->plantName);

  std::size_t woodyAxes = 0;
  std::size_t internodes = 0;
  std::size_t leaves = 0;
  for (BrancDUVE* axis : order) {
    if (axis->axisKind == BrancDUVE::kLeafKind) {
      ++leaves;
    } else {
      ++woodyAxes;
      internodes += axis->elementsOfSubLevel(level).size();
    }
  }
  axes_.reserve(woodyAxes);
  internodes_.reserve(internodes);
  leaves_.reserve(leaves);
  leafBearers_.reserve(leaves);
  diameters_.assign(internodes, 0.0);

  std::unordered_map<const BrancDUVE*, int32_t> woodyIndex;
  woodyIndex.reserve(woodyAxes);
  auto budOf = [this](BrancDUVE* axis) {
    return Bud{rulesOf(axis), axis->getTestNumberWithinBranch(), static_cast<float>(axis->getBud()->budTime)};
  };
  for (BrancDUVE* axis : order) {
    if (axis->axisKind == BrancDUVE::kLeafKind) continue;
    // One level serves every axis of a step; an axis at another would be
    // walked at the wrong level by the plug-in, and not at all here.
    if (axis->internodeLevel() != level) refuse("a woody axis at another internode level");
    const std::vector<DecompAxeLevel*>& elements = axis->elementsOfSubLevel(level);
    Axis a{};
    // The axis's internodes are appended in one unbroken run from here, so nothing else may be
    // added to internodes_ before the copy loop below is through.
    a.first = static_cast<uint32_t>(internodes_.size());
    a.count = static_cast<uint32_t>(elements.size());
    a.bearer = -1;
    a.bearerIndex = axis->hierarc != nullptr ? axis->hierarc->bearerIndex : 0;
    BrancDUVE* bearer = axis->getBearer();
    // An axis without a bearer, or one that is its own bearer, keeps -1, which ends the walk to
    // the base.
    if (bearer != nullptr && bearer != axis && axis->hierarc != nullptr) {
      // The walk is pre-order: a bearer comes before what it bears.
      const auto it = woodyIndex.find(bearer);
      if (it == woodyIndex.end()) refuse("a woody axis borne by a leaf");
      a.bearer = it->second;
    }
    a.bud = budOf(axis);
    const float* leafSurface = findRecord(axis, records::kLeafSurface);
    a.leafSurface = leafSurface != nullptr ? *leafSurface : 0.0f;
    woodyIndex.emplace(axis, static_cast<int32_t>(axes_.size()));
    axes_.push_back(a);
    for (DecompAxeLevel* element : elements) copyInternode(element, internodes);
  }

  for (BrancDUVE* axis : order) {
    if (axis->axisKind != BrancDUVE::kLeafKind) continue;
    Leaf leaf{};
    leaf.bud = budOf(axis);
    leaf.internodes = axis->getCurrentEntnNumberWithinBranch();
    for (Hierarc* entry : axis->hierarcList) {
      if (entry == nullptr) continue;
      // A bearer that is no woody axis is kept as -1, and the step passes over it.
      const auto it = woodyIndex.find(entry->getBearer()->getBranc());
      leafBearers_.push_back(it == woodyIndex.end() ? -1 : it->second);
    }
    // Only the end is stored: leaves with 2 and 3 entries get ends 2 and 5, and each leaf's
    // entries start where the previous leaf's stop. The leaves must therefore be read in this
    // order.
    leaf.bearersEnd = static_cast<uint32_t>(leafBearers_.size());
    leaves_.push_back(stored(leaf));
  }
}

// Collects what governs an axis's growth and returns its index in rules_, so that axes with equal
// rules share one entry. The comparison is exact and the search linear; a NaN equals nothing and
// would get a new entry each time.
template <std::size_t MinBytes>
uint32_t BasicFlatTree<MinBytes>::rulesOf(BrancDUVE* axis) {
  const ::Bud* bud = axis->getBud();
  GrowthRules r{};
  r.testsPerGu = axis->getTestNumberWithinGu();
  r.rhythm = bud->growthState.rhythm;
  r.hasScale = bud->axisReference != nullptr;
  r.scale = r.hasScale ? bud->axisReference->val1DParameter(kPeriodParameter, bud->growthState.parameterSelector,
                                                            axis, 1)
                       : 0.0f;
  axis->computeInitialLengthDiameter(&r.initialLength, &r.initialDiameter);
  r.length = axis->axisClass().length;
  r.diameter = axis->axisClass().diameter;
  auto same = [](const GrowthLaw& a, const GrowthLaw& b) {
    return a.initial == b.initial && a.final == b.final && a.approach == b.approach;
  };
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    const GrowthRules& o = rules_[i];
    if (o.testsPerGu == r.testsPerGu && o.rhythm == r.rhythm && o.hasScale == r.hasScale && o.scale == r.scale &&
        o.initialLength == r.initialLength && o.initialDiameter == r.initialDiameter && same(o.length, r.length) &&
        same(o.diameter, r.diameter)) {
      return static_cast<uint32_t>(i);
    }
  }
  rules_.push_back(r);
  return static_cast<uint32_t>(rules_.size() - 1);
}

template <std::size_t MinBytes>
void BasicFlatTree<MinBytes>::copyInternode(DecompAxeLevel* element, std::size_t internodes) {
  const float* length = findRecord(element, records::kLength);
  const float* volume = findRecord(element, records::kVolume);
  const int32_t* ringNumber = findRecord(element, records::kRingNumber);
  const std::vector<float>* rings = findRecord(element, records::kRingSurface);
  // The ring count must match the stored rings, because from here on it alone tells how many
  // layers hold values of this internode.
  if (length == nullptr || volume == nullptr || ringNumber == nullptr || rings == nullptr || *ringNumber < 0 ||
      static_cast<std::size_t>(*ringNumber) != rings->size()) {
    refuse("an internode without its growth records");
  }
  const float* upper = findRecord(element, records::kUpperSurface);
  const float* conductive = findRecord(element, records::kConductiveSurface);
  const float* fork = findRecord(element, records::kForkFactor);
  Internode e{};
  e.length = *length;
  e.volume = *volume;
  e.upperSurface = upper != nullptr ? *upper : 0.0f;
  e.conductiveSurface = conductive != nullptr ? *conductive : 0.0f;
  e.forkFactor = fork != nullptr ? *fork : 0.0f;
  e.ringNumber = *ringNumber;
  // The step treats a missing upper surface or fork factor differently from one of 0, hence the
  // separate flags.
  e.hasUpperSurface = upper != nullptr;
  e.hasForkFactor = fork != nullptr;
  const auto index = static_cast<uint32_t>(internodes_.size());
  internodes_.push_back(stored(e));
  while (ringLayers_.size() < rings->size()) ringLayers_.emplace_back(internodes, 0.0f);
  // Layer j holds ring j of all internodes, oldest ring first. An internode with 3 rings fills
  // layers 0 to 2 and keeps 0 in any further ones.
  for (std::size_t j = 0; j < rings->size(); ++j) ringLayers_[j][index] = (*rings)[j];
}

template <std::size_t MinBytes>
float& BasicFlatTree<MinBytes>::ring(int32_t number, uint32_t index) {
  return ringLayers_[static_cast<std::size_t>(number)][index];
}

// Gathers one internode's rings from the layers into a single list, oldest first. An index past
// the last internode throws std::out_of_range.
template <std::size_t MinBytes>
typename BasicFlatTree<MinBytes>::Records BasicFlatTree<MinBytes>::recordsOf(std::size_t i) const {
  const Internode& e = internodes_.at(i);
  Records r{e.length, e.volume, e.upperSurface, e.conductiveSurface, e.forkFactor, e.hasUpperSurface, e.hasForkFactor,
            {}};
  for (int32_t j = 0; j < e.ringNumber; ++j) r.ringSurfaces.push_back(ringLayers_[static_cast<std::size_t>(j)][i]);
  return r;
}

template <std::size_t MinBytes>
std::string BasicFlatTree<MinBytes>::growthStep() { return growthStep(nextStepClock(clock_)); }

template <std::size_t MinBytes>
std::string BasicFlatTree<MinBytes>::growthStep(double clock) {
  // Kept even if the step returns at once, so that the next call without a clock goes on from
  // here.
  clock_ = clock;
  std::ostringstream report;
  step(clock, report);
  return report.str();
}

// Replays the bud's growth from its own time up to the clock, adding testsPerGu for each period
// begun. With budTime 1, rhythm 1, scale 1, 2 tests and clock 3, it counts at times 1 and 2 and
// adds 4.
template <std::size_t MinBytes>
int32_t BasicFlatTree<MinBytes>::growthTestCount(const Bud& bud, double clock) const {
  const GrowthRules& rules = rules_[bud.rules];
  float time = bud.budTime;
  int32_t count = bud.testsBefore;
  // The margin keeps a bud whose time falls on the clock, or a rounding error before it, from
  // being counted already.
  while (clock - kClockMargin > static_cast<double>(time)) {
    count = addWrapping(count, rules.testsPerGu);
    // Without a scale there is no period to advance by, so the tests are added once at most.
    if (!rules.hasScale) break;
    const double perUnit = 1.0 / static_cast<double>(rules.rhythm);
    const float period = static_cast<float>(perUnit / static_cast<double>(rules.scale));
    if (!(period > 0.0f) || std::isinf(period)) break;
    const float next = time + period;
    // A period too small to change a float would loop for ever: 16777216 plus 1 is still 16777216.
    if (next == time) break;
    time = next;
  }
  return count;
}

template <std::size_t MinBytes>
float BasicFlatTree<MinBytes>::leafConductivity(const Leaf& leaf, double clock) const {
  if (leaf.internodes == 0) return 0.0f;
  const GrowthRules& rules = rules_[leaf.bud.rules];
  const int32_t tests = growthTestCount(leaf.bud, clock);
  const float length = rules.length.valueAfter(rules.initialLength, tests);
  const float diameter = rules.diameter.valueAfter(rules.initialDiameter, tests);
  const float perTime = (length * leafConductiveCoeff_) * diameter;
  // Counted from the previous step, which is why lastComputeTime_ may change only at the end of a
  // step.
  const double elapsed = clock - static_cast<double>(lastComputeTime_);
  return static_cast<float>(elapsed * static_cast<double>(perTime));
}

// Sets the conductive surface from the youngest existing rings, passes it to the internode below,
// and only then opens the new ring, which therefore takes no part in the sum.
template <std::size_t MinBytes>
void BasicFlatTree<MinBytes>::createRing(const Axis& axis, uint32_t index, double clock) {
  const GrowthRules& rules = rules_[axis.bud.rules];
  const int32_t tests = growthTestCount(axis.bud, clock);
  const float radius = 0.5f * rules.initialDiameter;
  // The area of a circle of the initial diameter: 0.2 gives a radius of 0.1 and about 0.0314.
  const float firstRing = static_cast<float>(static_cast<double>(radius * radius) * kPi);
  const float length = rules.length.valueAfter(rules.initialLength, tests);

  Internode& e = internodes_[index];
  // A length is given once, while it is still 0; later steps leave it alone.
  if (e.length == 0.0f) e.length = length;
  const int32_t n = e.ringNumber;
  const int32_t k = effectiveRingCount(n, minEffectiveRingNumber_, effectiveRingSlope_);
  // A count past the oldest ring: the plug-in leaves such an internode as it is.
  if (k > 0 && k > n) return;

  float conductive = 0.0f;
  if (k > 0) {
    // Runs from the youngest ring back: with n = 5 and k = 3 it adds rings 4, 3 and 2.
    for (int32_t i = n - 1; i >= n - k; --i) conductive = conductive + ring(i, index);
  }
  e.conductiveSurface = conductive;

  // The carrier is the next internode towards the base: the one before on the same axis, or for an
  // axis's first internode the one that bears the axis. Its upper surface thus adds up what rests
  // directly on it.
  Internode* carrier = nullptr;
  if (index > axis.first) {
    carrier = &internodes_[index - 1];
  } else if (axis.bearer >= 0) {
    const Axis& bearer = axes_[static_cast<std::size_t>(axis.bearer)];
    if (axis.bearerIndex >= 0 && static_cast<uint32_t>(axis.bearerIndex) < bearer.count) {
      carrier = &internodes_[bearer.first + static_cast<uint32_t>(axis.bearerIndex)];
    }
  }
  if (carrier != nullptr && carrier->hasUpperSurface) {
    carrier->upperSurface = carrier->upperSurface + e.conductiveSurface;
  }

  const int32_t previous = e.ringNumber;
  e.ringNumber = previous + 1;
  // The first internode to reach a new ring number creates the layer for all of them.
  if (static_cast<std::size_t>(previous) == ringLayers_.size()) ringLayers_.emplace_back(internodes_.size(), 0.0f);
  // Later rings start at 0 and are filled by distribute.
  ring(previous, index) = previous == 0 ? firstRing : 0.0f;
}

// Visits the starting axis from tip to base, then each bearer from the bearing internode down. An
// axis holding 10 to 12, borne by internode 2 of a stem that starts at 0, gives 12, 11, 10, 2, 1,
// 0; the flag is true for the first three.
template <std::size_t MinBytes>
template <class Visit>
void BasicFlatTree<MinBytes>::walkPathToBase(uint32_t start, Visit&& visit) {
  const Axis* axis = &axes_[start];
  for (uint32_t i = axis->first + axis->count; i-- > axis->first;) visit(i, true);
  int32_t insertion = axis->bearerIndex;
  while (axis->bearer >= 0) {
    axis = &axes_[static_cast<std::size_t>(axis->bearer)];
    // A bearer without the bearing internode is passed over, its own bearer not.
    if (insertion >= 0 && static_cast<uint32_t>(insertion) < axis->count) {
      for (uint32_t i = axis->first + static_cast<uint32_t>(insertion) + 1; i-- > axis->first;) visit(i, false);
    }
    insertion = axis->bearerIndex;
  }
}

template <std::size_t MinBytes>
void BasicFlatTree<MinBytes>::distribute(uint32_t a) {
  float leafSurface = axes_[a].leafSurface;
  if (optionBiomass_) {
    float total = 0.0f;
    walkPathToBase(a, [&](uint32_t i, bool) { total = total + internodes_[i].length; });
    // Guards the division, and leaves before any internode has been changed.
    if (total == 0.0f) return;
    leafSurface = leafSurface / total;
  }

  const bool marksForks = forkConductiveCoeff_ != 1.0f;
  float increment = 0.0f;
  walkPathToBase(a, [&](uint32_t i, bool onStartingAxis) {
    Internode& e = internodes_[i];
    if (marksForks && !onStartingAxis && !e.hasForkFactor) {
      e.forkFactor = forkConductiveCoeff_;
      e.hasForkFactor = true;
    }
    if (!e.hasUpperSurface) {
      e.upperSurface = 0.0f;
      e.hasUpperSurface = true;
    }
    // The internode above has just grown by the increment, so what rests on this one has grown by
    // as much.
    const float upper = e.upperSurface + increment;
    e.upperSurface = upper;

    const float c = e.conductiveSurface;
    // An internode with no conductive surface takes the full leaf surface and restarts the
    // increment, even if it had dropped to 0 further up.
    if (c == 0.0f) {
      e.conductiveSurface = leafSurface;
      increment = leafSurface;
    } else if (upper > c) {
      // Growth stops at the upper surface: with c = 5, upper = 8 and an increment of 4, only 3 is
      // added and passed down. An increment of 2 would be added whole, giving 7.
      if (increment + c > upper) {
        increment = upper - c;
        e.conductiveSurface = c + (upper - c);
      } else {
        e.conductiveSurface = increment + c;
      }
    } else {
      increment = 0.0f;
    }

    const float wood = e.length * increment;
    addedWoodVolume_ = addedWoodVolume_ + wood;
    e.volume = e.volume + wood;
    // createRing can return before opening a ring, so an internode may have none to thicken.
    if (e.ringNumber >= 1) {
      float& youngest = ring(e.ringNumber - 1, i);
      youngest = youngest + increment;
    }
  });
}

template <std::size_t MinBytes>
void BasicFlatTree<MinBytes>::distributionPass() {
  // Axes share the path below their branchings, and each starts from the surfaces the earlier ones
  // left there, so the order affects the result.
  for (uint32_t a = 0; a < axes_.size(); ++a) {
    if (axes_[a].count > 0) distribute(a);
  }
}

template <std::size_t MinBytes>
void BasicFlatTree<MinBytes>::step(double clock, std::ostream& report) {
  // A repeated clock changes nothing and leaves the report empty. The stored time is a float, so a
  // clock it cannot hold exactly, such as 0.1, never counts as repeated.
  if (widen(lastComputeTime_) == clock) return;
  addedWoodVolume_ = 0.0f;

  for (Axis& axis : axes_) {
    axis.leafSurface = 0.0f;
    for (uint32_t i = axis.first + axis.count; i-- > axis.first;) {
      if (internodes_[i].hasUpperSurface) internodes_[i].upperSurface = 0.0f;
    }
  }

  // Runs on across the leaves and is not reset, as each leaf stores only where its bearers end.
  uint32_t entry = 0;
  for (const Leaf& leaf : leaves_) {
    const float conductivity = leafConductivity(leaf, clock);
    for (; entry < leaf.bearersEnd; ++entry) {
      const int32_t bearer = leafBearers_[entry];
      if (bearer < 0) continue;
      float& leafSurface = axes_[static_cast<std::size_t>(bearer)].leafSurface;
      leafSurface = conductivity + leafSurface;
    }
  }

  // This must be finished for the whole tree before distribution, which compares each conductive
  // surface with the complete upper surface.
  for (const Axis& axis : axes_) {
    for (uint32_t i = axis.first + axis.count; i-- > axis.first;) createRing(axis, i, clock);
  }

  distributionPass();

  // The axes' internodes lie in the walk order, base first: one pass.
  float woodVolume = 0.0f;
  for (const Internode& e : internodes_) woodVolume = woodVolume + e.volume;

  const Axis& stem = axes_.front();
  float height = 0.0f;
  float dbh = 0.0f;
  for (uint32_t i = stem.first; i < stem.first + stem.count; ++i) {
    const Internode& e = internodes_[i];
    height = height + e.length;
    // Takes the first internode whose top reaches breast height: with lengths of 50 that is the
    // third, at 150.
    if (height >= kBreastHeight && dbh == 0.0f) {
      dbh = static_cast<float>(cylinderDiameter(e.volume, e.length));
      if (e.hasForkFactor) dbh = dbh * e.forkFactor;
    }
  }

  // A stem below breast height keeps a dbh of 0, so the ratio comes out infinite, or NaN if the
  // height is 0 too.
  const float slenderness = height / dbh;
  const float cubicMetres = woodVolume / kCubicCentimetresPerCubicMetre;
  const float age = static_cast<float>(clock);
  report << "stem lng = " << widen(height) << " dbh = " << widen(dbh) << " H/D " << widen(slenderness)
         << " woodvolume = " << widen(cubicMetres) << " plant = " << shortName_ << " age = " << widen(age)
         << std::endl;
  lastComputeTime_ = static_cast<float>(clock);
}

template <std::size_t MinBytes>
void BasicFlatTree<MinBytes>::diameterRound() {
  for (std::size_t i = 0; i < internodes_.size(); ++i) {
    Internode& e = internodes_[i];
    double answer = 1.0;
    if (e.length > 0.0f) answer = cylinderDiameter(e.volume, e.length);
    // The fork factor serves one answer.
    if (e.hasForkFactor) {
      answer = static_cast<double>(e.forkFactor) * answer;
      // A second round without a step between gives diameters without the factor; distribute sets
      // it again on bearing axes when the coefficient is not 1.
      e.hasForkFactor = false;
    }
    diameters_[i] = answer;
  }
}

// The template's members are defined in this file, so another size needs its own line here to
// link.
template class BasicFlatTree<0>;
template class BasicFlatTree<kFloorBytes>;
