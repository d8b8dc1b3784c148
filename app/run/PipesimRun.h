#pragma once

// app/run/: one run of pipesim, shared by the program and the Python module.
// run() goes through its phases in order: the options resolved into one plan,
// the plan checked, the plants, plug-in and parameters loaded, the plants
// grown, the outputs written and committed. The folder also owns what those
// phases lean on: the plug-in loader, parameter checks and overrides, output
// files written in place only when complete, the run's record, progress,
// interrupts and the built-in plant.
// May include: app/outputs/, host/, plugin/ and engine/ (the model's public
// fields and parameters), hostsim/, and this folder. Never app/sweep/.

// One run of pipesim: the plants grown with the plug-in and the outputs
// written. The program's command line and the Python module both come here.

#include <functional>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "hostsim/sim/PlantDescription.h"

#include "app/outputs/OutputFormats.h"
#include "app/run/Provenance.h"

inline constexpr int kBadInput = 2;

// A bad input: one message, exit code 2.
struct BadInput : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What the command line asks for, as given: run() checks every field.
struct Options {
  std::vector<std::string> plants;
  std::vector<std::string> params;
  std::vector<std::string> sets;  // KEY=VALUE
  std::vector<std::string> plantSets;  // [PLANT]/POINTER=VALUE, fields of the plant descriptions
  std::string steps = "30";
  std::string plugin;
  std::vector<std::string> outputs = std::vector<std::string>(outputFormats().size());  // by format
  std::string maxStepWork;
  std::string maxInternodes;  // of each plant; empty: the default
  std::string seed;  // of the plants' random streams; empty: the default
  std::string threads;  // writing the outputs side by side; empty: the default
  std::string outDir;
  std::string write = "all";
  bool quiet = false;
  // Years that differ: a years file, or SD,AC,OWN of random years; the
  // calendar year of step 1; the heights of the cores (cm).
  std::string stand;  // a stand file: plant,x,y in cm
  std::string years;
  std::string yearsRandom;
  std::string firstYear;
  std::vector<std::string> cores;
  std::string colour;  // of the drawing's wood: empty, "age" or "diameter"
  // series.csv with each plant's stand figures (alive, light, crown base,
  // leaf area) even where the plants grow without light.
  bool standColumns = false;
  // A periodic plot, WIDTH,DEPTH in cm; empty: an open field.
  std::string plot;
  std::string recordEvery;  // steps between the 3D scene's recorded steps; empty: the end only
  std::string viewer;  // a folder (new or empty) for the viewer page; --out puts it in viewer/
  std::vector<std::string> commandLine;
  // A rerun's: the inputs it made from its record, by temporary file, and
  // the recorded run's --set and --set-plant (already in its parameter
  // contents and plants), for its own record.
  std::map<std::string, RecordField> fromRecord;
  std::vector<ParameterOverride> recordedOverrides;
  std::vector<PlantOverride> recordedPlantOverrides;
  // By format: where a caller in the same process takes an output instead
  // of a file (not owned; null for none). No record is written for these.
  // One stream per format: formats may be written on several threads.
  std::vector<std::ostream*> streams = std::vector<std::ostream*>(outputFormats().size());
  // By format: read by `grown` in the same process, so that the run keeps
  // what it needs (the placement, every step's figures).
  std::vector<bool> readInProcess = std::vector<bool>(outputFormats().size());
  // Called once the plants have grown, before any output is written, with
  // the runs (valid during the call) and whether the plug-in is the pipe
  // model.
  std::function<void(const std::vector<PlantRun>& runs, bool pipeModel)> grown;
  // Where a caller in the same process also takes each plausibility
  // warning ("PLANT: not a plausible tree: ..."); null for none.
  std::vector<std::string>* plausibilityWarnings = nullptr;
  // Called after each step with the step and the last one, by a caller in
  // the same process (the Python module: its progress and Ctrl-C); true
  // stops the run there as SIGINT does.
  std::function<bool(long step, long steps)> afterStep;
};

// An output that could not be written: exit 1, nothing committed.
struct OutputFailed {
  std::string what;
};

// A run stopped by a signal between two steps.
struct Interrupted {
  int signal;
  long stepsDone;
};

// Runs the plants; 0 on success. Throws BadInput for bad input, OutputFailed
// when an output cannot be written, Interrupted when a signal stopped it;
// nothing is committed then. The report lines go to std::cout, pipesim's
// notes and warnings to std::cerr.
int run(const Options& options);

// The plug-in beside the program, and the shipped parameter file. Throw
// BadInput when there is none.
std::string defaultPluginPath();
std::string shippedParameterFile();
// The built-in plant, as a run without --plant grows it.
PlantDescription builtinPlantDescription();
