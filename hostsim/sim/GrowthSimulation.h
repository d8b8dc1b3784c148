#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "host/OrvexExport.h"
#include "hostsim/PlantAssembly.h"
#include "hostsim/sim/PlantDescription.h"
#include "hostsim/sim/RandomStream.h"
#include "hostsim/sim/growth/YearFactor.h"
#include "hostsim/sim/light/AxisLight.h"

// A description whose plant outgrows what one run may hold.
class ORVEX_EXPORT PlantTooLarge : public PlantDescriptionError {
 public:
  using PlantDescriptionError::PlantDescriptionError;
};

// A step whose growth-step work would pass what one run may spend: the
// plant stays as it is, the step is not computed.
class ORVEX_EXPORT StepTooCostly : public PlantTooLarge {
 public:
  StepTooCostly(const std::string& what, double clock, std::size_t pathVisits, std::size_t limit)
      : PlantTooLarge(what), clock(clock), pathVisits(pathVisits), limit(limit) {}
  double clock;
  std::size_t pathVisits;
  std::size_t limit;
};

// One plant growing from its description: the host's side of a run. Each
// step sets the clock, grows the axes whose period has come (announcing
// every new element on the decomposition channel), lets leaves past their
// lifespan fall, and then computes the geometry: the begin notification,
// one length and one diameter question per internode, the end notification.
// Every notification names the plant's owner.
class ORVEX_EXPORT GrowthSimulation {
 public:
  // What the host knows of an axis besides the axis itself.
  struct AxisInfo {
    BrancDUVE* axis = nullptr;
    const ClassDescription* cls = nullptr;
    int id = 0;      // 1, 2, ... in order of appearance within the plant
    int order = 0;   // branching order: the stem 0, its laterals 1, ...
    double birthTime = 0.0;  // when the axis's bud opened
    int growthUnits = 0;
    // The bearing internode's place within its growth unit, as the branching
    // rule's `at` gave it (0 for the stem): the unit may have been shortened.
    int unitPosition = 0;
    // Internodes of the bearers on the way from the axis down to the plant
    // base: what the growth step walks below the axis's own internodes.
    std::size_t pathBelow = 0;
    int bearerId = 0;  // 0 for the stem
    // Plants that shed only: living leaves on the axis and on all it bears,
    // and since when it has had none (the two ints side by side: a plant
    // holds hundreds of thousands of these).
    int livingLeaves = 0;
    double bareSince = 0.0;
    // Degrees between the axis and its bearer: its class's angle, or its
    // own draw around it.
    double angle = 0.0;
  };

  // Where the plant would stop if it went on growing as in its last step.
  struct LimitForecast {
    int stepsAhead = 0;  // the step that passes the limit, counted from the last one
    bool work = false;   // the path-visit limit; else the internode cap
    std::size_t now = 0;
    std::size_t limit = 0;
  };

  // A plant may hold this many internodes; growing past `maxInternodes`
  // throws PlantTooLarge, naming the description, before memory runs out.
  static constexpr std::size_t kMaxInternodes = 2000000;

  // The growth step walks, for every woody axis, its internodes and those
  // below it down to the base. A step may make this many of those visits:
  // well above a plant of 2 million internodes of ordinary shape, far below
  // what would keep one step busy for hours.
  static constexpr std::size_t kMaxPathVisits = 100000000;

  explicit GrowthSimulation(PlantDescription description, std::size_t maxInternodes = kMaxInternodes);
  ~GrowthSimulation();
  GrowthSimulation(const GrowthSimulation&) = delete;
  GrowthSimulation& operator=(const GrowthSimulation&) = delete;

  const PlantDescription& description() const { return description_; }
  PlantAssembly& assembly() { return assembly_; }
  // The owner to give StartPlugin; every notification of this plant names it.
  void* owner() { return assembly_.owner(); }

  // One step at `clock` (1, 2, ...; increasing). Throws PlantTooLarge when
  // the plant outgrows its internode cap, StepTooCostly when the step's
  // path visits would pass their limit; both before the plug-in is told.
  // A dead plant's step only sets the clock.
  void step(double clock);

  // A dead plant is a state, not a removal: it keeps its wood, its axes and
  // their records, and stays in every output; it grows no more, and the
  // plug-in is no longer told of it, so it lays no more rings. Its leaves
  // fall the step it dies. Death is for good.
  void die(double clock);
  bool alive() const { return !dead_; }
  // The clock of the step it died in; 0 while it lives.
  double diedAt() const { return diedAt_; }

