// A run of pipesim: the plants grown with the stand-in host and the plug-in
// loaded from its module, and what the run produced written.
//
// Standard output belongs to the plug-in's lines; everything pipesim says
// goes to standard error.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/PipesimRun.h"

#include "BuiltinPlant.h"
#include "app/Interrupt.h"
#include "app/LimitWarning.h"
#include "app/OutputFile.h"
#include "app/OutputFormats.h"
#include "app/Outputs.h"
#include "app/ParameterCheck.h"
#include "app/ParameterOverrides.h"
#include "app/PathIdentity.h"
#include "app/ProgramPath.h"
#include "app/Provenance.h"
#include "app/Progress.h"
#include "app/PluginLoader.h"
#include "host/ParamSet.h"
#include "host/Scheduler.h"
#include "hostsim/sim/GrowthSimulation.h"
#include "hostsim/sim/PlantDescription.h"
#include "plugin/PipeModel.h"

namespace {

// The plug-in counts growth periods on a float clock: past this many steps
// its resolution no longer separates the shortest periods allowed.
constexpr long kMaxSteps = 100000;

std::string tidy(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }

bool isFile(const std::string& path) {
  std::ifstream in(path);
  return static_cast<bool>(in);
}

// The first existing candidate, or nothing.
std::optional<std::string> firstExisting(const std::vector<std::string>& candidates) {
  for (const std::string& c : candidates) {
    if (isFile(c)) return tidy(c);
  }
  return std::nullopt;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) out += (out.empty() ? "" : ", ") + s;
  return out;
}

// The plug-in and the data sit beside the program: build/bin and build/lib
// in the build tree, bin, lib and share/pipemodel once installed.
std::string defaultPlugin() {
  const std::string dir = programDir();
  const std::vector<std::string> candidates = {dir + "/../" PIPEMODEL_INSTALL_LIBDIR "/libpipemodel.so",
                                               dir + "/../lib/libpipemodel.so"};
  if (auto found = firstExisting(candidates)) return *found;
  throw BadInput("cannot find the plug-in beside the program (looked for " + joined(candidates) +
                 "); name it with --plugin");
}

std::string defaultParams() {
  const std::string dir = programDir();
  const std::vector<std::string> candidates = {dir + "/../" PIPEMODEL_INSTALL_DATADIR "/pipemodel.par",
                                               PIPEMODEL_SOURCE_DATA_DIR "/pipemodel.par"};
  if (auto found = firstExisting(candidates)) return *found;
  throw BadInput("cannot find the shipped parameters (looked for " + joined(candidates) +
                 "); name them with --params");
}

// A whole number written as plain digits ("+5", " 5" and "5.0" are not), from
// `lo` to `hi`; nothing when it is not one.
std::optional<long> plainWhole(const std::string& text, long lo, long hi) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < lo || value > hi) return std::nullopt;
  return value;
}

long parseSteps(const std::string& text) {
  const std::optional<long> steps = plainWhole(text, 1, kMaxSteps);
  if (!steps) throw BadInput("--steps " + text + ": must be a whole number from 1 to " + std::to_string(kMaxSteps));
  return *steps;
}

// A parameter file the plug-in will read: it must hold what the pipe model
// needs, as plain numbers (app/ParameterCheck.h).
void checkParams(const std::string& path) {
  try {
    for (const std::string& warning : checkParameterFile(path)) std::cerr << "pipesim: warning: " << warning << '\n';
  } catch (const ParameterFileProblem& e) {
    throw BadInput(e.what());
  }
}

// The model objects are the plug-in's: pipesim reads their public fields and
// calls their virtual destructor, both through the plug-in's own vtable. The
// sanitizer's type check would need the class's type info, which lives in
// the plug-in alone, so these few accesses go without it.
#define PIPESIM_NO_VPTR_CHECK __attribute__((no_sanitize("vptr")))

