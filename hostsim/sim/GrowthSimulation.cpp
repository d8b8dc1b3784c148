#include "hostsim/sim/GrowthSimulation.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "framework/notifier.h"
#include "host/DecompAxeLevel.h"
#include "host/GeomManager.h"
#include "host/Prefetch.h"
#include "host/Scheduler.h"
#include "hostsim/sim/growth/Dominance.h"
#include "hostsim/sim/growth/Establishment.h"
#include "hostsim/sim/growth/InsertionAngle.h"
#include "hostsim/sim/growth/SelfPruning.h"
#include "hostsim/sim/growth/ShootLight.h"
#include "hostsim/sim/growth/Starvation.h"
#include "hostsim/sim/growth/Vigour.h"
#include "hostsim/sim/growth/YearWood.h"

namespace {

// Clock values are whole steps plus sums of periods; a period start that
// lands a rounding error past the clock still belongs to this step.
constexpr double kClockSlack = 1e-9;

// The record in which a woody internode's length is kept from its first
// step on.
const char* const kLengthKey = "length";

// How far ahead the geometry loop asks for what it reads: the axes (an axis
// with the state of its sub-levels takes five lines), their geometry
// records (found through the axis, once it is there) and the elements.
constexpr std::size_t kAxesAhead = 4;
constexpr int kAxisLines = 5;
constexpr std::size_t kRecordsAhead = 2;
constexpr std::size_t kElementsAhead = 2;

// The period start after `start`: a float, advanced by the double period
// 1 / rhythm / parameter 123 rounded to float, exactly as the plug-in
// advances it.
float nextPeriodStart(BrancDUVE& axis, float start) {
  const Bud* bud = axis.getBud();
  const double q = 1.0 / static_cast<double>(bud->growthState.rhythm);
  const float p = bud->axisReference->val1DParameter(123, bud->growthState.parameterSelector, &axis, 1);
  return start + static_cast<float>(q / static_cast<double>(p));
}

}  // namespace

GrowthSimulation::GrowthSimulation(PlantDescription description, std::size_t maxInternodes)
    : description_(std::move(description)), assembly_(description_.name.empty() ? description_.plantName : description_.name), maxInternodes_(maxInternodes) {
  for (const ClassDescription& c : description_.classes) assembly_.defineClass(c.axisClass);
  sheds_ = description_.sheds();
  answersLight_ = description_.answersLight();
  for (const ClassDescription& c : description_.classes) hasVigour_ = hasVigour_ || c.hasVigour;
  for (const ClassDescription& c : description_.classes) hasEstablishment_ = hasEstablishment_ || c.hasEstablishment;
  for (const ClassDescription& c : description_.classes) hasDominance_ = hasDominance_ || c.hasDominance;
}

GrowthSimulation::~GrowthSimulation() = default;


const GrowthSimulation::AxisInfo* GrowthSimulation::infoOf(const BrancDUVE* axis) const {
  const auto id = static_cast<std::size_t>(axis->simulationId);
  if (id == 0 || id >= positionOf_.size()) return nullptr;
  const AxisInfo& info = axes_[positionOf_[id]];
  // An axis of another plant may carry the same id.
  return info.axis == axis ? &info : nullptr;
}

int GrowthSimulation::growthTestCount(BrancDUVE& axis, double clock) {
  Bud* bud = axis.getBud();
  const int g = axis.getTestNumberWithinGu();
  int n = axis.getTestNumberWithinBranch();
  float t = static_cast<float>(bud->budTime);
  while (clock - 1e-6 > static_cast<double>(t)) {
    n += g;
    const float next = nextPeriodStart(axis, t);
    // A period that does not move the running time ends the count, as the
    // plug-in ends it.
    if (!(next > t)) break;
    t = next;
  }
  return n;
}

void GrowthSimulation::announce(DecompAxeLevel& element) {
  Orvex::paramMsg msg;
  msg.subject = &element;
  Orvex::notifier<messageOrvexDecompAxeLevel>::instance().notify(messageOrvexDecompAxeLevel{}, &msg, owner());
}

