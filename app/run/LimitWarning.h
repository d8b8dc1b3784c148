#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hostsim/sim/GrowthSimulation.h"

// Tells, before a run stops at a plant's size or work limit, that it will:
// when a plant growing as in its last step would pass a limit within the
// next few steps and before the run ends. Once per plant.
class LimitWarning {
 public:
  // Steps ahead that a forecast looks: far enough to warn in time, near
  // enough that the growth of one step still says something about it.
  static constexpr int kHorizon = 5;

  explicit LimitWarning(std::size_t plants) : warned_(plants, false) {}

  // After step `step` of a run of `lastStep`: the line to print for plant
  // `index`, or nothing.
  std::optional<std::string> check(std::size_t index, const GrowthSimulation& sim, long step, long lastStep);

 private:
  std::vector<bool> warned_;
};
