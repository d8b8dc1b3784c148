// The record store against the obvious alternatives, side by side: the
// lookups of one internode's records as a growth step makes them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/OrvexObject.h"

namespace {

// The records an internode carries, in the order they are created, and the
// keys a step looks up, in the order it looks them up.
const char* const kCreated[] = {"ring number", "length", "volume", "ring surface", "us", "cs", "fc"};
const char* const kLookedUp[] = {"us", "length", "ring number", "cs", "ring surface", "volume",
                                 "length", "fc", "volume", "missing"};

// A scan that compares length, then bytes: the store without its tags.
struct PlainScan {
  struct Entry {
    std::string key;
    void* value;
  };
  std::vector<Entry> entries;
  // Out of line, as the store is behind its library boundary.
  __attribute__((noinline)) void* get(std::string key) const {
    for (const Entry& e : entries) {
      if (e.key.size() == key.size() && std::memcmp(e.key.data(), key.data(), key.size()) == 0) {
        return e.value;
      }
    }
    return nullptr;
  }
};

template <class Map>
__attribute__((noinline)) void* getFrom(const Map& map, std::string key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : it->second;
}

float gValue = 1.0f;

void BM_RecordStore(benchmark::State& state) {
  OrvexObject object;
  for (const char* key : kCreated) object.addAdditionalData(key, static_cast<void*>(&gValue));
  for (auto _ : state) {
    for (const char* key : kLookedUp) benchmark::DoNotOptimize(object.getAdditionalData(key));
  }
  state.SetItemsProcessed(state.iterations() * std::size(kLookedUp));
}

void BM_PlainScan(benchmark::State& state) {
  PlainScan scan;
  for (const char* key : kCreated) scan.entries.push_back({key, &gValue});
  for (auto _ : state) {
    for (const char* key : kLookedUp) benchmark::DoNotOptimize(scan.get(key));
  }
  state.SetItemsProcessed(state.iterations() * std::size(kLookedUp));
}

void BM_OrderedMap(benchmark::State& state) {
  std::map<std::string, void*> map;
  for (const char* key : kCreated) map.emplace(key, &gValue);
  for (auto _ : state) {
    for (const char* key : kLookedUp) benchmark::DoNotOptimize(getFrom(map, key));
  }
  state.SetItemsProcessed(state.iterations() * std::size(kLookedUp));
}

void BM_HashMap(benchmark::State& state) {
  std::unordered_map<std::string, void*> map;
  for (const char* key : kCreated) map.emplace(key, &gValue);
  for (auto _ : state) {
    for (const char* key : kLookedUp) benchmark::DoNotOptimize(getFrom(map, key));
  }
  state.SetItemsProcessed(state.iterations() * std::size(kLookedUp));
}

}  // namespace

BENCHMARK(BM_RecordStore);
BENCHMARK(BM_PlainScan);
BENCHMARK(BM_OrderedMap);
BENCHMARK(BM_HashMap);

BENCHMARK_MAIN();
