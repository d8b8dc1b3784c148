// A short whole run, as pipesim makes it: a plant description and a
// parameter file from the input, the plug-in started in-process, a few
// steps, and every output written. The input is the description, then
// optionally a NUL byte and the parameter file; without one, the shipped
// parameters. The parameter file passes only through the host's reader, not
// pipesim's stricter check: the plug-in must cope with whatever a host hands
// it. What stops a run (a bad description, a file the reader refuses, a
// plug-in that does not start, a plant too large) ends the iteration; a
// crash, a leak, or subscribers left on the channels is a finding.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "app/outputs/Outputs.h"
#include "host/ParamSet.h"
#include "hostsim/sim/GrowthSimulation.h"
#include "hostsim/sim/PlantDescription.h"
#include "plugin/PipeModel.h"

namespace {

// Small enough that every iteration stays well under a second under the
// sanitizers, large enough for branches of branches and falling leaves.
constexpr std::size_t kMaxInternodes = 3000;
constexpr int kSteps = 5;

// data/pipemodel.par without its comments.
constexpr const char* kShippedParams =
    "optionBiomass 1\nforkConductiveCoeff 1\nLeafConductiveCoeff 1\nminEffectiveRingNumber 0\n"
    "effectiveRingSlope 1\n";

// Releases the model; its engine and handlers must leave every channel with
// it, or each iteration would leave subscribers behind.
struct Model {
  PipeModel* model = nullptr;
  ~Model() {
    delete model;
    if (const int left = fuzzsupport::cullRegistries()) {
      fuzzsupport::finding("subscribers outlive their model", std::to_string(left) + " left");
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::silenceStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string plantText = input.substr(0, split);
  const std::string paramText = split == std::string::npos ? kShippedParams : input.substr(split + 1);

  static fuzzsupport::InputFile paramFile("fuzz_growth_run.par");
  const std::string& paramPath = paramFile.write(paramText);
  try {
    Orvex::ParamSet check(paramPath);
  } catch (const Orvex::ParamFileError&) {
    return 0;
  }

  PlantDescription description;
  try {
    description = parsePlantDescription(plantText, "fuzz.json");
  } catch (const PlantDescriptionError&) {
    return 0;
  }

  GrowthSimulation simulation(std::move(description), kMaxInternodes);
  // Declared after the simulation, so released before it, as pipesim does.
  Model started;
  started.model = StartPlugin(paramPath, simulation.owner());
  if (!started.model || !started.model->decomp) return 0;

  std::vector<PlantRun> runs(1);
  runs[0].simulation = &simulation;
  recordStemFigures(runs[0]);
  for (int step = 1; step <= kSteps; ++step) {
    try {
      simulation.step(static_cast<double>(step));
    } catch (const PlantTooLarge&) {
      return 0;
    }
    runs[0].series.push_back({static_cast<double>(step), runs[0].latest});
  }

  std::ostringstream out;
  writeTable(out, runs);
  writeSeries(out, runs);
  writeDrawing(out, runs);
  writeChart(out, runs);
  return 0;
}
