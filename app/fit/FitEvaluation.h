#pragma once

// One evaluation of a fit: the run of each seed at a point, each in a
// process of its own, side by side, and the objective of their mean.

#include <stdexcept>
#include <string>

#include "app/fit/FitSetup.h"

struct Evaluation {
  ModelCurves curves;
  double objective = 0.0;
};

// A run of the evaluation failed; what() has its message and the point.
struct EvaluationFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Evaluates `point` with at most `slots` runs at once. Throws Interrupted
// when a stop signal came (the runs in progress are stopped too), and
// EvaluationFailed when a run fails.
Evaluation evaluate(const FitSetup& setup, const FitPoint& point, unsigned slots);

// Evaluates several points together, their runs side by side.
std::vector<Evaluation> evaluateAll(const FitSetup& setup, const std::vector<FitPoint>& points, unsigned slots);