  // The plant's random stream: the one of plant `plantIndex` (0-based) of a
  // run seeded with `seed`. Set it before the first step; without it, the
  // stream of plant 0 of kDefaultSeed. Only plants whose description draws
  // use it.
  static constexpr std::uint64_t kDefaultSeed = 1;
  void setRandomStream(std::uint64_t seed, std::uint64_t plantIndex) { random_ = RandomStream(seed, plantIndex); }

  // The plant's years (hostsim/sim/growth/YearFactor.h); set it before the
  // first step. Without it every year is the same.
  void setYearFactor(YearFactor years) { years_ = std::move(years); }
  const YearFactor& yearFactor() const { return years_; }

  void setMaxPathVisits(std::size_t limit) { maxPathVisits_ = limit; }
  std::size_t maxPathVisits() const { return maxPathVisits_; }
  // The path visits of the growth step of the plant as it now stands.
  std::size_t pathVisits() const { return pathVisits_; }

  // Called after each growth step, right after the begin-geometry
  // notification and before any element is asked its size: where other
  // components read what the step left on the plant's objects.
  void onGrowthStep(std::function<void()> callback) { onGrowthStep_ = std::move(callback); }
  std::size_t internodeCount() const { return internodes_; }
  // Woody axes living, and shed so far (each axis of a shed branch counts).
  std::size_t woodyAxisCount() const { return woodyAxes_; }
  std::size_t shedAxisCount() const { return shedAxes_; }
  // The first of the next `horizon` steps at which the plant would pass its
  // internode cap or the path-visit limit, each step's growth growing by the
  // smallest factor it grew by over the last few steps; nothing when neither
  // comes that soon, or before the plant has grown for that many steps.
  std::optional<LimitForecast> forecastLimit(int horizon) const;
  // Builds now what the host would otherwise build on its next use (the
  // axes' walk order), so that readers of the grown plant on several threads
  // at once only read it: call it between the last step and the readers.
  void readyForReaders() { assembly_.topoManager().axesInWalkOrder(); }
  // Living axes in order of appearance.
  const std::vector<AxisInfo>& axes() const { return axes_; }
  const AxisInfo* infoOf(const BrancDUVE* axis) const;

  // The light an axis stands in, for the growth rules: the contract is in
  // hostsim/sim/light/AxisLight.h. Full light until a light model has set
  // the plant's.
  const AxisLight& lightOf(const AxisInfo& a) const {
    static const AxisLight full;
    return lit_ ? light_[positionOf_[static_cast<std::size_t>(a.id)]] : full;
  }
  // Whether a light model has lit the plant.
  bool lit() const { return lit_; }
  // For the light model, after a step: every living axis's light, in the
  // order of axes(). Throws std::invalid_argument when the count differs.
  void setLight(std::vector<AxisLight> byAxis);

  // The host's own period rule: tests per growth unit for every period
  // start strictly below clock - 1e-6, counted as the plug-in counts them.
  static int growthTestCount(BrancDUVE& axis, double clock);

 private:
  struct PendingLateral {
    BrancDUVE* bearer;
    int bearerIndex;
    int unitPosition;
    const ClassDescription* cls;
    double appearTime;
    int order;
    int bearerId;
    const BranchRule* rule;  // the rule that put it, for its repeats
    int repeatsLeft;
  };

