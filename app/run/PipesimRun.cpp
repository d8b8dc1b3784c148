// A run of pipesim: the plants grown with the stand-in host and the plug-in
// loaded from its module, and what the run produced written.
//
// Standard output belongs to the plug-in's lines; everything pipesim says
// goes to standard error.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/run/PipesimRun.h"

#include "BuiltinPlant.h"
#include "app/run/Interrupt.h"
#include "app/run/LimitWarning.h"
#include "app/run/OutputFile.h"
#include "app/run/OutputFolder.h"
#include "app/outputs/OutputFormats.h"
#include "app/outputs/Outputs.h"
#include "app/run/ParameterCheck.h"
#include "app/run/ParameterOverrides.h"
#include "app/run/PathIdentity.h"
#include "app/run/Plausibility.h"
#include "app/run/ProgramPath.h"
#include "app/run/ShippedPlants.h"
#include "app/run/SideBySide.h"
#include "app/run/Provenance.h"
#include "app/run/Progress.h"
#include "app/run/PluginLoader.h"
#include "app/run/StandFile.h"
#include "app/run/StandLightRun.h"
#include "app/run/ViewerFolder.h"
#include "app/run/PlantOverrides.h"
#include "app/rings/CoreStatistics.h"
#include "app/years/RandomYearsOption.h"
#include "app/years/YearsFile.h"
#include "host/ParamSet.h"
#include "hostsim/core/InputFile.h"
#include "host/Scheduler.h"
#include "hostsim/sim/GrowthSimulation.h"
#include "hostsim/sim/PlantDescription.h"
#include "plugin/PipeModel.h"
#include "engine/EffectiveRingCount.h"
#include "engine/Geom.h"