GrowthSimulation::AxisInfo& GrowthSimulation::addAxis(BrancDUVE& axis, const ClassDescription& cls, int order) {
  AxisInfo info;
  info.axis = &axis;
  info.cls = &cls;
  info.id = nextId_++;
  info.order = order;
  info.birthTime = axis.getBud()->budTime;
  info.bareSince = info.birthTime;
  BrancDUVE* bearer = axis.getBearer();
  if (bearer != &axis) {
    const AxisInfo& b = axes_[indexOf(bearer)];
    info.pathBelow = b.pathBelow + static_cast<std::size_t>(axis.hierarc->bearerIndex) + 1;
    info.bearerId = b.id;
  }
  info.angle = bearer != &axis ? growth::insertionAngle(cls, random_) : cls.angle;
  if (!cls.isLeaf()) {
    pathVisits_ += info.pathBelow;
    ++woodyAxes_;
  }
  axis.simulationId = info.id;
  if (positionOf_.size() <= static_cast<std::size_t>(info.id)) positionOf_.resize(static_cast<std::size_t>(info.id) + 1);
  positionOf_[static_cast<std::size_t>(info.id)] = static_cast<uint32_t>(axes_.size());
  axes_.push_back(info);
  if (lit_) {
    AxisLight light;
    if (info.bearerId != 0) {
      const float around = light_[positionOf_[static_cast<std::size_t>(info.bearerId)]].own;
      light.own = light.crown = light.apex = around;
    }
    light_.push_back(light);
  }
  if (sheds_ && cls.isLeaf()) countLeaf(info, +1, info.birthTime);
  announce(axis);
  return axes_.back();
}

void GrowthSimulation::setLight(std::vector<AxisLight> byAxis) {
  if (byAxis.size() != axes_.size()) {
    throw std::invalid_argument(description_.plantName + ": light for " + std::to_string(byAxis.size()) +
                                " axes, the plant has " + std::to_string(axes_.size()));
  }
  light_ = std::move(byAxis);
  lit_ = true;
}

void GrowthSimulation::countLeaf(const AxisInfo& leaf, int change, double clock) {
  // Up the bearers to the stem: a few orders, each found by its id.
  for (int id = leaf.bearerId; id != 0;) {
    AxisInfo& a = axes_[positionOf_[static_cast<std::size_t>(id)]];
    a.livingLeaves += change;
    if (a.livingLeaves == 0) a.bareSince = clock;
    id = a.bearerId;
  }
}

void GrowthSimulation::drawIndividual() {
  const growth::IndividualFactors own = growth::drawIndividual(description_.individual, random_);
  for (const ClassDescription& c : description_.classes) {
    auto scaled = std::make_unique<AxisClass>(c.axisClass);
    const double factor = c.isLeaf() ? own.foliage : own.shoot;
    scaled->length.initial = static_cast<float>(scaled->length.initial * factor);
    scaled->length.final = static_cast<float>(scaled->length.final * factor);
    ownClasses_.push_back(std::move(scaled));
  }
}

const AxisClass& GrowthSimulation::rulesOfNewAxis(const ClassDescription& cls, double clock) {
  const AxisClass& base = ownClasses_.empty() ? *assembly_.builder().findClass(cls.axisClass.name)
                                              : *ownClasses_[static_cast<std::size_t>(&cls - description_.classes.data())];
  // A leaf is as long as the year it unfolds in lets it be, for life.
  const double year = cls.isLeaf() ? years_.at(clock) : 1.0;
  // A plant whose older leaves answer to the year gives every leaf rules
  // of its own, which each year then sets.
  const bool atWork = cls.isLeaf() && leavesAnswerTheYear();
  if (!(cls.lengthSd > 0.0) && year == 1.0 && !atWork && !cls.hasEstablishment) return base;
  // One factor per axis, so that its internodes keep their law's shape; it
  // stays positive however far the draw falls.
  const double factor = (cls.lengthSd > 0.0 ? std::max(0.1, 1.0 + cls.lengthSd * random_.normal()) : 1.0) * year;
  auto variant = std::make_unique<AxisClass>(base);
  variant->length.initial = static_cast<float>(variant->length.initial * factor);
  variant->length.final = static_cast<float>(variant->length.final * factor);
  const AxisClass& rules = *variant;
  variants_[nextId_] = {std::move(variant), rules.length};
  return rules;
}

