/*
 * Grows a synthetic plant through the simulated host and then drives the plug-in on it through the
 * same notifier channels a host uses. The constructor defines the axis classes, creates the model
 * and then adds axes and internodes breadth first, announcing each as it is added. After that a
 * growth step sends one message for the whole plant, while a diameter round sends one per woody
 * internode and keeps the answers in the geometry elements, where diameters() reads them. The
 * clock of the last step is carried from call to call, so results depend on how many steps ran
 * before.
 */
#include "bench/GeneratedTree.h"

#include <deque>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "engine/Geom.h"
#include "framework/notifier.h"
#include "host/Scheduler.h"
#include "plugin/PipeModel.h"

namespace {

AxisClass woodyClass(const std::string& name, int internodeLevel) {
  AxisClass c;
  c.name = name;
  c.internodeLevel = internodeLevel;
  c.testsPerGu = 4;
  c.length = {2.0f, 6.0f, 0.2f};
  c.diameter = {0.3f, 1.0f, 0.2f};
  c.reference.setParameter(123, {1.0f});
  return c;
}

AxisClass leafClass() {
  AxisClass c;
  c.name = "leaf";
  c.axisKind = BrancDUVE::kLeafKind;
  c.internodeLevel = 1;
  c.length = {1.0f, 8.0f, 0.3f};
  c.diameter = {0.5f, 4.0f, 0.3f};
  c.reference.setParameter(123, {1.0f});
  return c;
}

// Keeps the plug-in's start-up and report lines out of the figures.
struct QuietStdout {
  // The sink is declared before the saved pointer and so exists when its buffer is handed to cout;
  // the destructor puts the old buffer back before the sink is destroyed.
  QuietStdout() : saved(std::cout.rdbuf(sink.rdbuf())) {}
  ~QuietStdout() { std::cout.rdbuf(saved); }
  std::ostringstream sink;
  std::streambuf* saved;
};

// Stem and branch share this level, and FlatTree refuses a tree whose woody axes differ in it.
constexpr int kInternodeLevel = 2;

// Internodes of an axis of each order. The first five orders make the tree of
// up to 142 550 internodes; the last two are grown only for larger targets,
// so that the smaller trees stay what they were.
constexpr int kLengthOfOrder[] = {50, 30, 18, 10, 6, 6, 4};
// An index into the length table, so it must stay below the number of entries there.
constexpr int kDeepestOrder = 6;
constexpr int kUsualDeepestOrder = 4;

// Internodes of a whole axis of `order` with everything it bears, laterals
// every second internode down to `deepest`.
std::size_t roomOf(int order, int deepest) {
  // Laterals sit on odd positions, so an axis bears length / 2 of them, rounded down. With deepest
  // 4 the sums from the tip are 6, 10 + 5 * 6 = 40, 18 + 9 * 40 = 378, 30 + 15 * 378 = 5700 and 50
  // + 25 * 5700 = 142550.
  const auto length = static_cast<std::size_t>(kLengthOfOrder[order]);
  if (order == deepest) return length;
  return length + length / 2 * roomOf(order + 1, deepest);
}

}  // namespace

double nextStepClock(double clock) { return clock < 6.0 ? clock + 1.0 : (clock == 6.0 ? 6.5 : 6.0); }

GeneratedTree::GeneratedTree(std::size_t target, const std::string& paramFile)
    : assembly_("bench/generated-tree") {
  assembly_.defineClass(woodyClass("stem", kInternodeLevel));
  assembly_.defineClass(woodyClass("branch", kInternodeLevel));
  assembly_.defineClass(leafClass());
  {
    QuietStdout quiet;
    if (paramFile.empty()) {
      model_ = std::make_unique<PipeModel>(assembly_.owner());
    } else {
      model_ = std::make_unique<PipeModel>(paramFile, assembly_.owner());
      if (!model_->geom->initialised()) {
        // The message copies the captured output while the sink still exists; unwinding then
        // restores cout.
        throw std::runtime_error("the engine refused " + paramFile + ": " + quiet.sink.str());
      }
    }
  }
  const int maxOrder = target <= roomOf(0, kUsualDeepestOrder) ? kUsualDeepestOrder : kDeepestOrder;
  void* owner = assembly_.owner();
  auto announce = [owner](DecompAxeLevel& element) {
    Orvex::paramMsg param;
    param.subject = &element;
    Orvex::notifier<messageOrvexDecompAxeLevel>::instance().notify(messageOrvexDecompAxeLevel{}, &param,
                                                                 owner);
  };
  auto addLeaf = [&](BrancDUVE& bearer, int index) {
    BrancDUVE& leaf = assembly_.addLateral(bearer, index, "leaf", 0.0);
    announce(leaf);
    announce(assembly_.addInternode(leaf));
  };

  struct Pending {
    BrancDUVE* axis;
    int order;
    std::size_t depth;  // elements on the path below the axis's base
  };
  std::deque<Pending> queue;
  BrancDUVE& stem = assembly_.addMainStem("stem");
  announce(stem);
  queue.push_back({&stem, 0, 0});
  // First in, first out: lower orders fill up before higher ones. A target of 1000 gives the stem
  // 50, its 25 branches 750, and the remaining 200 go to 11 full axes of 18 and a twelfth with 2.
  // Axes still queued then stay without internodes. A target beyond the room of the deepest tree
  // ends when the queue runs dry.
  while (!queue.empty()) {
    Pending p = queue.front();
    queue.pop_front();
    const int length = kLengthOfOrder[p.order];
    for (int i = 0; i < length && woodyInternodes_ < target; ++i) {
      if (i % 4 == 0) announce(assembly_.addGrowthUnit(*p.axis));
      DecompAxeLevel& internode = assembly_.addInternode(*p.axis);
      announce(internode);
      // As the host does: the decomposition's values move in at once.
      assembly_.settleInternode(*p.axis, internode);
      ++woodyInternodes_;
      addLeaf(*p.axis, i);
      if (p.order < maxOrder && i % 2 == 1) {
        BrancDUVE& lateral = assembly_.addLateral(*p.axis, i, "branch", 0.0);
        announce(lateral);
        // The path below the lateral includes the bearing internode, hence the + 1: a branch on
        // stem position 1 has depth 2, and a lateral on its position 3 has 2 + 3 + 1 = 6.
        queue.push_back({&lateral, p.order + 1, p.depth + static_cast<std::size_t>(i) + 1});
      }
    }
    const std::size_t own = p.axis->elementsOfSubLevel(kInternodeLevel).size();
    // Axes the target left empty count neither as woody axes nor as visits.
    if (own > 0) {
      ++woodyAxes_;
      distributionVisits_ += own + p.depth;
    }
  }
}

