// A stand's cost per plant with the work held equal. BM_Stand/P grows P
// plants of one description together, step by step, as pipesim does (each
// plant's step with the plug-in answering, its placement, and its light
// where it has a light block: an open field, each plant on its own);
// BM_EachAlone/P grows the same P plants, each from its own stream as in the
// stand, one after the other, each to the end before the next. Both do the
// same work to the instruction: their ratio is what the plants' sharing of
// the caches costs, not that the stand's plants are other trees than the
// first alone. Per plant, `per_plant` seconds.
//     stand_bench [--plant FILE] [--params FILE] [--steps N] [benchmark options]
// Defaults: data/open-grown-oak.json, the shipped parameters, 40 steps.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/run/PipesimRun.h"
#include "engine/Geom.h"
#include "hostsim/sim/GrowthSimulation.h"
#include "hostsim/sim/PlantGeometry.h"
#include "hostsim/sim/light/StandLight.h"
#include "plugin/PipeModel.h"

namespace {

struct Setup {
  PlantDescription plant;
  std::string params;
  long steps = 40;
};
Setup setup;

// The plug-in's report lines are not the benchmark's.
struct Quiet {
  std::streambuf* console = std::cout.rdbuf(nullptr);
  ~Quiet() {
    std::cout.rdbuf(console);
    std::cout.clear();
  }
};

// Plants k = first, first + 1, ... of a stand, with their models, their
// placements and their light.
class Plants {
 public:
  Plants(std::size_t first, std::size_t count) {
    const bool light = setup.plant.usesLight();
    std::vector<StandLight::Member> members;
    for (std::size_t k = first; k < first + count; ++k) {
      sims_.push_back(std::make_unique<GrowthSimulation>(setup.plant));
      sims_.back()->setRandomStream(GrowthSimulation::kDefaultSeed, k);
      models_.push_back(std::make_unique<PipeModel>(setup.params, sims_.back()->owner()));
      if (!models_.back()->geom->initialised()) throw std::runtime_error("the plug-in refused " + setup.params);
      geometries_.push_back(std::make_unique<PlantGeometry>());
      members.push_back({sims_.back().get(), geometries_.back().get(), 0.0, 0.0, true});
    }
    if (light) light_ = std::make_unique<StandLight>(std::move(members), StandPlot{});
  }

  void step(long step) {
    for (std::size_t k = 0; k < sims_.size(); ++k) stepPlant(k, step);
    if (light_) light_->update();
  }

  // Plant k's step alone: each plant stands in a scene of its own.
  void stepPlant(std::size_t k, long step) {
    sims_[k]->step(static_cast<double>(step));
    if (!light_) return;
    geometries_[k]->update(*sims_[k]);
    light_->updateAlone(k);
  }
  std::size_t size() const { return sims_.size(); }

  std::size_t internodes() const {
    std::size_t n = 0;
    for (const auto& s : sims_) n += s->internodeCount();
    return n;
  }

 private:
  // Destroyed in reverse: the light, the models, then the simulations.
  std::vector<std::unique_ptr<GrowthSimulation>> sims_;
  std::vector<std::unique_ptr<PipeModel>> models_;
  std::vector<std::unique_ptr<PlantGeometry>> geometries_;
  std::unique_ptr<StandLight> light_;
};

void grownTogether(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::size_t internodes = 0;
  for (auto _ : state) {
    const Quiet quiet;
    Plants stand(0, count);
    for (long s = 1; s <= setup.steps; ++s) stand.step(s);
    internodes = stand.internodes();
  }
  state.counters["per_plant"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                                                   benchmark::Counter::kInvert);
  state.counters["internodes"] = static_cast<double>(internodes);
}

void grownAlone(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::size_t internodes = 0;
  for (auto _ : state) {
    const Quiet quiet;
    internodes = 0;
    for (std::size_t k = 0; k < count; ++k) {
      Plants alone(k, 1);
      for (long s = 1; s <= setup.steps; ++s) alone.step(s);
      internodes += alone.internodes();
    }
  }
  state.counters["per_plant"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                                                   benchmark::Counter::kInvert);
  state.counters["internodes"] = static_cast<double>(internodes);
}

// The stand grown in blocks of `block` steps, each plant through a block
// before the next: what the plants' steps cost when a plant's elements are
// still in the caches from its step before.
void grownInBlocks(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const long block = state.range(1);
  std::size_t internodes = 0;
  for (auto _ : state) {
    const Quiet quiet;
    Plants stand(0, count);
    for (long from = 1; from <= setup.steps; from += block) {
      for (std::size_t k = 0; k < count; ++k) {
        for (long s = from; s < from + block && s <= setup.steps; ++s) stand.stepPlant(k, s);
      }
    }
    internodes = stand.internodes();
  }
  state.counters["per_plant"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                                                   benchmark::Counter::kInvert);
  state.counters["internodes"] = static_cast<double>(internodes);
}

// Takes --plant, --params and --steps out of the arguments.
void readSetup(int& argc, char** argv) {
  std::string plant = std::string(PIPEMODEL_SOURCE_DIR) + "/data/open-grown-oak.json";
  setup.params = std::string(PIPEMODEL_SOURCE_DIR) + "/data/pipemodel.par";
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--plant" || a == "--params" || a == "--steps") && i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "--plant") plant = v;
      else if (a == "--params") setup.params = v;
      else setup.steps = std::stol(v);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  setup.plant = loadPlantDescription(plant);
}

}  // namespace

int main(int argc, char** argv) {
  readSetup(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  for (const long plants : {1L, 10L, 30L}) {
    benchmark::RegisterBenchmark("BM_Stand", grownTogether)->Arg(plants)->Unit(benchmark::kSecond)->Iterations(1)->MeasureProcessCPUTime();
    benchmark::RegisterBenchmark("BM_EachAlone", grownAlone)->Arg(plants)->Unit(benchmark::kSecond)->Iterations(1)->MeasureProcessCPUTime();
    benchmark::RegisterBenchmark("BM_StandInBlocks", grownInBlocks)
        ->Args({plants, 5})
        ->Unit(benchmark::kSecond)
        ->Iterations(1)
        ->MeasureProcessCPUTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