PIPESIM_NO_VPTR_CHECK bool modelStarted(void* model) {
  return model && static_cast<PipeModel*>(model)->decomp != nullptr;
}

PIPESIM_NO_VPTR_CHECK void releaseModel(void* model) { delete static_cast<PipeModel*>(model); }

// Where each output goes: the single output options, or fixed names in the
// output folder. Also the path of the run's record, empty when nothing is
// written.
struct OutputPlan {
  std::vector<std::string> paths;  // by format
  std::string record;
};

OutputPlan planOutputs(const Options& options) {
  OutputPlan plan{options.outputs, ""};
  if (!options.outDir.empty()) {
    for (std::size_t f = 0; f < plan.paths.size(); ++f) {
      if (!plan.paths[f].empty()) {
        throw BadInput(std::string(outputFormats()[f].option) + " and --out: name the outputs one way, not both");
      }
    }
    std::vector<bool> wanted(plan.paths.size(), options.write == "all");
    if (options.write != "all") {
      std::size_t from = 0;
      while (from <= options.write.size()) {
        const std::size_t comma = std::min(options.write.find(',', from), options.write.size());
        const std::string name = options.write.substr(from, comma - from);
        bool known = false;
        // By the option's name: "svg" and "ply" are both a tree.
        for (std::size_t f = 0; f < plan.paths.size(); ++f) {
          if (std::string(outputFormats()[f].option + 2) == name) wanted[f] = known = true;
        }
        if (!known) {
          std::string names;
          for (const OutputFormat& format : outputFormats()) names += (names.empty() ? "" : ", ") + std::string(format.option + 2);
          throw BadInput("--write " + options.write + ": '" + name + "' is not an output (" + names + ", or all)");
        }
        from = comma + 1;
      }
    }
    for (std::size_t f = 0; f < plan.paths.size(); ++f) {
      if (wanted[f]) plan.paths[f] = options.outDir + "/" + outputFormats()[f].fileName;
    }
    plan.record = options.outDir + "/run.json";
    return plan;
  }
  for (const std::string& path : plan.paths) {
    if (!path.empty()) {
      plan.record = path + ".run.json";
      break;
    }
  }
  return plan;
}

// The output folder must be new or empty, so that no file of an earlier run
// passes for one of this run's. A folder made here goes again when the run
// fails and leaves it empty.
class OutputFolder {
 public:
  explicit OutputFolder(const std::string& path) : path_(path) {
    if (path_.empty()) return;
    std::error_code error;
    const auto status = std::filesystem::status(path_, error);
    if (std::filesystem::exists(status)) {
      if (!std::filesystem::is_directory(status)) throw BadInput("--out " + path_ + ": not a folder");
      if (!std::filesystem::is_empty(path_, error) || error) {
        throw BadInput("--out " + path_ + ": the folder must be new or empty");
      }
      return;
    }
    if (!std::filesystem::create_directory(path_, error) || error) {
      throw BadInput("--out " + path_ + ": cannot make the folder: " + error.message());
    }
    made_ = true;
  }
  ~OutputFolder() {
    if (made_ && !kept_) {
      std::error_code ignored;
      if (std::filesystem::is_empty(path_, ignored)) std::filesystem::remove(path_, ignored);
    }
  }
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  void keep() { kept_ = true; }

 private:
  std::string path_;
  bool made_ = false;
  bool kept_ = false;
};

