// `pipesim sweep plan`: a sweep description expanded into a folder that
// holds everything its runs need, so that it can be moved to a cluster.

#include <stdlib.h>

#include <filesystem>
#include <iostream>
#include <limits>

#include "app/run/ParameterCheck.h"
#include "app/run/ParameterOverrides.h"
#include "app/run/PipesimRun.h"
#include "app/run/PlantOverrides.h"
#include "app/sweep/ShellQuote.h"
#include "app/sweep/Sweep.h"
#include "app/sweep/SweepDescription.h"
#include "app/sweep/SweepManifest.h"
#include "hostsim/core/InputFile.h"
#include "hostsim/sim/PlantDescription.h"

namespace fs = std::filesystem;

namespace {

std::string baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Runs the description asks for; the largest size_t when they pass it.
std::size_t runCount(const SweepDescription& d) {
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> factors = {std::max<std::size_t>(d.plants.size(), 1), std::max<std::size_t>(d.seeds.size(), 1)};
  for (const SweepAxis& a : d.axes) factors.push_back(a.values.size());
  if (d.zipped && d.axes.size() > 1) factors.resize(3);
  std::size_t n = 1;
  for (std::size_t f : factors) n = n > kMax / f ? kMax : n * f;
  return n;
}

// The folder must be new or empty: a file of an earlier sweep must not pass
// for one of this one.
void checkNewOrEmpty(const std::string& dir) {
  if (dir.empty()) throw SweepError("--out: must name a folder, not be empty");
  std::error_code error;
  const fs::file_status status = fs::status(dir, error);
  if (!fs::exists(status)) return;
  if (!fs::is_directory(status)) throw SweepError("--out " + Orvex::printable(dir) + ": not a folder");
  if (!fs::is_empty(dir, error) || error) {
    throw SweepError("--out " + Orvex::printable(dir) + ": the folder must be new or empty");
  }
}

// Each value of a description field's axis, read by the description reader
// into every plant it selects, as the run will: a bad value fails here with
// the reader's message, not in every run. Each plant stands alone, as in its
// own runs.
void checkPlantFieldAxes(const SweepDescription& d, std::vector<PlantDescription> plants) {
  if (plants.empty()) {
    bool any = false;
    for (const SweepAxis& a : d.axes) any = any || a.plantField();
    if (any) plants.push_back(builtinPlantDescription());
  }
  for (const SweepAxis& a : d.axes) {
    if (!a.plantField()) continue;
    const std::string where = d.source + ": " + a.pointer + ": ";
    std::vector<PlantOverride> overrides;
    try {
      overrides = parsePlantOverrides({a.key + "=0"});
    } catch (const BadOverride& e) {
      throw SweepError(where + e.what());
    }
    const PlantOverride& o = overrides.front();
    bool selected = false;
    for (const PlantDescription& p : plants) selected = selected || o.plant.empty() || o.plant == p.name;
    if (!selected) throw SweepError(where + "no plant named \"" + o.plant + "\" in the sweep");
    for (const std::string& v : a.values) {
      for (const PlantDescription& p : plants) {
        try {
          withPlantOverrides(p, {{o.plant, o.pointer, v}});
        } catch (const PlantDescriptionError& e) {
          throw SweepError(where + e.what());
        }
      }
    }
  }
}

}  // namespace

