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

const Table& tableNamed(const std::string& name) {
  std::string names;
  for (const Table* t : tables()) {
    if (t->name == name) return *t;
    names += std::string(names.empty() ? "" : ", ") + t->name;
  }
  throw BadInput("tables: '" + name + "' is not a table (" + names + ")");
}

// Runs as pipesim runs with these options and no output file, without the
// interpreter lock: other Python threads go on (the package imports pandas
// meanwhile). The columns are filled before the plants go, and handed to
// Python only once the plants, the plug-in and the run's state are gone, so
// that the DataFrames never stand beside the grown plants.
// Numbers come as decimal text, checked by the run as pipesim checks its
// options: a Python int of any size reaches that check.
py::dict runPlants(const std::vector<std::string>& plants, const std::vector<std::string>& params, const std::string& steps,
                   const std::optional<std::string>& seed, const std::string& plugin,
                   const std::vector<std::string>& sets, const std::vector<std::string>& tableNames) {
  Options options;
  options.plants = plants;
  options.params = params;
  options.sets = sets;
  options.steps = steps;
  options.plugin = plugin;
  if (seed) options.seed = *seed;
  options.quiet = true;
  std::vector<const Table*> asked;
  for (const std::string& name : tableNames) {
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
  py::dict result;
  result["report"] = lines(report);
  result["warnings"] = lines(notes);
  result["tables"] = columns;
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
        py::arg("plugin"), py::arg("sets"), py::arg("tables"));
  addFit(m);
}
