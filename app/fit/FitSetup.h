#pragma once

// A fit made ready to run: its plants loaded and named as the run names
// them, its keys checked against them, its observations read and matched
// to the plants and steps, and the spread of each observed figure that
// weighs it when no standard deviation is given.

#include <array>
#include <string>
#include <vector>

#include "app/run/PipesimRun.h"
#include "app/fit/FitDescription.h"
#include "app/fit/Observations.h"
#include "hostsim/sim/PlantDescription.h"

// Seeds of a fit whose plants draw and whose description names none.
inline constexpr int kDefaultSeedCount = 4;

struct FitSetup {
  FitDescription description;  // its seeds resolved: those given, else 1 to kDefaultSeedCount where a plant draws
  bool seedsByDefault = false;
  std::string pluginPath;  // empty: the one beside the program
  std::vector<PlantDescription> plants;  // as read, named as in the run
  Observations observations;
  long steps = 0;
  std::vector<bool> wholeNumber;  // by fitted key: a description field that holds a whole number
  std::array<double, kVariableCount> spread{};  // by variable, in its unit
};

// Loads and checks everything the description names. Throws BadInput.
FitSetup setUpFit(const FitDescription& description, const std::string& pluginPath);

// A point of the search: each fitted key's value as the runs get it (a
// pipe-model parameter as a float, a whole-number field rounded), and its
// text.
struct FitPoint {
  std::vector<double> values;
  std::vector<std::string> texts;
};

// "KEY = VALUE, KEY = VALUE": the point as messages name it.
std::string describePoint(const FitSetup& setup, const FitPoint& point);

// The point at `unit`, one coordinate per key from 0 (its min) to 1 (its
// max), on the key's scale.
FitPoint pointAt(const FitSetup& setup, const std::vector<double>& unit);
// The coordinate of `value` of key `k`, from 0 to 1.
double unitOf(const FitSetup& setup, std::size_t k, double value);

// The run of one seed at a point, as pipesim's options (no output named).
Options runOptions(const FitSetup& setup, const FitPoint& point, std::size_t seedIndex);

// The model's figures by plant and age (1-based, index age - 1), averaged
// over the seeds; NaN where a run gave none (a DBH below breast height, a
// ring before the stem reached it).
using ModelCurves = std::vector<std::vector<std::array<double, kVariableCount>>>;

// Whether a ring width is observed: the runs then take their cores.
bool observesRings(const FitSetup& setup);

// The curves from each seed's series text and ring series text (none
// without ring widths observed), the widths by the step each ring was laid
// down. Throws std::runtime_error on a table without the columns.
ModelCurves curvesFromSeries(const FitSetup& setup, const std::vector<std::string>& seriesTexts,
                             const std::vector<std::string>& ringTexts);

// The objective: least squares of the residuals over their sd (or the
// figure's spread), or the negative log-likelihood of Gaussian errors, the
// error of a figure without sd taken at its most likely size. A figure the
// model does not reach (a DBH below breast height) counts as 0.
double objectiveOf(const FitSetup& setup, const ModelCurves& curves);

// How far the model is from a figure's observations: the root mean square
// of their residuals over their sd (over the figure's spread where none is
// given), NaN for a figure not observed.
struct ResidualSize {
  double rms = 0.0;
  long observations = 0;
  bool allWithSd = false;  // each with its own sd
};
std::array<ResidualSize, kVariableCount> residualSizes(const FitSetup& setup, const ModelCurves& curves);
