#pragma once

// app/fit/: `pipesim fit`. A fit description and observations read and set
// up against the plants (FitDescription, Observations, FitSetup), the
// search with NLopt (FitSearch), each evaluation's runs in processes of
// their own (FitEvaluation, ChildProcesses), and the outputs (FitRun,
// FitChart). It runs pipesim's own run() in each child; it grows nothing
// itself.
// May include: app/run/, app/outputs/ (number and SVG helpers), app/sweep/
// (the shortest decimal of a float), hostsim/, and this folder.

// A whole fit: set up, searched, the best point's runs and its local
// sensitivity evaluated, and the outputs written. The command `pipesim fit`
// and the Python module both come here.

#include <string>
#include <utility>
#include <vector>

#include "app/fit/FitDescription.h"

struct FitOptions {
  std::string outDir;  // new or empty; empty: no file written
  std::string plugin;  // empty: the one beside the program
  unsigned jobs = 0;   // processes side by side; 0: every core
  bool quiet = false;
  bool progress = false;  // a progress line on standard error
  long onlyStart = 0;     // 1-based: that start alone; 0: every start
  std::vector<std::string> commandLine;
};

struct FitSummary {
  std::vector<std::pair<std::string, double>> best;  // by fitted key, in the description's order
  double objective = 0.0;
  long evaluations = 0;
  std::string stopped;
  bool interrupted = false;
  std::string fitJson;      // the texts of fit.json, trace.csv and sensitivity.csv
  std::string traceCsv;
  std::string sensitivityCsv;  // empty when interrupted
  std::vector<std::string> warnings;  // a best value at a bound, observations out of reach, an implausible tree
};

// Runs the fit. Throws BadInput for bad input, OutputFailed when an output
// cannot be written, EvaluationFailed when a run fails, RunLost when a run
// or a start is lost without a word. A stop signal ends
// the search: the best point so far is written, marked as interrupted.
FitSummary runFit(const FitDescription& description, const FitOptions& options);