namespace {

// The plug-in counts growth periods on a float clock: past this many steps
// its resolution no longer separates the shortest periods allowed.
constexpr long kMaxSteps = 100000;

// More writer threads than outputs do nothing.
constexpr long kMaxWriterThreads = 256;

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
// needs, as plain numbers (app/run/ParameterCheck.h).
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

// The model's count of conductive rings, with the parameters it read.
PIPESIM_NO_VPTR_CHECK std::function<std::int32_t(std::int32_t)> conductiveRingsOf(void* model) {
  const Geom& geom = *static_cast<PipeModel*>(model)->geom;
  const float threshold = geom.minEffectiveRingNumber, slope = geom.effectiveRingSlope;
  return [threshold, slope](std::int32_t rings) { return ringcount::effectiveRingCount(rings, threshold, slope); };
}

// Where each output goes: the single output options, or fixed names in the
// output folder. Also the path of the run's record, empty when nothing is
// written.
struct OutputPlan {
  std::vector<std::string> paths;  // by format
  std::string record;
  // The viewer page's folder, empty for none; the option that asked for it.
  std::string viewerDir;
  bool viewerInOut = false;
};

OutputPlan planOutputs(const Options& options) {
  OutputPlan plan{options.outputs, "", options.viewer, false};
  if (!options.outDir.empty()) {
    for (std::size_t f = 0; f < plan.paths.size(); ++f) {
      if (!plan.paths[f].empty()) {
        throw BadInput(std::string(outputFormats()[f].option) + " and --out: name the outputs one way, not both");
      }
    }
    if (!options.viewer.empty()) throw BadInput("--viewer and --out: name the outputs one way, not both");
    bool viewer = options.write == "all";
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
        if (name == "viewer") viewer = known = true;
        if (!known) {
          std::string names;
          for (const OutputFormat& format : outputFormats()) names += (names.empty() ? "" : ", ") + std::string(format.option + 2);
          names += ", viewer";
          throw BadInput("--write " + options.write + ": '" + name + "' is not an output (" + names + ", or all)");
        }
        from = comma + 1;
      }
    }
    for (std::size_t f = 0; f < plan.paths.size(); ++f) {
      if (wanted[f]) plan.paths[f] = options.outDir + "/" + outputFormats()[f].fileName;
    }
    if (viewer) {
      plan.viewerDir = options.outDir + "/viewer";
      plan.viewerInOut = true;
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
  if (plan.record.empty() && !plan.viewerDir.empty()) plan.record = plan.viewerDir + "/run.json";
  return plan;
}

// Outputs must not overwrite an input nor each other, whatever the spelling
// of their names.
void checkOutputPaths(const Options& options, const OutputPlan& plan, const std::vector<std::string>& params,
                      const std::string& plugin) {
  std::vector<std::pair<std::string, std::string>> inputs;  // option, path
  for (const std::string& p : options.plants) inputs.emplace_back("--plant", p);
  if (!options.years.empty()) inputs.emplace_back("--years", options.years);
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

// What the options resolve to before anything is read, opened or loaded.
struct RunPlan {
  long steps = 0;
  std::size_t maxPathVisits = GrowthSimulation::kMaxPathVisits;
  std::size_t maxInternodes = GrowthSimulation::kMaxInternodes;
  std::uint64_t seed = GrowthSimulation::kDefaultSeed;
  std::vector<std::string> params;  // as given, or the shipped ones
  std::string pluginPath;
  OutputPlan outputs;
  std::string started;
  // The ring series' cores and calendar; whether --core asked for their
  // statistics.
  CoreSettings cores;
  WoodColour woodColour = WoodColour::Plain;
  std::optional<long> firstYear;
  bool printCores = false;
  std::optional<RandomYears> randomYears;
  std::size_t writerThreads = 1;
  StandPlot plot;
  long recordEvery = 0;  // 0: the 3D scene shows the end only
  std::string viewerPage;  // the built page's folder, when a viewer is written
};

}  // namespace

std::string defaultPluginPath() { return defaultPlugin(); }
std::string shippedParameterFile() { return defaultParams(); }
PlantDescription builtinPlantDescription() { return parsePlantDescription(kBuiltinPlantJson, kBuiltinPlantName); }

namespace {
// The calendar of the ring series and the heights of the cores. A height
// is whole centimetres: series ids carry it, and a core is one internode.
void resolveCores(const Options& options, RunPlan& plan) {
  if (!options.firstYear.empty()) {
    plan.firstYear = plainWhole(options.firstYear, 1, 9999);
    if (!plan.firstYear) throw BadInput("--first-year " + options.firstYear + ": must be a whole number from 1 to 9999");
    plan.cores.firstYear = *plan.firstYear;
  }
  if (options.cores.empty()) return;
  plan.printCores = true;
  plan.cores.heightsCm.clear();
  for (const std::string& text : options.cores) {
    const std::optional<long> h = plainWhole(text, 0, 100000);
    if (!h) throw BadInput("--core " + text + ": must be a whole number of cm from 0 to 100000");
    for (long earlier : plan.cores.heightsCm) {
      if (earlier == *h) throw BadInput("--core " + text + ": given twice");
    }
    plan.cores.heightsCm.push_back(*h);
  }
}

void resolveYears(const Options& options, RunPlan& plan) {
  if (!options.years.empty() && !options.yearsRandom.empty()) {
    throw BadInput("--years and --years-random: give the years one way, not both");
  }
  if (options.yearsRandom.empty()) return;
  try {
    plan.randomYears = parseRandomYears(options.yearsRandom);
  } catch (const YearsProblem& e) {
    throw BadInput(e.what());
  }
}

RunPlan resolvePlan(const Options& options) {
  RunPlan plan;
  plan.steps = parseSteps(options.steps);
  if (!options.maxStepWork.empty()) {
    const std::optional<long> limit = plainWhole(options.maxStepWork, 1, 1000000000000000L);
    if (!limit) throw BadInput("--max-step-work " + options.maxStepWork + ": must be a whole number from 1 to 1e15");
    plan.maxPathVisits = static_cast<std::size_t>(*limit);
  }
  if (!options.maxInternodes.empty()) {
    const std::optional<long> limit = plainWhole(options.maxInternodes, 1, 10000000000L);
    if (!limit) throw BadInput("--max-internodes " + options.maxInternodes + ": must be a whole number from 1 to 1e10");
    plan.maxInternodes = static_cast<std::size_t>(*limit);
  }
  if (!options.seed.empty()) {
    const std::optional<long> given = plainWhole(options.seed, 0, 999999999999999999L);
    if (!given) throw BadInput("--seed " + options.seed + ": must be a whole number from 0 to 999999999999999999");
    plan.seed = static_cast<std::uint64_t>(*given);
  }
  plan.writerThreads = defaultWriterThreads();
  if (!options.threads.empty()) {
    const std::optional<long> threads = plainWhole(options.threads, 1, kMaxWriterThreads);
    if (!threads) {
      throw BadInput("--threads " + options.threads + ": must be a whole number from 1 to " +
                     std::to_string(kMaxWriterThreads));
    }
    plan.writerThreads = static_cast<std::size_t>(*threads);
  }
  plan.params = options.params;
  if (plan.params.empty()) plan.params.push_back(defaultParams());
  plan.pluginPath = options.plugin.empty() ? defaultPlugin() : options.plugin;
  plan.started = utcNow();
  plan.outputs = planOutputs(options);
  if (!plan.outputs.viewerDir.empty()) {
    plan.viewerPage = viewerPageDir();
    if (plan.viewerPage.empty()) {
      // An output folder goes without it, as a build without npm has none.
      if (!plan.outputs.viewerInOut) {
        throw BadInput("--viewer: the viewer page is not beside the program (" + programDir() + "/../" +
                       PIPEMODEL_INSTALL_DATADIR "/viewer); it is built with npm (README)");
      }
      std::cerr << "pipesim: warning: viewer/ not written: the viewer page is not beside the program; it is built "
                   "with npm (README)\n";
      plan.outputs.viewerDir.clear();
    }
  }
  resolveCores(options, plan);
  resolveYears(options, plan);
  if (!options.recordEvery.empty()) {
    const std::optional<long> every = plainWhole(options.recordEvery, 1, kMaxSteps);
    if (!every) {
      throw BadInput("--record-every " + options.recordEvery + ": must be a whole number of steps from 1 to " +
                     std::to_string(kMaxSteps));
    }
    plan.recordEvery = *every;
  }
  if (options.colour == "age") plan.woodColour = WoodColour::Age;
  else if (options.colour == "diameter") plan.woodColour = WoodColour::Diameter;
  else if (options.colour == "light") plan.woodColour = WoodColour::Light;
  else if (!options.colour.empty()) throw BadInput("--colour " + options.colour + ": must be age, diameter or light");
  plan.plot = parsePlot(options.plot);
  return plan;
}

// The plants' descriptions, named apart: names are the plants' keys in every
// output, so a repeat gets -2, -3, ... in the order of the plants.
std::vector<PlantDescription> loadPlants(const Options& options, std::size_t paramFiles) {
  std::vector<PlantDescription> descriptions;
  if (options.plants.empty()) {
    descriptions.push_back(builtinPlantDescription());
  }
  for (const std::string& path : options.plants) {
    try {
      descriptions.push_back(loadPlantDescription(path));
    } catch (const PlantDescriptionError& e) {
      if (isParameterFile(path)) {
        throw BadInput(Orvex::printable(path) +
                       ": a parameter file of 'name value' lines, not a plant description (parameters go to --params)");
      }
      throw BadInput(e.what());
    }
    for (const std::string& warning : descriptions.back().warnings) std::cerr << "pipesim: warning: " << warning << '\n';
  }
  std::set<std::string> taken;
  for (PlantDescription& d : descriptions) {
    std::string name = d.name;
    for (int n = 2; !taken.insert(name).second; ++n) name = d.name + "-" + std::to_string(n);
    d.name = name;
  }
  if (paramFiles != 1 && paramFiles != descriptions.size()) {
    throw BadInput("--params given " + std::to_string(paramFiles) + " times for " +
                   std::to_string(descriptions.size()) + " plants: give it once for all, or once per plant");
  }
  return descriptions;
}

// Description fields from the command line go into the descriptions as
// read, which are then read again: the reader checks them as in a file.
std::vector<PlantOverride> overridePlants(const Options& options, std::vector<PlantDescription>& descriptions) {
  std::vector<PlantOverride> overrides;
  try {
    overrides = parsePlantOverrides(options.plantSets);
    std::vector<std::string> names;
    for (const PlantDescription& d : descriptions) names.push_back(d.name);
    checkPlantOverrideNames(overrides, names);
  } catch (const BadOverride& e) {
    throw BadInput(e.what());
  }
  if (overrides.empty()) return overrides;
  for (PlantDescription& d : descriptions) {
    try {
      d = withPlantOverrides(d, overrides);
    } catch (const PlantDescriptionError& e) {
      throw BadInput(e.what());
    }
  }
  return overrides;
}

// What the run reads: the plants, the plug-in, and the overrides of its
// parameters and of the plants' descriptions.
struct Loaded {
  std::vector<PlantDescription> descriptions;
  std::unique_ptr<PluginLoader> plugin;
  bool pipeModel = false;
  std::vector<ParameterOverride> overrides;
  std::vector<PlantOverride> plantOverrides;
  std::vector<double> yearsFromFile;  // by step; empty without --years
  std::vector<StandPosition> stand;   // by plant
};

Loaded load(const Options& options, RunPlan& plan) {
  Loaded loaded;
  loaded.descriptions = loadPlants(options, plan.params.size());
  loaded.plantOverrides = overridePlants(options, loaded.descriptions);
  for (const PlantDescription& d : loaded.descriptions) {
    if (d.tunedUpTo > 0.0 && static_cast<double>(plan.steps) > d.tunedUpTo) {
      std::cerr << "pipesim: warning: " << d.name << ": grown for " << plan.steps << " steps, past the "
                << d.tunedUpTo << " its description was tuned for; older trees are not checked\n";
    }
  }
  // Loaded before its parameters are checked: only the pipe model's are
  // known here, another plug-in reads its own.
  try {
    loaded.plugin = std::make_unique<PluginLoader>(plan.pluginPath);
  } catch (const PluginError& e) {
    throw BadInput(e.what());
  }
  loaded.pipeModel = loaded.plugin->isPipeModel();
  if (loaded.pipeModel) {
    for (const std::string& p : plan.params) checkParams(p);
  } else {
    leaveOutWhatNeedsPipeModel(plan.outputs, options, plan.pluginPath);
  }
  try {
    loaded.overrides = parseOverrides(options.sets);
  } catch (const BadOverride& e) {
    throw BadInput(e.what());
  }
  try {
    loaded.stand = standPositions(loaded.descriptions, options.stand);
  } catch (const std::runtime_error& e) {
    throw BadInput(e.what());
  }
  if (!options.years.empty()) {
    try {
      loaded.yearsFromFile = readYearsFile(options.years, plan.steps, plan.firstYear);
    } catch (const YearsProblem& e) {
      throw BadInput(e.what());
    }
  }
  return loaded;
}

// The output folder and files, opened before the run so that an unwritable
// path fails at once; each file is renamed into place only when complete.
// The folder is a member before the files, so that it goes after them: a
// failed run's temporaries are gone when the folder looks whether it is
// empty.
struct OpenOutputs {
  OpenOutputs(const Options& options, const OutputPlan& plan) : folder(options.outDir) {
    if (!plan.viewerDir.empty()) {
      viewerFolder.emplace(plan.viewerDir, plan.viewerInOut ? "--out" : "--viewer");
      for (std::size_t i = 0; i < std::size(kViewerFiles); ++i) viewer[i] = open(plan.viewerDir + "/" + kViewerFiles[i]);
    }
    for (const std::string& path : plan.paths) files.push_back(open(path));
    record = open(plan.record);
  }
  OutputFile* open(const std::string& path) {
    if (path.empty()) return nullptr;
    try {
      owned.push_back(std::make_unique<OutputFile>(path));
    } catch (const std::runtime_error& e) {
      throw BadInput(e.what());
    }
    return owned.back().get();
  }

