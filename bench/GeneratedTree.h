#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "hostsim/PlantAssembly.h"

class PipeModel;

// The clock of the step after one at `clock`: 1, 2, ... 6, then 6.5 and 6 in
// turn, so that every step is a new clock value, yet the growth-test counts
// stop growing with the run's length.
double nextStepClock(double clock);

// A generated tree of about `woodyInternodes` internodes on woody axes: a
// stem, laterals every second internode down to the fourth order, shorter
// with each order, and one leaf on every woody internode. Every element is
// announced on the decomposition channel, and the plug-in's model object for
// the plant is created first, as a host would.
//
// Up to 142 550 woody internodes the tree is cut from the four-order tree;
// beyond that the fourth order bears two more orders (room for 1 053 800).
// Without a parameter file the model takes the default parameters; with one,
// the file's (std::runtime_error when the engine refuses it).
class GeneratedTree {
 public:
  explicit GeneratedTree(std::size_t woodyInternodes, const std::string& paramFile = std::string());
  ~GeneratedTree();

  PlantAssembly& assembly() { return assembly_; }
  PipeModel& model() { return *model_; }
  std::size_t woodyInternodes() const { return woodyInternodes_; }
  std::size_t woodyAxes() const { return woodyAxes_; }
  // Elements that one distribution pass visits: the path of every woody axis
  // from its top down to the base of the plant, summed.
  std::size_t distributionVisits() const { return distributionVisits_; }
  // The clock of the last step.
  double clock() const { return clock_; }

  // One growth step at the next clock value (nextStepClock), or at `clock`;
  // what the plug-in printed.
  std::string growthStep();
  std::string growthStep(double clock);
  // One diameter question per woody internode, the axis positioned on it.
  // Each question starts from the value 1.0.
  void diameterRound();
  // The distribution pass alone, over every woody axis, as the step runs it.
  void distributionPass();
  // What the host does with every element between steps: its values move
  // into its records (OrvexObject::settleValues).
  void settleRecords();
  // Where every measurement starts: a few steps, so that rings, "us" and
  // "cs" exist as in a run, and the records settled as a host does between
  // steps.
  void warmUp();

  // The answers of the last diameter round, woody axes in the forest walk
  // order, each axis's internodes from the base up.
  std::vector<double> diameters();

 private:
  PlantAssembly assembly_;
  std::unique_ptr<PipeModel> model_;
  std::size_t woodyInternodes_ = 0;
  std::size_t woodyAxes_ = 0;
  std::size_t distributionVisits_ = 0;
  double clock_ = 0.0;
};