  void announce(DecompAxeLevel& element);
  AxisInfo& addAxis(BrancDUVE& axis, const ClassDescription& cls, int order);
  void dropFallenLeaves(double clock);
  // Drops the leaves for which `falls` is true, in order of appearance. A
  // leaf bears nothing, so it leaves alone: no pending lateral and no other
  // axis refers to it.
  template <class Falls>
  void dropLeaves(Falls falls, double clock) {
    closeUp([&](const AxisInfo& a) {
      if (!a.cls->isLeaf() || !falls(a)) return false;
      internodes_ -= a.axis->elementsOfSubLevel(a.axis->internodeLevel()).size();
      if (sheds_) countLeaf(a, -1, clock);
      variants_.erase(a.id);
      assembly_.removeAxis(*a.axis);
      return true;
    });
  }
  void countLeaf(const AxisInfo& leaf, int change, double clock);
  void shedBareBranches(double clock);
  // Laterals to shed, by id: the tops, and every axis they take with them.
  struct Shedding {
    std::vector<int> tops;
    std::vector<int> doomed;
  };
  void markForShedding(const AxisInfo& top, Shedding& s);
  void shedMarked(const Shedding& s, double clock);
  void pruneShadedBranches(double clock);
  // Whether the plant, lit, dies of starvation at `clock`.
  bool starves(double clock);
  // Drops the axes for which `gone` is true, in one pass: the others close
  // up behind them in their order, their positions kept up to date.
  template <class Gone>
  void closeUp(Gone gone) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < axes_.size(); ++i) {
      AxisInfo& a = axes_[i];
      if (gone(a)) continue;
      if (kept != i) {
        axes_[kept] = a;
        if (lit_) light_[kept] = light_[i];
        positionOf_[static_cast<std::size_t>(a.id)] = static_cast<uint32_t>(kept);
      }
      ++kept;
    }
    axes_.resize(kept);
    if (lit_) light_.resize(kept);
  }
  int internodesOfNextUnit(const AxisInfo& a) const;
  double vigourOf(const AxisInfo& a) const;
  // The vigour of an axis on `bearer` whose own factor is `own`.
  double vigourOn(const AxisInfo& bearer, double own) const;
  // The bearer's internodes above its internode `bearerIndex`.
  static double internodesAbove(const AxisInfo& bearer, int bearerIndex);
  // Whether a lateral due now would grow an internode in its first growth
  // unit, judged as that growth unit will judge it.
  bool wouldGrow(const PendingLateral& p) const;
  // The class an axis of `cls` appearing at `clock` grows by: the class
  // itself, or a variant of its length law for the axis with id nextId_,
  // drawn and scaled by the year's factor.
  const AxisClass& rulesOfNewAxis(const ClassDescription& cls, double clock);
  void growAxis(std::size_t index, double clock);
  void addGrowthUnit(std::size_t index, double unitTime);
  void addDueLaterals(double clock);
  void advanceBuds(double clock);
  void computeGeometry(double clock);

  PlantDescription description_;
  PlantAssembly assembly_;
  std::vector<AxisInfo> axes_;
  std::size_t indexOf(const BrancDUVE* axis) const {
    return positionOf_[static_cast<std::size_t>(axis->simulationId)];
  }

  // id -> its entry in axes_ (an axis carries its id): leaves falling move
  // the entries, which then costs a pass over a plain array. 32 bits: one
  // per axis ever made, fallen leaves included.
  std::vector<uint32_t> positionOf_;
  // By position in axes_, once lit.
  std::vector<AxisLight> light_;
  bool lit_ = false;
  std::vector<PendingLateral> pending_;
  std::size_t internodes_ = 0;  // living internodes of the plant
  std::size_t maxInternodes_;
  std::size_t pathVisits_ = 0;
  std::size_t maxPathVisits_ = kMaxPathVisits;
  int nextId_ = 1;
  std::function<void()> onGrowthStep_;

  RandomStream random_{kDefaultSeed, 0};
  YearFactor years_;
  bool sheds_ = false;
  bool hasVigour_ = false;
  bool hasEstablishment_ = false;
  bool hasDominance_ = false;
  bool answersLight_ = false;
  // By axis id, for plants that prune: the clock since which the axis's
  // crown has stood in deep shade; below 0 while it does not.
  std::vector<float> shadedSince_;
  double starvingSince_ = -1.0;
  bool dead_ = false;
  double diedAt_ = 0.0;
  std::size_t woodyAxes_ = 0;
  std::size_t shedAxes_ = 0;
  std::vector<bool> shed_;  // by axis id
  // By class index, for plants with an individual block: each class's rules
  // with the plant's own factor on its length law, drawn at the first step.
  std::vector<std::unique_ptr<AxisClass>> ownClasses_;
  void drawIndividual();
  // Axis id -> its own rules, for axes that drew a length factor; released
  // with the axis.
  struct Variant {
    std::unique_ptr<AxisClass> rules;
    GrowthLaw unfolded;  // the length law it unfolded with
  };
  std::unordered_map<int, Variant> variants_;
  // Sets the variant's length law to its law at its birth times `factor`.
  static void scaleLength(Variant& v, double factor);
  // Classes with an establishment: each axis's length law set to its share
  // for the axis's latest growth unit.
  void setEstablishing();
  // Plants whose older leaves answer to the year: each leaf's length law set
  // to the one it works with at `clock`.
  void setLeavesAtWork(double clock);
  // Whether they do in this run: without years every leaf works at 1, and
  // needs no rules of its own nor a pass each step.
  bool leavesAnswerTheYear() const { return description_.yearsWood > 0.0 && !years_.empty(); }
  // Size and work at the end of the four steps before the last, the latest
  // last, for the forecast; 0 before the first step.
  static constexpr std::size_t kForecastHistory = 4;
  std::array<std::size_t, kForecastHistory> internodesSeen_{};
  std::array<std::size_t, kForecastHistory> pathVisitsSeen_{};
  long stepsSeen_ = 0;
};