std::optional<GrowthSimulation::LimitForecast> GrowthSimulation::forecastLimit(int horizon) const {
  std::optional<LimitForecast> first;
  // A plant's growth is read from its last four steps' increments: each
  // future step adds the last one's increment times the smallest factor by
  // which an increment grew over those steps. One step's jump (a slow first
  // year, a whorl's first branches) is no pace; a plant whose increments
  // double keeps doubling.
  const auto look = [&](const std::array<std::size_t, kForecastHistory>& seen, std::size_t now, std::size_t limit,
                        bool work) {
    if (stepsSeen_ < static_cast<long>(kForecastHistory) || now > limit) return;
    double increments[kForecastHistory];
    for (std::size_t i = 0; i < kForecastHistory; ++i) {
      const std::size_t after = i + 1 < kForecastHistory ? seen[i + 1] : now;
      if (after <= seen[i]) return;  // not growing all along: no pace to read
      increments[i] = static_cast<double>(after - seen[i]);
    }
    double factor = increments[1] / increments[0];
    for (std::size_t i = 2; i < kForecastHistory; ++i) factor = std::min(factor, increments[i] / increments[i - 1]);
    double increment = increments[kForecastHistory - 1];
    double expected = static_cast<double>(now);
    for (int k = 1; k <= horizon && (!first || k < first->stepsAhead); ++k) {
      increment *= factor;
      expected += increment;
      if (expected > static_cast<double>(limit)) {
        first = LimitForecast{k, work, now, limit};
        return;
      }
    }
  };
  look(internodesSeen_, internodes_, maxInternodes_, false);
  look(pathVisitsSeen_, pathVisits_, maxPathVisits_, true);
  return first;
}

void GrowthSimulation::step(double clock) {
  Scheduler::instance()->setTopClock(clock);
  const auto remember = [](std::array<std::size_t, kForecastHistory>& seen, std::size_t now) {
    std::rotate(seen.begin(), seen.begin() + 1, seen.end());
    seen.back() = now;
  };
  remember(internodesSeen_, internodes_);
  remember(pathVisitsSeen_, pathVisits_);
  ++stepsSeen_;
  if (dead_) return;
  if (!assembly_.mainStem()) {
    if (description_.individual.draws()) drawIndividual();
    const ClassDescription& stem = *description_.findClass(description_.stemClass);
    addAxis(assembly_.addMainStem(rulesOfNewAxis(stem, clock), 0.0), stem, 0);
  }
  // The light of the step before: whether the plant can go on, and which
  // branches the shade has killed.
  if (lit_ && answersLight_) {
    if (starves(clock)) {
      die(clock);
      return;
    }
    pruneShadedBranches(clock);
  }
  dropFallenLeaves(clock);
  if (sheds_) shedBareBranches(clock);
  // Axes that appear during the step grow in addDueLaterals, so this pass
  // covers exactly the axes of earlier steps.
  const std::size_t existing = axes_.size();
  for (std::size_t i = 0; i < existing; ++i) growAxis(i, clock);
  addDueLaterals(clock);
  advanceBuds(clock);
  if (pathVisits_ > maxPathVisits_) {
    throw StepTooCostly(description_.plantName + ": the growth step would visit " + std::to_string(pathVisits_) +
                            " internodes along the paths to the base, past the limit of " +
                            std::to_string(maxPathVisits_),
                        clock, pathVisits_, maxPathVisits_);
  }
  if (leavesAnswerTheYear()) setLeavesAtWork(clock);
  if (hasEstablishment_) setEstablishing();
  computeGeometry(clock);
}

void GrowthSimulation::scaleLength(Variant& v, double factor) {
  GrowthLaw& now = v.rules->length;
  now.initial = factor == 1.0 ? v.unfolded.initial : static_cast<float>(v.unfolded.initial * factor);
  now.final = factor == 1.0 ? v.unfolded.final : static_cast<float>(v.unfolded.final * factor);
}

void GrowthSimulation::setEstablishing() {
  // The internodes an axis grows in a step take their length from its law
  // as the step sets it: its share for the axis's latest growth unit.
  for (const AxisInfo& a : axes_) {
    if (!a.cls->hasEstablishment) continue;
    const auto found = variants_.find(a.id);
    if (found == variants_.end()) continue;
    const double factor = growth::establishmentFactor(*a.cls, a.growthUnits);
    scaleLength(found->second, factor);
  }
}

