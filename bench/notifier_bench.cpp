// A channel's notification in a stand: every plant's model subscribes with
// the plant as its owner, and the host names one plant per notification. The
// cost of one notification should not grow with the number of plants.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "framework/notifier.h"

namespace {

using Channel = messageOrvexElemPosition;

// A plant's handler: as little work as an answer takes.
class Answer : public Orvex::subscriber<Channel> {
 public:
  explicit Answer(void* owner) : Orvex::subscriber<Channel>(owner) {}
  void on_notify(const Channel&, Orvex::paramMsg* param) override { param->value += 1.0; }
};

// `plants` owners with one subscriber each, made in turn as a stand's models
// are, so that their addresses interleave on the heap.
struct Stand {
  explicit Stand(std::size_t plants) : owners(plants) {
    for (std::size_t i = 0; i < plants; ++i) answers.push_back(std::make_unique<Answer>(&owners[i]));
  }
  std::vector<int> owners;
  std::vector<std::unique_ptr<Answer>> answers;
};

// One notification for one plant, the plants taken in turn.
void BM_NotifyOnePlant(benchmark::State& state) {
  Stand stand(static_cast<std::size_t>(state.range(0)));
  auto& channel = Orvex::notifier<Channel>::instance();
  std::size_t next = 0;
  Orvex::paramMsg param;
  for (auto _ : state) {
    channel.notify(Channel{}, &param, &stand.owners[next]);
    if (++next == stand.owners.size()) next = 0;
  }
  // Every notification reached its plant's handler, once.
  if (param.value != static_cast<double>(state.iterations())) state.SkipWithError("a notification missed its plant");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_NotifyOnePlant)->RangeMultiplier(10)->Range(1, 1000);

// As a growth step asks: a run of notifications for one plant (one per
// element), then the next plant's.
void BM_NotifyInRunsOfOnePlant(benchmark::State& state) {
  constexpr int kRun = 1000;
  Stand stand(static_cast<std::size_t>(state.range(0)));
  auto& channel = Orvex::notifier<Channel>::instance();
  std::size_t next = 0;
  int inRun = 0;
  Orvex::paramMsg param;
  for (auto _ : state) {
    channel.notify(Channel{}, &param, &stand.owners[next]);
    if (++inRun == kRun) {
      inRun = 0;
      if (++next == stand.owners.size()) next = 0;
    }
  }
  if (param.value != static_cast<double>(state.iterations())) state.SkipWithError("a notification missed its plant");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_NotifyInRunsOfOnePlant)->RangeMultiplier(10)->Range(1, 1000);

}  // namespace

BENCHMARK_MAIN();
