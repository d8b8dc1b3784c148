#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "hostsim/PlantAssembly.h"

class PipeModel;

// A generated tree of about `woodyInternodes` internodes on woody axes: a
// stem, laterals every second internode down to the fourth order, shorter
// with each order, and one leaf on every woody internode. Every element is
// announced on the decomposition channel, and the plug-in's model object for
// the plant is created first, as a host would.
class GeneratedTree {
 public:
  explicit GeneratedTree(std::size_t woodyInternodes);
  ~GeneratedTree();

  PlantAssembly& assembly() { return assembly_; }
  PipeModel& model() { return *model_; }
  std::size_t woodyInternodes() const { return woodyInternodes_; }
  std::size_t woodyAxes() const { return woodyAxes_; }
  // Elements that one distribution pass visits: the path of every woody axis
  // from its top down to the base of the plant, summed.
  std::size_t distributionVisits() const { return distributionVisits_; }

  // One growth step at the next clock value.
  void growthStep();
  // One diameter question per woody internode, the axis positioned on it.
  void diameterRound();
  // The distribution pass alone, over every woody axis, as the step runs it.
  void distributionPass();

 private:
  PlantAssembly assembly_;
  std::unique_ptr<PipeModel> model_;
  std::size_t woodyInternodes_ = 0;
  std::size_t woodyAxes_ = 0;
  std::size_t distributionVisits_ = 0;
  double clock_ = 0.0;
};