void GrowthSimulation::setLeavesAtWork(double clock) {
  const double year = years_.at(clock);
  for (const AxisInfo& a : axes_) {
    if (!a.cls->isLeaf()) continue;
    const auto found = variants_.find(a.id);
    if (found == variants_.end()) continue;
    const double factor = growth::leafAtWork(description_.yearsWood, year, a.birthTime, clock, kClockSlack);
    scaleLength(found->second, factor);
  }
}

void GrowthSimulation::advanceBuds(double clock) {
  // The bud keeps the start of the axis's current period and the tests done
  // before it. Moving it over the periods that have begun, with the same
  // float steps as the growth-test count, leaves every count unchanged while
  // the count's loop no longer grows with the age of the plant. A period
  // that does not move the running time stops the move, as it stops the
  // count.
  for (AxisInfo& a : axes_) {
    BrancDUVE& axis = *a.axis;
    Bud* bud = axis.getBud();
    const int g = axis.getTestNumberWithinGu();
    int n = axis.getTestNumberWithinBranch();
    float t = static_cast<float>(bud->budTime);
    while (clock - 1e-6 > static_cast<double>(t)) {
      const float next = nextPeriodStart(axis, t);
      if (!(next > t)) break;
      n += g;
      t = next;
    }
    bud->budTime = static_cast<double>(t);
    axis.setTestNumberWithinBranch(n);
  }
}

void GrowthSimulation::die(double clock) {
  if (dead_) return;
  dead_ = true;
  diedAt_ = clock;
  pending_.clear();
  dropLeaves([](const AxisInfo&) { return true; }, clock);
}

void GrowthSimulation::dropFallenLeaves(double clock) {
  dropLeaves([&](const AxisInfo& a) { return clock + kClockSlack >= a.birthTime + a.cls->lifespan; }, clock);
}

void GrowthSimulation::markForShedding(const AxisInfo& top, Shedding& s) {
  s.tops.push_back(top.id);
  const std::size_t from = s.doomed.size();
  s.doomed.push_back(top.id);
  for (std::size_t i = from; i < s.doomed.size(); ++i) {
    const AxisInfo& d = axes_[positionOf_[static_cast<std::size_t>(s.doomed[i])]];
    shed_[static_cast<std::size_t>(d.id)] = true;
    for (const BrancDUVE* borne : d.axis->hierarc->borne()) s.doomed.push_back(borne->simulationId);
  }
}

void GrowthSimulation::shedMarked(const Shedding& s, double clock) {
  if (s.tops.empty()) return;
  std::vector<BrancDUVE*> tops;
  for (int id : s.tops) {
    const AxisInfo& top = axes_[positionOf_[static_cast<std::size_t>(id)]];
    tops.push_back(top.axis);
    // A branch shed bare takes no leaf from its bearers; one pruned in the
    // shade takes its living leaves.
    if (!sheds_ || top.livingLeaves == 0) continue;
    for (int up = top.bearerId; up != 0;) {
      AxisInfo& a = axes_[positionOf_[static_cast<std::size_t>(up)]];
      a.livingLeaves -= top.livingLeaves;
      if (a.livingLeaves == 0) a.bareSince = clock;
      up = a.bearerId;
    }
  }
  for (int id : s.doomed) {
    const AxisInfo& d = axes_[positionOf_[static_cast<std::size_t>(id)]];
    const std::size_t own = d.axis->elementsOfSubLevel(d.axis->internodeLevel()).size();
    internodes_ -= own;
    if (!d.cls->isLeaf()) {
      pathVisits_ -= d.pathBelow + own;
      --woodyAxes_;
      ++shedAxes_;
    }
  }
  for (BrancDUVE* top : tops) assembly_.removeAxis(*top);
  for (int id : s.doomed) variants_.erase(id);
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                [&](const PendingLateral& p) { return shed_[static_cast<std::size_t>(p.bearerId)]; }),
                 pending_.end());
  closeUp([&](const AxisInfo& a) { return shed_[static_cast<std::size_t>(a.id)]; });
}

