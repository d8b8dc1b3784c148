#include "hostsim/sim/GrowthSimulation.h"

#include <algorithm>
#include <utility>

#include "framework/notifier.h"
#include "host/DecompAxeLevel.h"
#include "host/GeomManager.h"
#include "host/Scheduler.h"

namespace {

// Clock values are whole steps plus sums of periods; a period start that
// lands a rounding error past the clock still belongs to this step.
constexpr double kClockSlack = 1e-9;

// The record in which a woody internode's length is kept from its first
// step on.
const char* const kLengthKey = "length";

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
}

GrowthSimulation::~GrowthSimulation() = default;


const GrowthSimulation::AxisInfo* GrowthSimulation::infoOf(const BrancDUVE* axis) const {
  const auto it = idOf_.find(axis);
  return it == idOf_.end() ? nullptr : &axes_[positionOf_[static_cast<std::size_t>(it->second)]];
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

GrowthSimulation::AxisInfo& GrowthSimulation::addAxis(BrancDUVE& axis, const ClassDescription& cls, int order,
                                                      int side) {
  AxisInfo info;
  info.axis = &axis;
  info.cls = &cls;
  info.id = nextId_++;
  info.order = order;
  info.side = side;
  info.birthTime = axis.getBud()->budTime;
  BrancDUVE* bearer = axis.getBearer();
  if (bearer != &axis) {
    info.pathBelow = axes_[indexOf(bearer)].pathBelow + static_cast<std::size_t>(axis.hierarc->bearerIndex) + 1;
  }
  if (!cls.isLeaf()) pathVisits_ += info.pathBelow;
  idOf_[&axis] = info.id;
  if (positionOf_.size() <= static_cast<std::size_t>(info.id)) positionOf_.resize(static_cast<std::size_t>(info.id) + 1);
  positionOf_[static_cast<std::size_t>(info.id)] = axes_.size();
  axes_.push_back(info);
  announce(axis);
  return axes_.back();
}

void GrowthSimulation::step(double clock) {
  Scheduler::instance()->setTopClock(clock);
  if (!assembly_.mainStem()) {
    const ClassDescription& stem = *description_.findClass(description_.stemClass);
    addAxis(assembly_.addMainStem(stem.axisClass.name, 0.0), stem, 0, 1);
  }
  dropFallenLeaves(clock);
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
  computeGeometry(clock);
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

void GrowthSimulation::dropFallenLeaves(double clock) {
  // One pass: fallen leaves leave, in order of appearance, and the others
  // close up behind them.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < axes_.size(); ++i) {
    AxisInfo& a = axes_[i];
    if (a.cls->isLeaf() && clock + kClockSlack >= a.birthTime + a.cls->lifespan) {
      // A leaf bears nothing, so it leaves alone: no pending lateral and no
      // other axis refers to it.
      internodes_ -= a.axis->elementsOfSubLevel(a.axis->internodeLevel()).size();
      idOf_.erase(a.axis);
      assembly_.removeAxis(*a.axis);
      continue;
    }
    if (kept != i) {
      axes_[kept] = a;
      positionOf_[static_cast<std::size_t>(a.id)] = kept;
    }
    ++kept;
  }
  axes_.resize(kept);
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
  if (axis.internodeLevel() >= 2) announce(assembly_.addGrowthUnit(axis));
  internodes_ += static_cast<std::size_t>(a.cls->axisClass.testsPerGu);
  if (!a.cls->isLeaf()) pathVisits_ += static_cast<std::size_t>(a.cls->axisClass.testsPerGu);
  if (internodes_ > maxInternodes_) {
    throw PlantTooLarge(description_.plantName + ": the plant grows past " + std::to_string(maxInternodes_) +
                        " internodes; grow it for fewer steps or with fewer laterals");
  }
  for (int i = 0; i < a.cls->axisClass.testsPerGu; ++i) announce(assembly_.addInternode(axis));
  ++a.growthUnits;

  for (const BranchRule& rule : a.cls->branches) {
    if (a.order + 1 > rule.maxOrder) continue;
    const ClassDescription* lateral = description_.findClass(rule.className);
    for (int position : rule.at) {
      for (int k = 0; k < rule.count; ++k) {
        pending_.push_back({&axis, first + position, lateral, unitTime + rule.delay, a.order + 1});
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
      BrancDUVE& lateral = assembly_.addLateral(*p.bearer, p.bearerIndex, p.cls->axisClass.name, clock);
      AxisInfo& bearer = axes_[indexOf(p.bearer)];
      const int side = (bearer.lateralsBorne++ % 2 == 0) ? 1 : -1;
      addAxis(lateral, *p.cls, p.order, side);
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
  for (BrancDUVE* axis : assembly_.topoManager().axesInWalkOrder()) {
    GeomBranc& record = geom.geomBrancOf(axis);
    const int level = axis->internodeLevel();
    float l0 = 0.0f;
    float d0 = 0.0f;
    axis->computeInitialLengthDiameter(&l0, &d0);
    const int testsNow = growthTestCount(*axis, clock);
    const bool leaf = axis->axisKind == BrancDUVE::kLeafKind;
    axis->savePosition();
    for (std::size_t i = 0; i < record.elements.size(); ++i) {
      GeomElem& elem = record.elements[i];
      axis->positOnElementAtSubLevel(static_cast<int>(i), level);
      // The host's own sizes: a woody internode keeps the length it was
      // given at its first step; a leaf goes on expanding, and every
      // element thickens with the axis's tests.
      // That length is the element's "length" record, once it is set.
      const auto* fixed = leaf ? nullptr : static_cast<const float*>(elem.element->getAdditionalData(kLengthKey));
      Orvex::paramMsg msg;
      msg.subject = &elem;
      msg.value = (fixed && *fixed != 0.0f) ? *fixed : axis->computeLength(l0, testsNow);
      lengthChannel.notify(messageOrvexElemLength{}, &msg, plantOwner);
      elem.length = msg.value;
      msg.value = axis->computeDiam(d0, testsNow);
      diameterChannel.notify(messageOrvexElemDiameter{}, &msg, plantOwner);
      elem.diameter = msg.value;
    }
    axis->restorePosition();
  }

  Orvex::paramMsg end;
  end.subject = &geom;
  Orvex::notifier<messageOrvexEndGeomCompute>::instance().notify(messageOrvexEndGeomCompute{}, &end, plantOwner);
}
