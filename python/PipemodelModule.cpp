// The compiled half of the Python module: one pipesim run in-process, its
// report lines, and the tables asked for as typed NumPy columns made from
// the cells the CSV writer prints (TableColumns.h); pipemodel/__init__.py
// makes DataFrames of them.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <exception>
#include <memory>
#include <utility>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/outputs/OutputFormats.h"
#include "app/outputs/Tables.h"
#include "app/run/PipesimRun.h"
#include "TableColumns.h"
#include "python/FitBinding.h"
#include "python/RunLock.h"

namespace py = pybind11;

namespace {

// Sends a standard stream into a string for the life of the object; the
// plug-in writes its report lines to std::cout.
class Captured {
 public:
  explicit Captured(std::ostream& stream) : stream_(stream), saved_(stream.rdbuf(text_.rdbuf())) {}
  ~Captured() { stream_.rdbuf(saved_); }
  Captured(const Captured&) = delete;
  Captured& operator=(const Captured&) = delete;
  std::string text() const { return text_.str(); }

 private:
  std::ostream& stream_;
  std::ostringstream text_;
  std::streambuf* saved_;
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::size_t formatIndex(const std::string& option) {
  for (std::size_t f = 0; f < outputFormats().size(); ++f) {
    if (outputFormats()[f].option == option) return f;
  }
  throw std::logic_error("no output format " + option);
}

// The option that writes a table: "--" and its name, but for the stand
// table's (--stand names the stand file).
std::string optionOf(const Table& table) {
  return &table == &standTable() ? std::string("--stand-table") : std::string("--") + table.name;
}

// The ring-series writers' CSV, taken from a stream as the Python package
// reads a fit's CSV files.
const char* const kCsvOutputs[] = {"ring-series", "ring-stats"};

const Table& tableNamed(const std::string& name) {
  std::string names;
  for (const Table* t : tables()) {
    if (t->name == name) return *t;
    names += std::string(names.empty() ? "" : ", ") + t->name;
  }
  for (const char* output : kCsvOutputs) names += std::string(", ") + output;
  throw BadInput("tables: '" + name + "' is not a table (" + names + ")");
}

// A Python exception raised while the run had the interpreter lock back
// (the progress callback's, a signal handler's KeyboardInterrupt), kept to be
// raised again once the run has ended.
struct RaisedInPython {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* trace = nullptr;
  void keep() { PyErr_Fetch(&type, &value, &trace); }
  explicit operator bool() const { return type != nullptr; }
  [[noreturn]] void raise() {
    PyErr_Restore(type, value, trace);
    type = value = trace = nullptr;
    throw py::error_already_set();
  }
};

std::string pathText(const py::handle& value) { return value.cast<std::string>(); }

// Runs as pipesim runs with these options and no output file, without the
// interpreter lock: other Python threads go on (the package imports pandas
// meanwhile). The columns are filled before the plants go, and handed to
// Python only once the plants, the plug-in and the run's state are gone, so
// that the DataFrames never stand beside the grown plants.
// Numbers come as decimal text, checked by the run as pipesim checks its
// options: a Python int of any size reaches that check. `more` holds the
// rest of pipesim's options by the package's names (set_plant, years,
// years_random, first_year, cores, stand, plot) and `progress`, called after each
// step with the interpreter lock; a signal's handler (Ctrl-C) runs there
// too, so that the run stops at the end of the step.
py::dict runPlants(const std::vector<std::string>& plants, const std::vector<std::string>& params, const std::string& steps,
                   const std::optional<std::string>& seed, const std::string& plugin,
                   const std::vector<std::string>& sets, const std::vector<std::string>& tableNames,
                   const py::dict& more) {
  Options options;
  options.plants = plants;
  options.params = params;
  options.sets = sets;
  options.steps = steps;
  options.plugin = plugin;
  if (seed) options.seed = *seed;
  options.quiet = true;
  if (more.contains("set_plant")) options.plantSets = more["set_plant"].cast<std::vector<std::string>>();
  if (more.contains("years")) options.years = pathText(more["years"]);
  if (more.contains("years_random")) options.yearsRandom = more["years_random"].cast<std::string>();
  if (more.contains("first_year")) options.firstYear = more["first_year"].cast<std::string>();
  if (more.contains("cores")) options.cores = more["cores"].cast<std::vector<std::string>>();
  if (more.contains("stand")) options.stand = pathText(more["stand"]);
  if (more.contains("plot")) options.plot = more["plot"].cast<std::string>();
  const py::object progress = more.contains("progress") ? py::reinterpret_borrow<py::object>(more["progress"]) : py::none();
  std::vector<const Table*> asked;
  std::vector<std::pair<std::string, std::unique_ptr<std::ostringstream>>> csvAsked;
  for (const std::string& name : tableNames) {
    bool csv = false;
    for (const char* output : kCsvOutputs) csv = csv || name == output;
    if (csv) {
      csvAsked.emplace_back(name, std::make_unique<std::ostringstream>());
      options.streams[formatIndex("--" + name)] = csvAsked.back().second.get();
      continue;
    }
    asked.push_back(&tableNamed(name));
    options.readInProcess[formatIndex(optionOf(*asked.back()))] = true;
  }
  // By table asked for; null: a table the plug-in cannot fill (another
  // plug-in than the pipe model), None rather than a table of zeros.
  std::vector<TableValuesPtr> filled(asked.size());
  options.grown = [&](const std::vector<PlantRun>& runs, bool pipeModel) {
    for (std::size_t t = 0; t < asked.size(); ++t) {
      if (pipeModel || !outputFormats()[formatIndex(optionOf(*asked[t]))].needsPipeModelRecords) {
        filled[t] = collectColumns(tableFor(*asked[t], runs), runs);
      }
    }
  };
  RaisedInPython raised;
  options.afterStep = [&](long step, long last) {
    py::gil_scoped_acquire locked;
    try {
      if (!progress.is_none()) progress(step, last);
    } catch (py::error_already_set& e) {
      e.restore();
    }
    if (!PyErr_Occurred() && PyErr_CheckSignals() == 0) return false;
    raised.keep();
    return true;
  };

  std::string report;
  std::string notes;
  std::exception_ptr failed;
  {
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> one(runLock());
    Captured out(std::cout);
    Captured err(std::cerr);
    try {
      run(options);
    } catch (...) {
      failed = std::current_exception();
    }
    report = out.text();
    notes = err.text();
#ifdef __GLIBC__
    // What the plants took goes back to the system before the DataFrames
    // are made, instead of staying in the process's free lists.
    malloc_trim(0);
#endif
  }
  // Stopped from Python: its own exception, as the caller raised it.
  if (raised) raised.raise();
  if (failed) {
    // The plug-in's lines and pipesim's notes until the failure still
    // tell what happened; the exception carries pipesim's message.
    py::print(report + notes, py::arg("end") = "", py::arg("file") = py::module_::import("sys").attr("stderr"));
    std::rethrow_exception(failed);
  }
  py::dict columns;
  for (std::size_t t = 0; t < asked.size(); ++t) {
    columns[asked[t]->name] = filled[t] ? py::object(pythonColumns(std::move(filled[t]))) : py::object(py::none());
  }
  py::dict csvTexts;
  for (const auto& [name, text] : csvAsked) csvTexts[py::str(name)] = py::bytes(text->str());
  py::dict result;
  result["report"] = lines(report);
  result["warnings"] = lines(notes);
  result["tables"] = columns;
  result["csv"] = csvTexts;
  return result;
}

}  // namespace

PYBIND11_MODULE(_pipemodel, m) {
  m.doc() = "pipesim's run in-process; use the pipemodel package, not this module";
  py::register_exception<BadInput>(m, "InputError", PyExc_ValueError);
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const OutputFailed& e) {
      PyErr_SetString(PyExc_RuntimeError, e.what.c_str());
    } catch (const Interrupted&) {
      PyErr_SetNone(PyExc_KeyboardInterrupt);
    }
  });
  m.def("run", &runPlants, py::arg("plants"), py::arg("params"), py::arg("steps"), py::arg("seed"),
        py::arg("plugin"), py::arg("sets"), py::arg("tables"), py::arg("more"));
  addFit(m);
}