void GrowthSimulation::shedBareBranches(double clock) {
  // A lateral bare for shedAfter goes with all it bears. What it bears is
  // bare too (its leaves would be the lateral's), so no count above changes.
  // Bearers come before what they bear in axes_, so a bare branch on a bare
  // branch goes with the outer one.
  if (shed_.size() < static_cast<std::size_t>(nextId_)) shed_.resize(static_cast<std::size_t>(nextId_), false);
  Shedding s;
  for (const AxisInfo& a : axes_) {
    if (a.order == 0 || a.cls->isLeaf() || !(a.cls->shedAfter > 0.0) || a.livingLeaves != 0) continue;
    if (shed_[static_cast<std::size_t>(a.id)] || clock + kClockSlack < a.bareSince + a.cls->shedAfter) continue;
    markForShedding(a, s);
  }
  shedMarked(s, clock);
}

void GrowthSimulation::pruneShadedBranches(double clock) {
  // As for bare branches: an outer branch pruned takes those it bears.
  if (shed_.size() < static_cast<std::size_t>(nextId_)) shed_.resize(static_cast<std::size_t>(nextId_), false);
  if (shadedSince_.size() < static_cast<std::size_t>(nextId_)) shadedSince_.resize(static_cast<std::size_t>(nextId_), -1.0f);
  Shedding s;
  for (std::size_t i = 0; i < axes_.size(); ++i) {
    const AxisInfo& a = axes_[i];
    float& since = shadedSince_[static_cast<std::size_t>(a.id)];
    if (a.order == 0 || a.cls->isLeaf() || !(a.cls->light.pruneBelow > 0.0) || shed_[static_cast<std::size_t>(a.id)]) {
      continue;
    }
    if (!growth::inDeepShade(a.cls->light, light_[i].crown)) {
      since = -1.0f;
      continue;
    }
    if (since < 0.0f) since = static_cast<float>(clock);
    if (growth::prunedAt(a.cls->light, since, clock, kClockSlack)) markForShedding(a, s);
  }
  shedMarked(s, clock);
}

bool GrowthSimulation::starves(double clock) {
  const AxisInfo& stem = *infoOf(assembly_.mainStem());
  const AxisLight& light = lightOf(stem);
  if (!growth::starving(stem.cls->light, light.crown, light.crownLeafArea)) {
    starvingSince_ = -1.0;
    return false;
  }
  if (starvingSince_ < 0.0) starvingSince_ = clock;
  return growth::starvedAt(stem.cls->light, starvingSince_, clock, kClockSlack);
}

double GrowthSimulation::vigourOf(const AxisInfo& a) const {
  if (a.bearerId == 0) return 1.0;
  const AxisInfo& bearer = axes_[positionOf_[static_cast<std::size_t>(a.bearerId)]];
  return vigourOn(bearer, growth::ownVigour(*a.cls, a.order, internodesAbove(bearer, a.axis->hierarc->bearerIndex), a.growthUnits));
}

double GrowthSimulation::vigourOn(const AxisInfo& bearer, double own) const {
  // An axis is as vigorous as its bearer, times its own factor: a branch
  // that its bearer has overtopped holds its own laterals back too.
  double vigour = own;
  for (const AxisInfo* x = &bearer; x->bearerId != 0;) {
    const AxisInfo& below = axes_[positionOf_[static_cast<std::size_t>(x->bearerId)]];
    vigour *= growth::ownVigour(*x->cls, x->order, internodesAbove(below, x->axis->hierarc->bearerIndex), x->growthUnits);
    x = &below;
  }
  return vigour;
}

double GrowthSimulation::internodesAbove(const AxisInfo& bearer, int bearerIndex) {
  const BrancDUVE& b = *bearer.axis;
  return static_cast<double>(b.elementsOfSubLevel(b.internodeLevel()).size()) - 1.0 - static_cast<double>(bearerIndex);
}

int GrowthSimulation::internodesOfNextUnit(const AxisInfo& a) const {
  const int full = a.cls->axisClass.testsPerGu;
  // A leaf grows as its laws say: vigour and light shorten woody growth
  // units, and the leaves on the internodes they do grow are whole.
  if ((!hasVigour_ && !answersLight_ && !hasDominance_) || a.cls->isLeaf()) return full;
  double vigour = hasVigour_ ? vigourOf(a) : 1.0;
  // The axis's own growth fades; what it bears keeps its vigour.
  if (hasDominance_) vigour *= growth::apexVigour(*a.cls, a.growthUnits);
  if (answersLight_) vigour *= growth::shootLightFactor(a.cls->light, growth::shootLight(a.order, lightOf(a)));
  return growth::internodesAt(full, vigour);
}

