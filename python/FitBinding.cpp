// pipemodel.fit in the compiled module: a fit description as JSON text, the
// fit run as `pipesim fit` runs it, its figures back as text for the
// package to turn into columns.

#include "python/FitBinding.h"

#include <pybind11/stl.h>

#include <exception>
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
// asks between its waits (every 200 ms), taking the interpreter lock for the
// moment of the question, and stops as pipesim does on SIGINT. The handler's
// exception is dropped: the result says it was interrupted.
bool interpreterStop() {
  py::gil_scoped_acquire locked;
  if (PyErr_CheckSignals() == 0) return false;
  PyErr_Clear();
  return true;
}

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
  std::exception_ptr failed;
  {
    // The search runs without the interpreter lock: other Python threads go
    // on. Its runs are forked from this process: none while a run is half
    // done.
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> one(runLock());
    setStopCheck(interpreterStop);
    try {
      summary = runFit(description, options);
    } catch (const EvaluationFailed& e) {
      failed = std::make_exception_ptr(BadInput(e.what()));
    } catch (...) {
      failed = std::current_exception();
    }
    setStopCheck(nullptr);
  }
  if (failed) std::rethrow_exception(failed);
  // The Ctrl-C that stopped the search: the result says so, as pipesim's
  // fit.json does, rather than an exception.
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
