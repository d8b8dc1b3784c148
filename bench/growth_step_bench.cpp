// Cost of the plug-in's work on generated trees of 1e3, 1e4 and 1e5 woody
// internodes: a whole growth step, one round of diameter answers, and the
// distribution pass alone (per element it visits).
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "bench/GeneratedTree.h"

namespace {

GeneratedTree& treeOf(std::size_t internodes) {
  static std::map<std::size_t, std::unique_ptr<GeneratedTree>> trees;
  auto& tree = trees[internodes];
  if (!tree) {
    tree = std::make_unique<GeneratedTree>(internodes);
    // A few steps first, so that rings, "us" and "cs" exist as in a run.
    for (int i = 0; i < 5; ++i) tree->growthStep();
  }
  return *tree;
}

void perInternode(benchmark::State& state, const GeneratedTree& tree) {
  state.counters["internodes"] = static_cast<double>(tree.woodyInternodes());
  state.counters["per_internode"] = benchmark::Counter(static_cast<double>(tree.woodyInternodes()),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

void BM_GrowthStep(benchmark::State& state) {
  GeneratedTree& tree = treeOf(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) tree.growthStep();
  perInternode(state, tree);
}

void BM_DiameterRound(benchmark::State& state) {
  GeneratedTree& tree = treeOf(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) tree.diameterRound();
  perInternode(state, tree);
}

void BM_DistributionPass(benchmark::State& state) {
  GeneratedTree& tree = treeOf(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) tree.distributionPass();
  state.counters["visits"] = static_cast<double>(tree.distributionVisits());
  state.counters["per_visit"] = benchmark::Counter(static_cast<double>(tree.distributionVisits()),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_GrowthStep)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiameterRound)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DistributionPass)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
