#pragma once

// The search: NLopt's derivative-free methods from one or several starts,
// each start in a process of its own, its evaluations' runs in processes of
// theirs, so that starts and seeds go side by side on the cores.

#include <string>
#include <vector>

#include "app/fit/FitSetup.h"

struct TraceRow {
  long start = 0;       // 1-based
  long evaluation = 0;  // 1-based within its start
  std::vector<double> unit;  // where the optimiser put it, each from 0 to 1
  FitPoint point;
  double objective = 0.0;
};

struct StartOutcome {
  long start = 0;  // 1-based
  long evaluations = 0;
  std::string stopped;  // why: "tolerance", "maxEvaluations", "interrupted", ...
};

struct SearchResult {
  std::vector<TraceRow> trace;  // by start, then evaluation
  std::vector<StartOutcome> starts;  // those run, in order
  bool interrupted = false;
  // The best row of the trace (the first of equals), or -1 with no row of
  // a finite objective.
  long best = -1;
};

// Runs the search on `cores` cores; with `progress`, a progress line on
// standard error while it runs (the caller checks for a terminal). A stop
// signal ends it with what it found so far. With `onlyStart` (1-based), that
// start alone, from the point it has among all (a job array's share).
// Throws EvaluationFailed when a run fails, RunLost when a run or a start's
// process is lost, std::runtime_error when no process can be made.
SearchResult search(const FitSetup& setup, unsigned cores, bool progress, long onlyStart = 0);

// The starting points, each a unit vector: the first at the keys' starts
// (else the middle of their ranges), the others drawn from the
// optimiser's seed.
std::vector<std::vector<double>> startingPoints(const FitSetup& setup);