bool GrowthSimulation::wouldGrow(const PendingLateral& p) const {
  if ((!hasVigour_ && !answersLight_) || p.cls->isLeaf()) return true;
  const AxisInfo& bearer = axes_[indexOf(p.bearer)];
  double vigour =
      hasVigour_ ? vigourOn(bearer, growth::ownVigour(*p.cls, p.order, internodesAbove(bearer, p.bearerIndex), 0)) : 1.0;
  // A bud reads the light about its bearer's leaves, among which it stood.
  if (answersLight_) vigour *= growth::shootLightFactor(p.cls->light, lightOf(bearer).own);
  return growth::internodesAt(p.cls->axisClass.testsPerGu, vigour) > 0;
}

void GrowthSimulation::growAxis(std::size_t index, double clock) {
  const double period = axes_[index].cls->period();
  for (;;) {
    AxisInfo& a = axes_[index];
    if (a.growthUnits >= a.cls->maxGrowthUnits) return;
    const double start = a.birthTime + a.growthUnits * period;
    if (start > clock + kClockSlack) return;
    addGrowthUnit(index, start);
  }
}

void GrowthSimulation::addGrowthUnit(std::size_t index, double unitTime) {
  AxisInfo& a = axes_[index];
  BrancDUVE& axis = *a.axis;
  const int first = static_cast<int>(axis.elementsOfSubLevel(axis.internodeLevel()).size());
  const int internodes = internodesOfNextUnit(a);
  if (internodes == 0) {
    // Too weak to extend this period: the period passes all the same.
    ++a.growthUnits;
    return;
  }
  if (axis.internodeLevel() >= 2) announce(assembly_.addGrowthUnit(axis));
  internodes_ += static_cast<std::size_t>(internodes);
  if (!a.cls->isLeaf()) pathVisits_ += static_cast<std::size_t>(internodes);
  if (internodes_ > maxInternodes_) {
    throw PlantTooLarge(description_.plantName + ": the plant grows past " + std::to_string(maxInternodes_) +
                        " internodes; grow it for fewer steps or with fewer laterals");
  }
  for (int i = 0; i < internodes; ++i) {
    DecompAxeLevel& internode = assembly_.addInternode(axis);
    announce(internode);
    // Between calls to the plug-in: what the decomposition gave the internode
    // moves into it now, instead of waiting in heap blocks of their own for
    // the step's diameter answers (a tenth of a large plant's peak heap).
    assembly_.settleInternode(axis, internode);
  }
  const int unit = a.growthUnits++;

  for (const BranchRule& rule : a.cls->branches) {
    if (a.order + 1 > rule.maxOrder || !growth::bearsOnUnit(rule, unit)) continue;
    const ClassDescription* lateral = description_.findClass(rule.className);
    for (int position : rule.at) {
      // A growth unit shortened by its vigour bears nothing past its top.
      if (position >= internodes) continue;
      for (int k = 0; k < rule.count; ++k) {
        if (rule.probability < 1.0 && !(random_.uniform() < rule.probability)) continue;
        pending_.push_back({&axis, first + position, position, lateral, unitTime + rule.delay, a.order + 1, a.id, &rule,
                            rule.repeat});
      }
    }
  }
}

void GrowthSimulation::addDueLaterals(double clock) {
  // A new lateral grows its first growth unit at once, which may schedule
  // laterals of its own for the same clock value: repeat until none is due.
  for (;;) {
    std::vector<PendingLateral> due;
    auto firstLater = std::stable_partition(pending_.begin(), pending_.end(), [&](const PendingLateral& p) {
      return p.appearTime <= clock + kClockSlack;
    });
    due.assign(pending_.begin(), firstLater);
    pending_.erase(pending_.begin(), firstLater);
    if (due.empty()) return;
    for (const PendingLateral& p : due) {
      // A repeating rule's next lateral at this place is due a clock unit
      // after this one; each repeat draws its chance as it comes due.
      if (p.repeatsLeft > 0) {
        PendingLateral next = p;
        next.appearTime = p.appearTime + 1.0;
        --next.repeatsLeft;
        pending_.push_back(next);
      }
      const bool aRepeat = p.repeatsLeft < p.rule->repeat;
      if (aRepeat && p.rule->probability < 1.0 && !(random_.uniform() < p.rule->probability)) continue;
      // A lateral too weak for its first growth unit never appears: an axis
      // without an element would bear nothing and hold no wood.
      if (!wouldGrow(p)) continue;
      BrancDUVE& lateral = assembly_.addLateral(*p.bearer, p.bearerIndex, rulesOfNewAxis(*p.cls, clock), clock);
      addAxis(lateral, *p.cls, p.order).unitPosition = p.unitPosition;
      growAxis(axes_.size() - 1, clock);
    }
  }
}

