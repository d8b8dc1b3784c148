// pipemodel.fit in the compiled module: a fit description as JSON text, the
// fit run as `pipesim fit` runs it, its figures back as text for the
// package to turn into columns.

#include "python/FitBinding.h"

#include <pybind11/stl.h>

#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "app/fit/ChildProcesses.h"
#include "app/fit/FitDescription.h"
#include "app/fit/FitEvaluation.h"
#include "app/fit/FitRun.h"
#include "app/run/PipesimRun.h"
#include "python/RunLock.h"

namespace py = pybind11;

namespace {

// Ctrl-C reaches the interpreter's handler, which only marks it: the fit
// asks between its waits, and stops as pipesim does on SIGINT.
bool interpreterStop() { return PyErr_CheckSignals() != 0; }

py::dict fit(const std::string& text, const std::string& outDir, const std::string& plugin, unsigned jobs) {
  FitDescription description;
  try {
    description = parseFitDescription(text, "description");
  } catch (const FitDescriptionError& e) {
    throw BadInput(e.what());
  }
  FitOptions options;
  options.outDir = outDir;
  options.plugin = plugin;
  options.jobs = jobs;
  options.quiet = true;
  FitSummary summary;
  // Its runs are forked from this process: none while a run is half done.
  std::unique_lock<std::mutex> one(runLock(), std::defer_lock);
  {
    py::gil_scoped_release unlocked;
    one.lock();
  }
  setStopCheck(interpreterStop);
  try {
    summary = runFit(description, options);
  } catch (const EvaluationFailed& e) {
    setStopCheck(nullptr);
    throw BadInput(e.what());
  } catch (...) {
    setStopCheck(nullptr);
    throw;
  }
  setStopCheck(nullptr);
  // The Ctrl-C that stopped the search: the result says so, as pipesim's
  // fit.json does, rather than losing it to an exception.
  if (summary.interrupted && PyErr_Occurred()) PyErr_Clear();
  py::dict result;
  py::dict best;
  for (const auto& [key, value] : summary.best) best[py::str(key)] = value;
  result["best"] = best;
  result["objective"] = summary.objective;
  result["evaluations"] = summary.evaluations;
  result["stopped"] = summary.stopped;
  result["interrupted"] = summary.interrupted;
  result["fit"] = summary.fitJson;
  result["trace"] = summary.traceCsv;
  result["sensitivity"] = summary.sensitivityCsv;
  return result;
}

}  // namespace

void addFit(py::module_& m) {
  m.def("fit", &fit, py::arg("description"), py::arg("out"), py::arg("plugin"), py::arg("jobs"));
}