// Outputs must not overwrite an input nor each other, whatever the spelling
// of their names.
void checkOutputPaths(const Options& options, const OutputPlan& plan, const std::vector<std::string>& params,
                      const std::string& plugin) {
  std::vector<std::pair<std::string, std::string>> inputs;  // option, path
  for (const std::string& p : options.plants) inputs.emplace_back("--plant", p);
  for (const std::string& p : params) inputs.emplace_back("--params", p);
  inputs.emplace_back("--plugin", plugin);
  std::vector<std::pair<PathIdentity, std::string>> seen;
  for (std::size_t f = 0; f <= outputFormats().size(); ++f) {
    const bool isRecord = f == outputFormats().size();
    const char* option = isRecord ? "the run's record" : outputFormats()[f].option;
    const std::string* path = isRecord ? &plan.record : &plan.paths[f];
    if (path->empty()) continue;
    const PathIdentity id = identify(*path);
    for (const auto& [inputOption, input] : inputs) {
      if (sameFile(id, identify(input))) {
        throw BadInput(*path + ": the output of " + option + " is the input of " + inputOption +
                       (input == *path ? "" : " (as " + input + ")"));
      }
    }
    for (const auto& [other, given] : seen) {
      if (sameFile(other, id)) throw BadInput(*path + ": named for two outputs (also as " + given + ")");
    }
    seen.emplace_back(id, *path);
  }
}

void stopIfInterrupted(long stepsDone) {
  if (const int signal = interrupt::received()) throw Interrupted{signal, stepsDone};
}

// A plug-in other than the pipe model leaves none of its records: the
// outputs made of them are refused when named one by one, and left out of
// an output folder with a warning.
void leaveOutWhatNeedsPipeModel(OutputPlan& plan, const Options& options, const std::string& pluginPath) {
  std::string left;
  for (std::size_t f = 0; f < plan.paths.size(); ++f) {
    const OutputFormat& format = outputFormats()[f];
    if (plan.paths[f].empty() || !format.needsPipeModelRecords) continue;
    if (options.outDir.empty()) {
      throw BadInput(std::string(format.option) + ": needs the pipe model's records, and the plug-in " + pluginPath +
                     " is not a pipe model");
    }
    plan.paths[f].clear();
    left += (left.empty() ? "" : ", ") + std::string(format.fileName);
  }
  if (!left.empty()) {
    std::cerr << "pipesim: warning: " << left << " not written: they need the pipe model's records, and the plug-in "
              << pluginPath << " is not a pipe model\n";
  }
}

}  // namespace