int planSweep(const std::string& descriptionPath, const std::string& dir, std::size_t maxRuns) {
  SweepDescription d;
  try {
    d = loadSweepDescription(descriptionPath);
  } catch (const SweepDescriptionError& e) {
    throw SweepError(e.what());
  }
  const std::size_t runs = runCount(d);
  if (runs > maxRuns) {
    const bool huge = runs == std::numeric_limits<std::size_t>::max();
    throw SweepError(descriptionPath + ": " + (huge ? "more runs than can be counted" : std::to_string(runs) + " runs") +
                     ", past the limit of " + std::to_string(maxRuns) + "; raise it with --max-runs");
  }
  // Whatever would fail every run fails here, once.
  std::vector<PlantDescription> plants;
  for (const std::string& plant : d.plants) {
    try {
      plants.push_back(loadPlantDescription(plant));
      for (const std::string& w : plants.back().warnings) std::cerr << "pipesim: warning: " << w << '\n';
    } catch (const PlantDescriptionError& e) {
      throw SweepError(e.what());
    }
  }
  checkPlantFieldAxes(d, plants);
  if (!d.params.empty()) {
    try {
      for (const std::string& w : checkParameterFile(d.params)) std::cerr << "pipesim: warning: " << w << '\n';
    } catch (const ParameterFileProblem& e) {
      throw SweepError(e.what());
    }
  }
  checkNewOrEmpty(dir);

  // Built beside its place and renamed into it when complete.
  std::string building = (fs::path(dir).lexically_normal().string());
  while (building.size() > 1 && building.back() == '/') building.pop_back();
  building += ".planning-XXXXXX";
  if (!::mkdtemp(building.data())) {
    throw SweepError("--out " + dir + ": cannot make a folder beside it: " + std::error_code(errno, std::generic_category()).message());
  }
  try {
    fs::create_directories(building + "/inputs");
    fs::copy_file(descriptionPath, building + "/sweep.json");
    std::vector<std::string> plantInputs;
    for (std::size_t i = 0; i < d.plants.size(); ++i) {
      // A folder each, so that two plants of one file name keep their names.
      const std::string input = "inputs/plants/" + std::to_string(i + 1) + "/" + baseName(d.plants[i]);
      fs::create_directories(building + "/inputs/plants/" + std::to_string(i + 1));
      fs::copy_file(d.plants[i], building + "/" + input);
      plantInputs.push_back(input);
    }
    std::string paramsInput;
    if (!d.params.empty()) {
      paramsInput = "inputs/" + baseName(d.params);
      fs::copy_file(d.params, building + "/" + paramsInput);
    }
    if (plantInputs.empty()) plantInputs.push_back("");  // the built-in plant

    std::string write;
    for (const std::string& w : d.write) write += (write.empty() ? "" : ",") + w;
    const std::size_t width = std::to_string(runs).size();
    Manifest manifest;
    // A seed is varied like a parameter, in a column of its own.
    if (!d.seeds.empty()) manifest.keys.push_back("seed");
    for (const SweepAxis& a : d.axes) manifest.keys.push_back(a.key);
    std::vector<std::string> seeds = d.seeds;
    if (seeds.empty()) seeds.push_back("");
    fs::create_directory(building + "/runs");
    // Plants vary slowest, then seeds, then the parameter sets.
    const std::size_t sets = d.parameterSets();
    for (std::size_t i = 0; i < runs; ++i) {
      const std::string& plant = plantInputs[i / (seeds.size() * sets)];
      const std::string& seed = seeds[i / sets % seeds.size()];
      const std::vector<std::string> values = d.parameterSet(i % sets);
      ManifestRun run;
      run.id = std::to_string(i + 1);
      run.id.insert(0, width - run.id.size(), '0');
      run.plant = plant.empty() ? "built-in" : plant;
      if (!seed.empty()) run.values.push_back(seed);
      run.values.insert(run.values.end(), values.begin(), values.end());
      std::vector<std::string> words = {"pipesim"};
      if (!plant.empty()) words.insert(words.end(), {"--plant", plant});
      if (!paramsInput.empty()) words.insert(words.end(), {"--params", paramsInput});
      if (!seed.empty()) words.insert(words.end(), {"--seed", seed});
      for (std::size_t a = 0; a < d.axes.size(); ++a) {
        words.insert(words.end(), {d.axes[a].plantField() ? "--set-plant" : "--set", d.axes[a].key + "=" + values[a]});
      }
      words.insert(words.end(),
                   {"--steps", std::to_string(d.steps), "--out", "runs/" + run.id + "/out", "--write", write, "--quiet"});
      run.command = shellCommand(words);
      fs::create_directory(building + "/runs/" + run.id);
      manifest.runs.push_back(std::move(run));
    }
    writeAtomically(building + "/manifest.tsv", manifestText(manifest));
    std::error_code error;
    fs::rename(building, dir, error);
    if (error) {
      // Another plan got there first, or the place went away.
      throw SweepError("--out " + Orvex::printable(dir) + ": cannot put the sweep there: " + error.message());
    }
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(building, ignored);
    throw;
  }
  std::cout << "planned " << runs << (runs == 1 ? " run: " : " runs: ") << dir << "/manifest.tsv\n";
  return 0;
}
