// The light model's cost: one lighting of a canopy grid, by its size and by
// how full it is, and one update of a stand's light (the plants' elements
// gathered, the grid lit, every axis given its light).
//     light_bench [benchmark options]
// BM_Grid/N/PERCENT: an N x N x N/2 periodic grid of 25 cm cells, PERCENT of
// its cells holding leaves (the others empty), under the 54-direction sky.
// Its items are cells x directions: their rate stays the same as N grows
// when the cost is linear in them. BM_Stand/N: N built-in conifers grown 25
// steps by the host alone (no plug-in: the host's own diameters), 250 cm
// apart in a periodic plot.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/run/PipesimRun.h"
#include "hostsim/sim/GrowthSimulation.h"
#include "hostsim/sim/PlantGeometry.h"
#include "hostsim/sim/RandomStream.h"
#include "hostsim/sim/light/CanopyGrid.h"
#include "hostsim/sim/light/StandLight.h"

namespace {

void gridLighting(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const double full = static_cast<double>(state.range(1)) / 100.0;
  CanopyGrid::Frame f;
  f.nx = f.ny = n;
  f.nz = n / 2;
  f.periodic = true;
  const Sky sky = Sky::standardOvercast();
  RandomStream random(1, 0);
  std::vector<std::pair<long, float>> leaves;
  CanopyGrid probe(f, {1.0});
  for (int k = 0; k < f.nz; ++k) {
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        if (random.uniform() >= full) continue;
        leaves.emplace_back(probe.cellAt((i + 0.5) * f.dx, (j + 0.5) * f.dy, (k + 0.5) * f.dz),
                            static_cast<float>(200.0 * random.uniform()));
      }
    }
  }
  for (auto _ : state) {
    CanopyGrid grid(f, {1.0});
    for (const auto& [cell, area] : leaves) grid.add(cell, 0, area, true);
    grid.compute(sky);
    benchmark::DoNotOptimize(grid.floor().data());
  }
  const double cells = static_cast<double>(n) * n * f.nz;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * cells * static_cast<double>(sky.directions().size())));
  state.counters["cells"] = cells;
}

struct Stand {
  std::vector<std::unique_ptr<GrowthSimulation>> plants;
  std::vector<std::unique_ptr<PlantGeometry>> geometries;
  std::unique_ptr<StandLight> light;
  std::size_t elements = 0;
};

Stand& grownStand(int count) {
  static std::vector<std::unique_ptr<Stand>> stands(65);
  std::unique_ptr<Stand>& stand = stands[static_cast<std::size_t>(count)];
  if (stand) return *stand;
  stand = std::make_unique<Stand>();
  const int columns = static_cast<int>(std::ceil(std::sqrt(count)));
  std::vector<StandLight::Member> members;
  for (int k = 0; k < count; ++k) {
    stand->plants.push_back(std::make_unique<GrowthSimulation>(builtinPlantDescription()));
    stand->plants.back()->setRandomStream(GrowthSimulation::kDefaultSeed, static_cast<std::uint64_t>(k));
    stand->geometries.push_back(std::make_unique<PlantGeometry>());
    members.push_back({stand->plants.back().get(), stand->geometries.back().get(), 125.0 + 250.0 * (k % columns),
                       125.0 + 250.0 * (k / columns), false});
  }
  for (int step = 1; step <= 25; ++step) {
    for (int k = 0; k < count; ++k) {
      stand->plants[static_cast<std::size_t>(k)]->step(step);
      stand->geometries[static_cast<std::size_t>(k)]->update(*stand->plants[static_cast<std::size_t>(k)]);
    }
  }
  for (const auto& p : stand->plants) stand->elements += p->internodeCount();
  stand->light = std::make_unique<StandLight>(members, StandPlot{250.0 * columns, 250.0 * columns});
  return *stand;
}

void standUpdate(benchmark::State& state) {
  Stand& stand = grownStand(static_cast<int>(state.range(0)));
  for (auto _ : state) stand.light->update();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * stand.elements));
  state.counters["elements"] = static_cast<double>(stand.elements);
}

}  // namespace

BENCHMARK(gridLighting)->Name("BM_Grid")->ArgsProduct({{40, 80, 160}, {5, 100}})->Unit(benchmark::kMillisecond);
BENCHMARK(standUpdate)->Name("BM_Stand")->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