int run(const Options& options) {
  const long steps = parseSteps(options.steps);
  std::size_t maxPathVisits = GrowthSimulation::kMaxPathVisits;
  if (!options.maxStepWork.empty()) {
    const std::optional<long> limit = plainWhole(options.maxStepWork, 1, 1000000000000000L);
    if (!limit) throw BadInput("--max-step-work " + options.maxStepWork + ": must be a whole number from 1 to 1e15");
    maxPathVisits = static_cast<std::size_t>(*limit);
  }
  std::uint64_t seed = GrowthSimulation::kDefaultSeed;
  if (!options.seed.empty()) {
    const std::optional<long> given = plainWhole(options.seed, 0, 999999999999999999L);
    if (!given) throw BadInput("--seed " + options.seed + ": must be a whole number from 0 to 999999999999999999");
    seed = static_cast<std::uint64_t>(*given);
  }
  std::vector<std::string> params = options.params;
  if (params.empty()) params.push_back(defaultParams());
  const std::string pluginPath = options.plugin.empty() ? defaultPlugin() : options.plugin;
  const std::string started = utcNow();
  OutputPlan plan = planOutputs(options);
  checkOutputPaths(options, plan, params, pluginPath);

  std::vector<PlantDescription> descriptions;
  if (options.plants.empty()) {
    descriptions.push_back(parsePlantDescription(kBuiltinPlantJson, kBuiltinPlantName));
  }
  for (const std::string& path : options.plants) {
    try {
      descriptions.push_back(loadPlantDescription(path));
    } catch (const PlantDescriptionError& e) {
      throw BadInput(e.what());
    }
    for (const std::string& warning : descriptions.back().warnings) std::cerr << "pipesim: warning: " << warning << '\n';
  }

  // Names are the plants' keys in every output: a repeat gets -2, -3, ...
  // in the order of the plants.
  {
    std::set<std::string> taken;
    for (PlantDescription& d : descriptions) {
      std::string name = d.name;
      for (int n = 2; !taken.insert(name).second; ++n) name = d.name + "-" + std::to_string(n);
      d.name = name;
    }
  }

  if (params.size() != 1 && params.size() != descriptions.size()) {
    throw BadInput("--params given " + std::to_string(params.size()) + " times for " +
                   std::to_string(descriptions.size()) + " plants: give it once for all, or once per plant");
  }
  // Loaded before its parameters are checked: only the pipe model's are
  // known here, another plug-in reads its own.
  std::unique_ptr<PluginLoader> plugin;
  try {
    plugin = std::make_unique<PluginLoader>(pluginPath);
  } catch (const PluginError& e) {
    throw BadInput(e.what());
  }
  const bool pipeModel = plugin->isPipeModel();
  if (pipeModel) {
    for (const std::string& p : params) checkParams(p);
  } else {
    leaveOutWhatNeedsPipeModel(plan, options, pluginPath);
  }
  std::vector<ParameterOverride> overrides;
  try {
    overrides = parseOverrides(options.sets);
  } catch (const BadOverride& e) {
    throw BadInput(e.what());
  }

  // Before the outputs, so that it goes after them: a failed run's
  // temporaries are gone when the folder looks whether it is empty.
  OutputFolder folder(options.outDir);
  // Outputs are opened before the run so that an unwritable path fails at
  // once; each is renamed into place only when complete.
  std::vector<std::unique_ptr<OutputFile>> outputs;
  auto open = [&](const std::string& path) -> OutputFile* {
    if (path.empty()) return nullptr;
    try {
      outputs.push_back(std::make_unique<OutputFile>(path));
    } catch (const std::runtime_error& e) {
      throw BadInput(e.what());
    }
    return outputs.back().get();
  };
  std::vector<OutputFile*> files;  // by format, null when not asked for
  for (const std::string& path : plan.paths) files.push_back(open(path));
  OutputFile* record = open(plan.record);
  // The plug-in reads parameters from files only: overrides go into copies.
  const std::vector<std::string> baseParams = params;
  std::optional<MergedParameterFiles> merged;
  if (!overrides.empty()) params = merged.emplace(baseParams, overrides, options.outDir).paths();

  std::vector<std::unique_ptr<GrowthSimulation>> simulations;
  // The models go before the plug-in's code is unloaded: their destructors
  // live in it.
  struct Models {
    std::vector<void*> list;
    ~Models() {
      for (void* m : list) releaseModel(m);
    }
  } models;
  for (std::size_t i = 0; i < descriptions.size(); ++i) {
    simulations.push_back(std::make_unique<GrowthSimulation>(std::move(descriptions[i])));
    simulations.back()->setMaxPathVisits(maxPathVisits);
    simulations.back()->setRandomStream(seed, i);
    const std::string& paramFile = params.size() == 1 ? params[0] : params[i];
    void* model = plugin->start()(paramFile, simulations.back()->owner());
    // Another plug-in's object is its own: pipesim neither reads nor frees it.
    if (!pipeModel) continue;
    models.list.push_back(model);
    if (!modelStarted(model)) {
      throw BadInput(paramFile + ": the plug-in could not start from these parameters (its message is above)");
    }
  }

  // The clock is the process's: a run in a process that ran before starts
  // from zero again.
  Scheduler::instance()->setTopClock(0.0);
  // The outputs written: each reads what it needs of the run, which measures
  // and places no more than they read.
  auto written = [&](std::size_t f) { return files[f] != nullptr || options.streams[f] != nullptr; };
  auto asked = [&](const char* option) {
    for (std::size_t f = 0; f < outputFormats().size(); ++f) {
      if (std::string(outputFormats()[f].option) == option && written(f)) return true;
    }
    return false;
  };
  bool placing = false;
  for (std::size_t f = 0; f < outputFormats().size(); ++f) {
    if (written(f) && outputFormats()[f].readsPlacement) placing = true;
  }
  std::vector<PlantRun> runs(simulations.size());
  std::vector<PlantGeometry> geometries(placing ? simulations.size() : 0);
  for (std::size_t i = 0; i < simulations.size(); ++i) {
    runs[i].simulation = simulations[i].get();
    if (placing) runs[i].geometry = &geometries[i];
    // Without the pipe model there are no stem figures: no series, rather
    // than one of zeros.
    if (!pipeModel) continue;
    recordStemFigures(runs[i]);
    runs[i].series.reserve(static_cast<std::size_t>(steps));
  }
  // The series and the chart read every step's figures, the drawing the
  // last step's only; without them, no step measures.
  const bool everyStep = asked("--series") || asked("--chart");
  const bool lastStep = everyStep || asked("--svg");
  {
    Progress progress(!options.quiet);
    LimitWarning limits(runs.size());
    for (long step = 1; step <= steps; ++step) {
      std::size_t internodes = 0;
      for (PlantRun& r : runs) {
        r.measureNext = everyStep || (lastStep && step == steps);
        try {
          r.simulation->step(static_cast<double>(step));
        } catch (const StepTooCostly& e) {
          progress.clear();
          throw BadInput(std::string(e.what()) + " at step " + std::to_string(step) +
                         "; raise the limit with --max-step-work if the run is meant to take that long");
        } catch (const PlantTooLarge& e) {
          progress.clear();
          throw BadInput(e.what());
        }
        if (pipeModel) {
          r.series.push_back({static_cast<double>(step), r.latest, r.simulation->woodyAxisCount(),
                              r.simulation->shedAxisCount()});
        }
        if (r.geometry) r.geometry->update(*r.simulation);
        internodes += r.simulation->internodeCount();
        if (auto warning = limits.check(static_cast<std::size_t>(&r - runs.data()), *r.simulation, step, steps)) {
          progress.clear();
          std::cerr << *warning << '\n';
        }
      }
      progress.update(step, steps, internodes);
      if (interrupt::received()) progress.clear();
      stopIfInterrupted(step);
    }
  }

  for (std::size_t f = 0; f < files.size(); ++f) {
    if (files[f]) outputFormats()[f].write(files[f]->stream(), runs);
    if (options.streams[f] && (pipeModel || !outputFormats()[f].needsPipeModelRecords)) {
      outputFormats()[f].write(*options.streams[f], runs);
    }
  }
  if (record) {
    RunRecord r;
    r.commandLine = options.commandLine;
    r.started = started;
    r.ended = utcNow();
    r.stepsDone = steps;
    r.seed = seed;
    r.pluginPath = pluginPath;
    for (std::size_t i = 0; i < simulations.size(); ++i) {
      const PlantDescription& d = simulations[i]->description();
      r.plants.push_back({d.name, options.plants.empty() ? "" : options.plants[i], &d,
                          params.size() == 1 ? params[0] : params[i], ""});
      if (merged) r.plants.back().baseParameterFile = baseParams.size() == 1 ? baseParams[0] : baseParams[i];
    }
    r.overrides = overrides;
    try {
      writeRunRecord(record->stream(), r);
    } catch (const std::runtime_error& e) {
      throw OutputFailed{e.what()};
    }
  }
  for (auto& out : outputs) {
    try {
      out->finish();
    } catch (const std::runtime_error& e) {
      throw OutputFailed{e.what()};
    }
  }
  // The report lines are the run's main output: when they are lost, the run
  // failed, and no file may claim otherwise.
  std::cout.flush();
  if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    throw OutputFailed{"cannot write the report lines to standard output"};
  }
  stopIfInterrupted(steps);
  for (auto& out : outputs) {
    try {
      out->commit();
    } catch (const std::runtime_error& e) {
      throw OutputFailed{e.what()};
    }
    if (!options.quiet) std::cerr << "pipesim: wrote " << out->path() << '\n';
  }
  folder.keep();
  if (merged) merged->keep();
  return 0;
}
