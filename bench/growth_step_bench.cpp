// Cost of the plug-in's work on generated trees of 1e3 to 1e6 woody
// internodes: a whole growth step, one round of diameter answers, and the
// distribution pass alone (per element it visits). Each has a BM_Flat twin:
// the same work over plain arrays (FlatTree), on a copy of the same tree.
// Run the two in one program with random interleaving to compare them.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

#include "bench/FlatTree.h"
#include "bench/GeneratedTree.h"
#include "engine/CylinderDiameter.h"
#include "framework/messages.h"
#include "framework/notifier.h"

namespace {

struct Trees {
  std::unique_ptr<GeneratedTree> product;
  std::unique_ptr<FlatTree> flat;
  std::unique_ptr<FlatTreeAtTheFloor> floor;
};

// Both built on first use, outside the timing: the flat copy is taken after
// the warm-up steps, so that both start from the same records.
Trees& treesOf(std::size_t internodes) {
  static std::map<std::size_t, Trees> trees;
  Trees& t = trees[internodes];
  if (!t.product) {
    t.product = std::make_unique<GeneratedTree>(internodes);
    t.product->warmUp();
    t.flat = std::make_unique<FlatTree>(*t.product);
    t.floor = std::make_unique<FlatTreeAtTheFloor>(*t.product);
  }
  return t;
}

void perInternode(benchmark::State& state, std::size_t internodes) {
  state.counters["internodes"] = static_cast<double>(internodes);
  state.counters["per_internode"] = benchmark::Counter(static_cast<double>(internodes),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

void perVisit(benchmark::State& state, std::size_t visits) {
  state.counters["visits"] = static_cast<double>(visits);
  state.counters["per_visit"] = benchmark::Counter(static_cast<double>(visits),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

std::size_t sizeOf(const benchmark::State& state) { return static_cast<std::size_t>(state.range(0)); }

void BM_GrowthStep(benchmark::State& state) {
  GeneratedTree& tree = *treesOf(sizeOf(state)).product;
  for (auto _ : state) tree.growthStep();
  perInternode(state, tree.woodyInternodes());
}

void BM_FlatGrowthStep(benchmark::State& state) {
  Trees& t = treesOf(sizeOf(state));
  for (auto _ : state) t.flat->growthStep();
  perInternode(state, t.flat->woodyInternodes());
}

// The flat arrays spread out to the least memory the host's objects take:
// what no store behind the interface can beat, however it lays them out.
void BM_FloorGrowthStep(benchmark::State& state) {
  Trees& t = treesOf(sizeOf(state));
  for (auto _ : state) t.floor->growthStep();
  perInternode(state, t.floor->woodyInternodes());
}

void BM_DiameterRound(benchmark::State& state) {
  GeneratedTree& tree = *treesOf(sizeOf(state)).product;
  for (auto _ : state) tree.diameterRound();
  perInternode(state, tree.woodyInternodes());
}

void BM_FlatDiameterRound(benchmark::State& state) {
  Trees& t = treesOf(sizeOf(state));
  for (auto _ : state) {
    t.flat->diameterRound();
    benchmark::ClobberMemory();
  }
  perInternode(state, t.flat->woodyInternodes());
}

// What any diameter answer costs before the host's store is reached: the
// question through the channel the host asks on, to a subscriber that
// finds the internode's volume and length in an array and does the
// answer's arithmetic (a division and a root in double), nothing else.
// The other subscribers of the channel (the plug-in's) have another owner
// and are passed over, as in a run.
class ArithmeticOnly : public Orvex::subscriber<messageOrvexElemDiameter> {
 public:
  ArithmeticOnly() : Orvex::subscriber<messageOrvexElemDiameter>(this) {}
  void on_notify(const messageOrvexElemDiameter&, Orvex::paramMsg* param) override {
    const auto* figures = static_cast<const float*>(param->subject);
    param->value = cylinderDiameter(figures[0], figures[1]);
  }
};

void BM_DiameterChannelAlone(benchmark::State& state) {
  Trees& t = treesOf(sizeOf(state));
  const std::size_t n = t.flat->woodyInternodes();
  std::vector<float> figures(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    const FlatTree::Records r = t.flat->recordsOf(i);
    figures[2 * i] = r.volume;
    figures[2 * i + 1] = r.length;
  }
  std::vector<double> answers(n);
  ArithmeticOnly subscriber;
  auto& channel = Orvex::notifier<messageOrvexElemDiameter>::instance();
  for (auto _ : state) {
    for (std::size_t i = 0; i < n; ++i) {
      Orvex::paramMsg param;
      param.subject = &figures[2 * i];
      param.value = 1.0;
      channel.notify(messageOrvexElemDiameter{}, &param, &subscriber);
      answers[i] = param.value;
    }
    benchmark::ClobberMemory();
  }
  perInternode(state, n);
}

void BM_FloorDistributionPass(benchmark::State& state) {
  Trees& t = treesOf(sizeOf(state));
  for (auto _ : state) {
    t.floor->distributionPass();
    benchmark::ClobberMemory();
  }
  perVisit(state, t.product->distributionVisits());
}

void BM_DistributionPass(benchmark::State& state) {
  GeneratedTree& tree = *treesOf(sizeOf(state)).product;
  for (auto _ : state) tree.distributionPass();
  perVisit(state, tree.distributionVisits());
}

void BM_FlatDistributionPass(benchmark::State& state) {
  Trees& t = treesOf(sizeOf(state));
  for (auto _ : state) {
    t.flat->distributionPass();
    benchmark::ClobberMemory();
  }
  perVisit(state, t.product->distributionVisits());
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_GrowthStep)->Apply(sizes);
BENCHMARK(BM_FlatGrowthStep)->Apply(sizes);
BENCHMARK(BM_FloorGrowthStep)->Apply(sizes);
BENCHMARK(BM_DiameterRound)->Apply(sizes);
BENCHMARK(BM_FlatDiameterRound)->Apply(sizes);
BENCHMARK(BM_DiameterChannelAlone)->Apply(sizes);
BENCHMARK(BM_DistributionPass)->Apply(sizes);
BENCHMARK(BM_FloorDistributionPass)->Apply(sizes);
BENCHMARK(BM_FlatDistributionPass)->Apply(sizes);

BENCHMARK_MAIN();