  OutputFolder folder;
  std::optional<OutputFolder> viewerFolder;
  std::vector<std::unique_ptr<OutputFile>> owned;
  std::vector<OutputFile*> files;  // by format, null when not asked for
  OutputFile* record = nullptr;
  OutputFile* viewer[std::size(kViewerFiles)] = {};  // null without the page
};

// The plants as they grow. The models go before the simulations and before
// the plug-in's code is unloaded: their destructors live in it.
struct Plants {
  struct Models {
    std::vector<void*> list;
    Models() = default;
    Models(const Models&) = delete;
    Models& operator=(const Models&) = delete;
    ~Models() {
      for (void* m : list) releaseModel(m);
    }
  };
  std::vector<std::unique_ptr<GrowthSimulation>> simulations;
  Models models;
  std::vector<PlantRun> runs;
  std::vector<PlantGeometry> geometries;
  std::vector<double> standYears;  // with --years-random: the stand's common series
  StandRun stand;
  std::unique_ptr<StandLight> light;  // null when the run computes no light
};

// Each plant's simulation, with a model of the plug-in started on its
// parameter file.
void startPlants(Plants& plants, const RunPlan& plan, Loaded& loaded, const std::vector<std::string>& params) {
  for (std::size_t i = 0; i < loaded.descriptions.size(); ++i) {
    plants.simulations.push_back(
        std::make_unique<GrowthSimulation>(std::move(loaded.descriptions[i]), plan.maxInternodes));
    plants.simulations.back()->setMaxPathVisits(plan.maxPathVisits);
    plants.simulations.back()->setRandomStream(plan.seed, i);
    if (!loaded.yearsFromFile.empty()) plants.simulations.back()->setYearFactor(YearFactor(loaded.yearsFromFile));
    if (plan.randomYears) {
      if (i == 0) plants.standYears = standYears(*plan.randomYears, plan.seed, plan.steps);
      plants.simulations.back()->setYearFactor(YearFactor(plantYears(*plan.randomYears, plants.standYears, plan.seed, i)));
    }
    const std::string& paramFile = params.size() == 1 ? params[0] : params[i];
    void* model = loaded.plugin->start()(paramFile, plants.simulations.back()->owner());
    // Another plug-in's object is its own: pipesim neither reads nor frees it.
    if (!loaded.pipeModel) continue;
    plants.models.list.push_back(model);
    if (!modelStarted(model)) {
      throw BadInput(paramFile + ": the plug-in could not start from these parameters (its message is above)");
    }
  }
}

// The ring series' ids come from the plants' names and the core heights:
// when they cannot be told apart, the run stops before it grows.
void checkSeriesIds(const RunPlan& plan, const Loaded& loaded, const std::vector<bool>& written) {
  bool ringSeries = plan.printCores;
  for (const char* option : {"--rwl", "--ring-series", "--ring-stats", "--ring-plot"}) {
    for (std::size_t f = 0; f < outputFormats().size(); ++f) {
      if (written[f] && std::string(outputFormats()[f].option) == option) ringSeries = true;
    }
  }
  if (!ringSeries) return;
  std::vector<Core> cores;
  for (long h : plan.cores.heightsCm) {
    for (std::size_t p = 0; p < loaded.descriptions.size(); ++p) {
      Core c;
      c.plant = loaded.descriptions[p].name;
      c.plantIndex = p + 1;
      c.heightCm = h;
      cores.push_back(c);
    }
  }
  try {
    assignSeriesIds(cores);
  } catch (const std::runtime_error& e) {
    throw BadInput(std::string("ring series: ") + e.what());
  }
}

// Whether an output is written, to a file or to a caller's stream, or read
// in the process, by format.
std::vector<bool> writtenFormats(const OpenOutputs& outputs, const Options& options) {
  std::vector<bool> written(outputFormats().size());
  for (std::size_t f = 0; f < written.size(); ++f) {
    written[f] = outputs.files[f] != nullptr || options.streams[f] != nullptr || options.readInProcess[f];
  }
  return written;
}

bool asked(const std::vector<bool>& written, const char* option) {
  for (std::size_t f = 0; f < outputFormats().size(); ++f) {
    if (std::string(outputFormats()[f].option) == option && written[f]) return true;
  }
  return false;
}

// Whether the run computes light for more than the light map: a plant grows
// in light, the stand is a periodic plot, or the leaves are coloured by
// their light.
bool lightAsked(const RunPlan& plan, const Loaded& loaded) {
  for (const PlantDescription& d : loaded.descriptions) {
    if (d.usesLight()) return true;
  }
  return plan.plot.periodic() || plan.woodColour == WoodColour::Light;
}

// An output folder of every output holds the light map only where the run
// computes light anyway, so that a folder of a run without light holds what
// it held before; named (--light-map, --write light-map, or read in the
// process) the map asks for light.
void leaveOutLightMap(OutputPlan& plan, const Options& options) {
  if (options.outDir.empty() || options.write != "all") return;
  for (std::size_t f = 0; f < plan.paths.size(); ++f) {
    if (std::string(outputFormats()[f].option) == "--light-map") plan.paths[f].clear();
  }
}

bool lit(const RunPlan& plan, const Loaded& loaded, const std::vector<bool>& written) {
  return lightAsked(plan, loaded) || asked(written, "--light-map");
}

// Each output reads what it needs of the run, which measures and places no
// more than they read.
// The light model follows every plant's placement after every step.
void prepareRuns(Plants& plants, const std::vector<bool>& written, bool pipeModel, long steps,
                 const CoreSettings& cores, WoodColour woodColour, bool standColumns, bool light) {
  plants.stand.inSeries = standColumns || light;
  plants.stand.measure = plants.stand.inSeries || asked(written, "--stand-table");
  bool outputsPlace = false;
  for (std::size_t f = 0; f < outputFormats().size(); ++f) {
    if (written[f] && outputFormats()[f].readsPlacement) outputsPlace = true;
  }
  const bool placing = light || outputsPlace;
  plants.runs.resize(plants.simulations.size());
  plants.geometries.resize(placing ? plants.simulations.size() : 0);
  for (std::size_t i = 0; i < plants.simulations.size(); ++i) {
    PlantRun& run = plants.runs[i];
    run.simulation = plants.simulations[i].get();
    run.cores = &cores;
    run.stand = &plants.stand;
    run.woodColour = woodColour;
    if (placing) {
      run.geometry = &plants.geometries[i];
      plants.geometries[i].keepStamps(outputsPlace);
    }
    // Without the pipe model there are no stem figures: no series, rather
    // than one of zeros.
    if (!pipeModel) continue;
    run.conductiveRings = conductiveRingsOf(plants.models.list[i]);
    recordStemFigures(run);
    run.series.reserve(static_cast<std::size_t>(steps));
  }
}

// One growth step of one plant, with what the outputs keep of it.
void growStep(PlantRun& r, long step, bool pipeModel, Progress& progress) {
  try {
    r.simulation->step(static_cast<double>(step));
  } catch (const StepTooCostly& e) {
    progress.clear();
    throw BadInput(std::string(e.what()) + " at step " + std::to_string(step) +
                   "; raise the limit with --max-step-work if the run is meant to take that long");
  } catch (const PlantTooLarge& e) {
    progress.clear();
    // A grown internode takes about 420 bytes with its records.
    throw BadInput(std::string(e.what()) + ", or raise the limit with --max-internodes N (about 420 bytes each)");
  }
  if (pipeModel) {
    r.series.push_back(
        {static_cast<double>(step), r.latest, r.simulation->woodyAxisCount(), r.simulation->shedAxisCount(), {}});
    // A dead plant's step runs no growth step: its figures stay those of
    // its last, but it adds no wood.
    if (!r.simulation->alive()) r.series.back().figures.addedWoodVolume = 0.0f;
    if (r.stand && r.stand->measure) r.series.back().plant = measurePlant(*r.simulation);
  }
  if (r.geometry) r.geometry->update(*r.simulation);
}

// Whether the 3D scene keeps step `step`: every `every`th, and the last.
bool recordedStep(long step, long every, long steps) { return every > 0 && (step % every == 0 || step == steps); }

// The light of the stand, or of plant `alone` where it stands alone, which
// the next step's growth reads.
void light(Plants& plants, long step, bool keepMap, Progress& progress, std::optional<std::size_t> alone = {}) {
  try {
    if (alone) plants.light->updateAlone(*alone, keepMap);
    else plants.light->update(keepMap);
  } catch (const LightGridTooLarge& e) {
    progress.clear();
    throw BadInput(std::string(e.what()) + " (at step " + std::to_string(step) + ")");
  }
}

// After every plant's step: the stand's light (that of the plants lit alone
// as they grew aside), and the plants' light in this step's series row.
void lightStand(Plants& plants, long step, bool last, bool keepMap, Progress& progress) {
  light(plants, step, last && keepMap, progress);
  if (plants.light->plot().periodic()) plants.stand.floorLight.push_back(plants.light->floorLight());
  for (PlantRun& r : plants.runs) {
    if (r.series.empty() || !plants.stand.measure || r.simulation->axes().empty()) continue;
    const AxisLight& plant = r.simulation->lightOf(r.simulation->axes().front());
    if (plant.crownLeafArea > 0.0f) r.series.back().plant.light = plant.crown;
  }
}

void grow(Plants& plants, const std::vector<bool>& written, bool pipeModel, long steps, long recordEvery, bool quiet,
          const std::function<bool(long, long)>& afterStep) {
  std::vector<PlantRun>& runs = plants.runs;
  // The series and the chart read every step's figures, the drawing the
  // last step's only; without them, no step measures.
  const bool everyStep = asked(written, "--series") || asked(written, "--chart") || asked(written, "--stand-table");
  const bool lastStep = everyStep || asked(written, "--svg");
  Progress progress(!quiet);
  LimitWarning limits(runs.size());
  for (long step = 1; step <= steps; ++step) {
    std::size_t internodes = 0;
    for (PlantRun& r : runs) {
      r.measureNext = everyStep || (lastStep && step == steps);
      growStep(r, step, pipeModel, progress);
      // A plant alone in its light is lit while its elements are at hand.
      if (plants.light) {
        light(plants, step, step == steps && asked(written, "--light-map"), progress,
              static_cast<std::size_t>(&r - runs.data()));
      }
      internodes += r.simulation->internodeCount();
      if (auto warning = limits.check(static_cast<std::size_t>(&r - runs.data()), *r.simulation, step, steps)) {
        progress.clear();
        std::cerr << *warning << '\n';
      }
    }
    if (plants.light) lightStand(plants, step, step == steps, asked(written, "--light-map"), progress);
    // Only what it drew is kept of a step, read once the step and its
    // light are done: the plants grow on as they would unrecorded.
    if (recordedStep(step, recordEvery, steps)) {
      for (PlantRun& r : runs) {
        if (r.geometry) r.recorded.push_back(sceneStep(r, *r.geometry, static_cast<std::uint32_t>(step)));
      }
    }
    progress.update(step, steps, internodes);
    if (interrupt::received()) progress.clear();
    stopIfInterrupted(step);
    if (afterStep && afterStep(step, steps)) throw Interrupted{SIGINT, step};
  }
}

// What the model ran with that may hold a stem's wood back, from its own
// fields as it read them, and where the stem's class sits in the
// description.
PIPESIM_NO_VPTR_CHECK PlausibilityContext plausibilityContext(const PlantRun& run, void* model, long steps) {
  const Geom& geom = *static_cast<PipeModel*>(model)->geom;
  PlausibilityContext c;
  const PlantDescription& d = run.simulation->description();
  for (std::size_t k = 0; k < d.classes.size(); ++k) {
    if (d.classes[k].axisClass.name == d.stemClass) c.stemClass = "/classes/" + std::to_string(k);
  }
  // A count of at most 0 leaves every ring out: each year's wood carries it all.
  for (std::int32_t rings = 1; rings <= steps && !c.heartwood; ++rings) c.heartwood = run.conductiveRings(rings) > 0;
  c.surfaceConductivity = !geom.optionBiomass;
  c.forkMarks = geom.forkConductiveCoeff != 1.0f;
  return c;
}

// A plant whose grown tree no forest holds gets one warning, naming what
// to look at; the run goes on.
void warnImplausibleTrees(const Plants& plants, long steps, std::vector<std::string>* taken) {
  for (std::size_t i = 0; i < plants.runs.size(); ++i) {
    const PlantRun& run = plants.runs[i];
    std::vector<StemStep> stem;
    stem.reserve(run.series.size());
    // A dead plant grows no more: its life is judged, not its standing on.
    const bool died = !run.simulation->alive();
    for (const SeriesRow& row : run.series) {
      if (died && row.age >= run.simulation->diedAt()) break;
      stem.push_back({row.age, row.figures.height, row.figures.dbh, row.figures.addedWoodVolume});
    }
    const std::string line = plausibilityWarning(
        run.simulation->description().name,
        implausibleFigures(stem, plausibilityContext(run, plants.models.list[i], steps)));
    if (line.empty()) continue;
    std::cerr << "pipesim: warning: " << line << '\n';
    if (taken) taken->push_back(line);
  }
}

// The parameter files the plug-in read: the given ones, or their copies with
// the overrides merged in.
struct ParameterFiles {
  const std::vector<std::string>& base;
  const std::vector<std::string>& used;
  bool merged;
};

// The years the plants grew in, for the record: their source and each
// plant's factors; nothing without years.
RunRecord::Years yearsRecord(const Options& options, const RunPlan& plan, const Plants& plants) {
  RunRecord::Years years;
  if (options.years.empty() && !plan.randomYears) return years;
  years.file = options.years;
  years.random = plan.randomYears;
  years.firstYear = plan.firstYear;
  years.stand = plants.standYears;
  for (const auto& sim : plants.simulations) years.byPlant.push_back(sim->yearFactor().byStep());
  return years;
}

void writeRecord(std::ostream& out, const Options& options, const RunPlan& plan, const Plants& plants,
                 const ParameterFiles& params, const Loaded& loaded) {
  RunRecord r;
  r.commandLine = options.commandLine;
  r.started = plan.started;
  r.ended = utcNow();
  r.stepsDone = plan.steps;
  r.seed = plan.seed;
  r.pluginPath = plan.pluginPath;
  for (std::size_t i = 0; i < plants.simulations.size(); ++i) {
    const PlantDescription& d = plants.simulations[i]->description();
    r.plants.push_back({d.name, options.plants.empty() ? "" : options.plants[i], &d,
                        params.used.size() == 1 ? params.used[0] : params.used[i], ""});
    if (params.merged) r.plants.back().baseParameterFile = params.base.size() == 1 ? params.base[0] : params.base[i];
  }
  r.overrides = loaded.overrides;
  r.plantOverrides = loaded.plantOverrides;
  r.overrides.insert(r.overrides.begin(), options.recordedOverrides.begin(), options.recordedOverrides.end());
  r.plantOverrides.insert(r.plantOverrides.begin(), options.recordedPlantOverrides.begin(),
                          options.recordedPlantOverrides.end());
  r.fromRecord = options.fromRecord;
  r.years = yearsRecord(options, plan, plants);
  if (!options.cores.empty()) r.outputSettings.coreHeightsCm = plan.cores.heightsCm;
  r.outputSettings.firstYear = plan.firstYear;
  r.outputSettings.colour = options.colour;
  r.outputSettings.standColumns = options.standColumns;
  r.outputSettings.plot = options.plot;
  if (plan.recordEvery > 0) r.outputSettings.recordEvery = plan.recordEvery;
  if (!options.stand.empty()) {
    for (const StandPosition& p : loaded.stand) {
      r.outputSettings.stand.push_back(p.given ? std::optional(std::pair(p.x, p.y)) : std::nullopt);
    }
  }
  try {
    writeRunRecord(out, r);
  } catch (const std::runtime_error& e) {
    throw OutputFailed{e.what()};
  }
}

// How one format's writing ended: what its writer refused, or else what
// failed when its file was finished (empty: nothing).
struct Written {
  std::string refused;
  std::string unfinished;
  std::exception_ptr other;  // anything but a refusal, given on as it came
};

// Writes format f to its file and to the caller's stream, then finishes the
// file; run on a writer thread, so it keeps every failure in `w`.
void writeFormat(std::size_t f, OutputFile* file, std::ostream* stream, bool pipeModel,
                 const std::vector<PlantRun>& runs, Written& w) {
  const OutputFormat& format = outputFormats()[f];
  // A writer refuses what its format cannot hold (a ring too wide for its
  // columns): the run fails, nothing is committed.
  try {
    if (file) format.write(file->stream(), runs);
    if (stream && (pipeModel || !format.needsPipeModelRecords)) format.write(*stream, runs);
  } catch (const std::runtime_error& e) {
    w.refused = std::string(format.option) + ": " + e.what();
    return;
  } catch (...) {
    w.other = std::current_exception();
    return;
  }
  if (!file) return;
  try {
    file->finish();
  } catch (const std::runtime_error& e) {
    w.unfinished = e.what();
  } catch (...) {
    w.other = std::current_exception();
  }
}

// The viewer page's files, from the page beside the program and the run's
// scene, written and finished; on a writer thread, so failures go to `w`.
void writeViewer(OpenOutputs& outputs, const std::string& page, const std::vector<PlantRun>& runs, Written& w) {
  try {
    std::ostringstream glb;
    writeGltf(glb, runs);
    std::ostream* files[std::size(kViewerFiles)];
    for (std::size_t i = 0; i < std::size(kViewerFiles); ++i) files[i] = &outputs.viewer[i]->stream();
    writeViewerFiles(page, std::move(glb).str(), files);
  } catch (const std::runtime_error& e) {
    w.refused = std::string("--viewer: ") + e.what();
    return;
  } catch (...) {
    w.other = std::current_exception();
    return;
  }
  try {
    for (OutputFile* file : outputs.viewer) file->finish();
  } catch (const std::runtime_error& e) {
    w.unfinished = e.what();
  } catch (...) {
    w.other = std::current_exception();
  }
}

// Every format written and its file finished, several side by side when
// the plan gives threads: each writer fills blocks of its own and hands
// them to its own file, so memory grows with the threads, not the files,
// and the bytes are the same whatever their number. What fails is told as
// one thread would meet it: the first format's refusal is thrown; the
// files that could not be finished are returned, to be told after the
// record is written.
std::vector<Written> writeFormats(OpenOutputs& outputs, const Options& options, const RunPlan& plan,
                                  const Loaded& loaded, const Plants& plants) {
  const std::size_t count = outputs.files.size();
  // The formats, then the viewer page.
  std::vector<Written> results(count + 1);
  std::vector<std::function<void()>> tasks(count + 1);
  std::vector<std::size_t> order;
  // Past a refusal, a later format cannot change what is told: not begun.
  std::atomic<std::size_t> firstRefused{count + 1};
  for (std::size_t f = 0; f < count; ++f) {
    if (!outputs.files[f] && !options.streams[f]) continue;
    tasks[f] = [&, f] {
      Written& w = results[f];
      writeFormat(f, outputs.files[f], options.streams[f], loaded.pipeModel, plants.runs, w);
      if (w.refused.empty() && !w.other) return;
      std::size_t seen = firstRefused.load();
      while (f < seen && !firstRefused.compare_exchange_weak(seen, f)) {
      }
    };
    order.push_back(f);
  }
  if (outputs.viewer[0]) {
    tasks[count] = [&] { writeViewer(outputs, plan.viewerPage, plants.runs, results[count]); };
    order.push_back(count);
  }
  // On several threads the outputs of every element (placing ones, the
  // viewer's scene) go first: they hold most of the bytes, and the small
  // ones fill the gaps.
  if (plan.writerThreads > 1) {
    std::stable_partition(order.begin(), order.end(),
                          [count](std::size_t f) { return f == count || outputFormats()[f].readsPlacement; });
  }
  runSideBySide(plan.writerThreads, tasks, order, [&](std::size_t f) { return f > firstRefused.load(); });
  for (const Written& w : results) {
    if (w.other) std::rethrow_exception(w.other);
    if (!w.refused.empty()) throw OutputFailed{w.refused};
  }
  return results;
}

// Every output written and finished, then committed only once the report
// lines are out and no signal came.
void writeOutputs(OpenOutputs& outputs, const Options& options, const RunPlan& plan, const Loaded& loaded,
                  const Plants& plants, const ParameterFiles& params) {
  const std::vector<Written> written = writeFormats(outputs, options, plan, loaded, plants);
  if (outputs.record) writeRecord(outputs.record->stream(), options, plan, plants, params, loaded);
  for (const Written& w : written) {
    if (!w.unfinished.empty()) throw OutputFailed{w.unfinished};
  }
  if (outputs.record) {
    try {
      outputs.record->finish();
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
  stopIfInterrupted(plan.steps);
  for (auto& out : outputs.owned) {
    try {
      out->commit();
    } catch (const std::runtime_error& e) {
      throw OutputFailed{e.what()};
    }
    if (!options.quiet) std::cerr << "pipesim: wrote " << out->path() << '\n';
  }
}

}  // namespace

int run(const Options& given) {
  // A shipped species may be named bare; from here on every plant is a file.
  Options options = given;
  for (std::string& plant : options.plants) plant = plantFile(plant);
  RunPlan plan = resolvePlan(options);
  checkOutputPaths(options, plan.outputs, plan.params, plan.pluginPath);
  Loaded loaded = load(options, plan);
  checkInsidePlot(loaded.descriptions, loaded.stand, plan.plot);
  if (!lightAsked(plan, loaded)) leaveOutLightMap(plan.outputs, options);
  OpenOutputs outputs(options, plan.outputs);
  // The plug-in reads parameters from files only: overrides go into copies.
  std::optional<MergedParameterFiles> merged;
  if (!loaded.overrides.empty()) merged.emplace(plan.params, loaded.overrides, options.outDir);
  const ParameterFiles params{plan.params, merged ? merged->paths() : plan.params, merged.has_value()};

  if (plan.printCores && !loaded.pipeModel) {
    throw BadInput("--core: needs the pipe model's records, and the plug-in " + plan.pluginPath + " is not a pipe model");
  }
  std::vector<bool> written = writtenFormats(outputs, options);
  // The viewer page reads the run as the glTF scene does.
  if (outputs.viewer[0]) {
    for (std::size_t f = 0; f < written.size(); ++f) {
      if (std::string(outputFormats()[f].option) == "--gltf") written[f] = true;
    }
  }
  checkSeriesIds(plan, loaded, written);
  const bool light = lit(plan, loaded, written);
  Plants plants;
  startPlants(plants, plan, loaded, params.used);
  // The clock is the process's: a run in a process that ran before starts
  // from zero again.
  Scheduler::instance()->setTopClock(0.0);
  prepareRuns(plants, written, loaded.pipeModel, plan.steps, plan.cores, plan.woodColour, options.standColumns, light);
  plants.stand.plotWidthCm = plan.plot.width;
  plants.stand.plotDepthCm = plan.plot.depth;
  if (light) {
    plants.light = standLightFor(plants.runs, loaded.stand, plan.plot);
    plants.stand.light = plants.light.get();
  }
  if (plan.recordEvery > 0 && !asked(written, "--gltf")) {
    throw BadInput("--record-every " + options.recordEvery +
                   ": only the 3D scene shows recorded steps (--gltf, --viewer, or --out)");
  }
  grow(plants, written, loaded.pipeModel, plan.steps, plan.recordEvery, options.quiet, options.afterStep);
  if (loaded.pipeModel) warnImplausibleTrees(plants, plan.steps, options.plausibilityWarnings);
  if (plan.printCores) printCoreStatistics(std::cerr, plants.runs);
  // Only an output that places the plants reads where they stand.
  bool placing = false;
  for (std::size_t f = 0; f < written.size(); ++f) placing = placing || (written[f] && outputFormats()[f].readsPlacement);
  if (placing) placeStand(plants.runs, loaded.stand, plan.plot.width, plan.plot.depth);
  // The writers may read a plant on several threads at once.
  for (const auto& simulation : plants.simulations) simulation->readyForReaders();
  if (options.grown) options.grown(plants.runs, loaded.pipeModel);

  writeOutputs(outputs, options, plan, loaded, plants, params);
  outputs.folder.keep();
  if (outputs.viewerFolder) outputs.viewerFolder->keep();
  if (merged) merged->keep();
  return 0;
}