// Defined here because the header only declares PipeModel, and the unique_ptr needs the complete
// type to delete it.
GeneratedTree::~GeneratedTree() = default;

std::string GeneratedTree::growthStep() { return growthStep(nextStepClock(clock_)); }

std::string GeneratedTree::growthStep(double clock) {
  clock_ = clock;
  // The scheduler is a shared instance, so the time is set before each notification, even if
  // another tree has stepped in between.
  Scheduler::instance()->setTopClock(clock_);
  Orvex::paramMsg param;
  param.subject = &assembly_.geomManager();
  QuietStdout quiet;
  Orvex::notifier<messageOrvexBeginGeomCompute>::instance().notify(messageOrvexBeginGeomCompute{}, &param,
                                                                   assembly_.owner());
  return quiet.sink.str();
}

void GeneratedTree::diameterRound() {
  auto& channel = Orvex::notifier<messageOrvexElemDiameter>::instance();
  TopoManager& topo = assembly_.topoManager();
  for (BrancDUVE* axis = topo.seekTree(TopoManager::seekFirst); axis;
       axis = topo.seekTree(TopoManager::seekNext)) {
    if (axis->axisKind == BrancDUVE::kLeafKind) continue;
    GeomBranc& geom = assembly_.geomManager().geomBrancOf(axis);
    axis->savePosition();
    for (std::size_t i = 0; i < geom.elements.size(); ++i) {
      axis->positOnElementAtSubLevel(static_cast<int>(i), kInternodeLevel);
      Orvex::paramMsg param;
      param.subject = &geom.elements[i];
      // The value goes in as the starting diameter and comes back as the answer, so it is set anew
      // for each internode.
      param.value = 1.0;
      channel.notify(messageOrvexElemDiameter{}, &param, assembly_.owner());
      geom.elements[i].diameter = param.value;
      assembly_.settleInternode(*axis, *geom.elements[i].element);
    }
    axis->restorePosition();
  }
}

void GeneratedTree::warmUp() {
  for (int i = 0; i < 5; ++i) growthStep();
  settleRecords();
}

void GeneratedTree::settleRecords() {
  TopoManager& topo = assembly_.topoManager();
  for (BrancDUVE* axis = topo.seekTree(TopoManager::seekFirst); axis;
       axis = topo.seekTree(TopoManager::seekNext)) {
    axis->settleValues();
    // Leaves are settled too, and their internodes lie on another level than the woody ones, so
    // the level is asked of the axis.
    for (DecompAxeLevel* element : axis->elementsOfSubLevel(axis->internodeLevel())) {
      assembly_.settleInternode(*axis, *element);
    }
  }
}

void GeneratedTree::distributionPass() {
  TopoManager& topo = assembly_.topoManager();
  for (BrancDUVE* axis = topo.seekTree(TopoManager::seekFirst); axis;
       axis = topo.seekTree(TopoManager::seekNext)) {
    if (axis->axisKind == BrancDUVE::kLeafKind) continue;
    axis->savePosition();
    // An axis without internodes cannot be positioned and is skipped.
    if (axis->positOnFirstElementOfSubLevel(kInternodeLevel)) model_->geom->computeRingsSurface(axis);
    axis->restorePosition();
  }
}

std::vector<double> GeneratedTree::diameters() {
  std::vector<double> answers;
  answers.reserve(woodyInternodes_);
  for (BrancDUVE* axis : assembly_.topoManager().axesInWalkOrder()) {
    if (axis->axisKind == BrancDUVE::kLeafKind) continue;
    for (const GeomElem& e : assembly_.geomManager().geomBrancOf(axis).elements) answers.push_back(e.diameter);
  }
  return answers;
}