void GrowthSimulation::computeGeometry(double clock) {
  GeomManager& geom = assembly_.geomManager();
  void* plantOwner = owner();
  Orvex::paramMsg begin;
  begin.subject = &geom;
  Orvex::notifier<messageOrvexBeginGeomCompute>::instance().notify(messageOrvexBeginGeomCompute{}, &begin,
                                                                    plantOwner);
  if (onGrowthStep_) onGrowthStep_();

  auto& lengthChannel = Orvex::notifier<messageOrvexElemLength>::instance();
  auto& diameterChannel = Orvex::notifier<messageOrvexElemDiameter>::instance();
  // The loop reaches every axis and element of the plant, far out of the
  // cache on a large one: what it reads a few axes and elements ahead is
  // asked for early, so that it arrives while the plug-in answers.
  const std::vector<BrancDUVE*>& walk = assembly_.topoManager().axesInWalkOrder();
  for (std::size_t k = 0; k < walk.size(); ++k) {
    BrancDUVE* axis = walk[k];
    if (k + kAxesAhead < walk.size()) prefetchLines<kAxisLines>(walk[k + kAxesAhead]);
    if (k + kRecordsAhead < walk.size()) {
      if (const GeomBranc* ahead = geom.findGeomBranc(walk[k + kRecordsAhead])) {
        __builtin_prefetch(ahead);
        if (!ahead->elements.empty()) __builtin_prefetch(ahead->elements.data());
      }
    }
    GeomBranc& record = geom.geomBrancOf(axis);
    const int level = axis->internodeLevel();
    float l0 = 0.0f;
    float d0 = 0.0f;
    axis->computeInitialLengthDiameter(&l0, &d0);
    const int testsNow = growthTestCount(*axis, clock);
    // The same for every element of the axis: worked out once.
    const float grownLength = axis->computeLength(l0, testsNow);
    const float grownDiameter = axis->computeDiam(d0, testsNow);
    const bool leaf = axis->axisKind == BrancDUVE::kLeafKind;
    axis->savePosition();
    for (std::size_t i = 0; i < record.elements.size(); ++i) {
      GeomElem& elem = record.elements[i];
      if (i + kElementsAhead < record.elements.size()) {
        DecompAxeLevel::prefetch(record.elements[i + kElementsAhead].element);
      }
      axis->positOnElementAtSubLevel(static_cast<int>(i), level);
      // The host's own sizes: a woody internode keeps the length it was
      // given at its first step; a leaf goes on expanding, and every
      // element thickens with the axis's tests.
      // That length is the element's "length" record, once it is set.
      const auto* fixed = leaf ? nullptr : static_cast<const float*>(elem.element->getAdditionalData(kLengthKey));
      Orvex::paramMsg msg;
      msg.subject = &elem;
      msg.value = (fixed && *fixed != 0.0f) ? *fixed : grownLength;
      lengthChannel.notify(messageOrvexElemLength{}, &msg, plantOwner);
      elem.length = msg.value;
      msg.value = grownDiameter;
      diameterChannel.notify(messageOrvexElemDiameter{}, &msg, plantOwner);
      elem.diameter = msg.value;
      // Between calls to the plug-in: the element's values move into its
      // records, where the next step finds them.
      assembly_.settleInternode(*axis, *elem.element);
    }
    axis->restorePosition();
    axis->settleValues();
  }

  Orvex::paramMsg end;
  end.subject = &geom;
  Orvex::notifier<messageOrvexEndGeomCompute>::instance().notify(messageOrvexEndGeomCompute{}, &end, plantOwner);
}
