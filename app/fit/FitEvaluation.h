#pragma once

// One evaluation of a fit: the run of each seed at a point, each in a
// process of its own, side by side, and the objective of their mean.

#include <stdexcept>
#include <string>
#include <vector>

#include "app/fit/FitSetup.h"

struct Evaluation {
  ModelCurves curves;  // the mean over the seeds
  double objective = 0.0;  // of that mean
  std::vector<double> bySeed;  // the objective of each seed's run alone, with several seeds
  // The runs' plausibility warnings ("seed 2: PLANT: not a plausible tree: ...").
  std::vector<std::string> implausible;
};

// A run of the evaluation failed; what() has its message and the point.
struct EvaluationFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A run ended without its figures and without a stop asked for: killed,
// out of memory, a crashing plug-in. The fit cannot go on without them.
// No fault of the input, so not an EvaluationFailed.
struct RunLost : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Evaluates `point` with at most `slots` runs at once. Throws Interrupted
// when a stop signal came (the runs in progress are stopped too),
// EvaluationFailed when a run fails, RunLost when one ends without a word.
Evaluation evaluate(const FitSetup& setup, const FitPoint& point, unsigned slots);

// Evaluates several points together, their runs side by side.
std::vector<Evaluation> evaluateAll(const FitSetup& setup, const std::vector<FitPoint>& points, unsigned slots);
