#include "bench/GeneratedTree.h"

#include <deque>
#include <iostream>
#include <sstream>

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
  QuietStdout() : saved(std::cout.rdbuf(sink.rdbuf())) {}
  ~QuietStdout() { std::cout.rdbuf(saved); }
  std::ostringstream sink;
  std::streambuf* saved;
};

constexpr int kInternodeLevel = 2;
constexpr int kMaxOrder = 4;

}  // namespace

GeneratedTree::GeneratedTree(std::size_t target) : assembly_("bench/generated-tree") {
  assembly_.defineClass(woodyClass("stem", kInternodeLevel));
  assembly_.defineClass(woodyClass("branch", kInternodeLevel));
  assembly_.defineClass(leafClass());
  {
    QuietStdout quiet;
    model_ = std::make_unique<PipeModel>(assembly_.owner());
  }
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
  while (!queue.empty()) {
    Pending p = queue.front();
    queue.pop_front();
    // 50, 30, 18, 10, 6 internodes: room for some 140000 in all.
    static const int kLengthOfOrder[kMaxOrder + 1] = {50, 30, 18, 10, 6};
    const int length = kLengthOfOrder[p.order];
    for (int i = 0; i < length && woodyInternodes_ < target; ++i) {
      if (i % 4 == 0) announce(assembly_.addGrowthUnit(*p.axis));
      announce(assembly_.addInternode(*p.axis));
      ++woodyInternodes_;
      addLeaf(*p.axis, i);
      if (p.order < kMaxOrder && i % 2 == 1) {
        BrancDUVE& lateral = assembly_.addLateral(*p.axis, i, "branch", 0.0);
        announce(lateral);
        queue.push_back({&lateral, p.order + 1, p.depth + static_cast<std::size_t>(i) + 1});
      }
    }
    const std::size_t own = p.axis->elementsOfSubLevel(kInternodeLevel).size();
    if (own > 0) {
      ++woodyAxes_;
      distributionVisits_ += own + p.depth;
    }
  }
}

GeneratedTree::~GeneratedTree() = default;

void GeneratedTree::growthStep() {
  // Clock 1, 2, ... 6, then 6.5 and 6 in turn: every step is a new clock
  // value, yet the growth-test counts stop growing with the run's length.
  clock_ = clock_ < 6.0 ? clock_ + 1.0 : (clock_ == 6.0 ? 6.5 : 6.0);
  Scheduler::instance()->setTopClock(clock_);
  Orvex::paramMsg param;
  param.subject = &assembly_.geomManager();
  QuietStdout quiet;
  Orvex::notifier<messageOrvexBeginGeomCompute>::instance().notify(messageOrvexBeginGeomCompute{}, &param,
                                                                   assembly_.owner());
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
      param.value = 1.0;
      channel.notify(messageOrvexElemDiameter{}, &param, assembly_.owner());
      geom.elements[i].diameter = param.value;
    }
    axis->restorePosition();
  }
}

void GeneratedTree::distributionPass() {
  TopoManager& topo = assembly_.topoManager();
  for (BrancDUVE* axis = topo.seekTree(TopoManager::seekFirst); axis;
       axis = topo.seekTree(TopoManager::seekNext)) {
    if (axis->axisKind == BrancDUVE::kLeafKind) continue;
    axis->savePosition();
    if (axis->positOnFirstElementOfSubLevel(kInternodeLevel)) model_->geom->computeRingsSurface(axis);
    axis->restorePosition();
  }
}
