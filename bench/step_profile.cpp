// Growth steps of one generated tree, in the plug-in's host records and in
// its two flat copies (FlatTree, FlatTreeAtTheFloor), in one process:
//
//   step_profile N [STEPS]
//
// Prints the median time of a step of each, interleaved step by step, and
// the ratios, so that a drifting machine moves all three alike; then the
// same for rounds of diameter answers (one per woody internode) in the
// product and the flat copy, taken after one untimed round, as between the
// steps of a run. Each kind of step or round runs inside a function of its
// own (productSteps, flatSteps, floorSteps, productDiameterRounds,
// flatDiameterRounds), which an instruction counter can be told to count
// alone:
//
//   valgrind --tool=callgrind --toggle-collect=productSteps build/bin/step_profile 10000 3
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/FlatTree.h"
#include "bench/GeneratedTree.h"

// Outside any namespace and never inlined, so that the names stay as above.
extern "C" __attribute__((noinline)) void productSteps(GeneratedTree& tree, int steps) {
  for (int i = 0; i < steps; ++i) tree.growthStep();
}
extern "C" __attribute__((noinline)) void flatSteps(FlatTree& tree, int steps) {
  for (int i = 0; i < steps; ++i) tree.growthStep();
}
extern "C" __attribute__((noinline)) void floorSteps(FlatTreeAtTheFloor& tree, int steps) {
  for (int i = 0; i < steps; ++i) tree.growthStep();
}
extern "C" __attribute__((noinline)) void productDiameterRounds(GeneratedTree& tree, int rounds) {
  for (int i = 0; i < rounds; ++i) tree.diameterRound();
}
extern "C" __attribute__((noinline)) void flatDiameterRounds(FlatTree& tree, int rounds) {
  for (int i = 0; i < rounds; ++i) tree.diameterRound();
}

namespace {

template <class Run>
double millisecondsOf(Run&& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool parse(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && value >= low && value <= high;
}

}  // namespace

int main(int argc, char** argv) {
  long internodes = 0;
  long steps = 5;
  if (argc < 2 || argc > 3 || !parse(argv[1], 1, 1053800, internodes) ||
      (argc == 3 && !parse(argv[2], 1, 10000, steps))) {
    std::fprintf(stderr, "usage: step_profile WOODY_INTERNODES (1 to 1053800) [STEPS (1 to 10000)]\n");
    return 2;
  }
  GeneratedTree tree(static_cast<std::size_t>(internodes));
  tree.warmUp();
  FlatTree flat(tree);
  FlatTreeAtTheFloor floor(tree);

  std::vector<double> product, flatTimes, floorTimes;
  for (long i = 0; i < steps; ++i) {
    product.push_back(millisecondsOf([&] { productSteps(tree, 1); }));
    flatTimes.push_back(millisecondsOf([&] { flatSteps(flat, 1); }));
    floorTimes.push_back(millisecondsOf([&] { floorSteps(floor, 1); }));
  }
  const double p = median(product);
  const double f = median(flatTimes);
  const double a = median(floorTimes);
  std::printf("%zu woody internodes, median of %ld steps: product %.3f ms, flat %.3f ms, at the floor %.3f ms; "
              "product/flat %.2f, product/floor %.2f\n",
              tree.woodyInternodes(), steps, p, f, a, p / f, p / a);

  // The first round makes the geometry's records and takes the fork marks;
  // outside the functions above, so that a count of them leaves it out.
  tree.diameterRound();
  flat.diameterRound();
  std::vector<double> productRounds, flatRounds;
  for (long i = 0; i < steps; ++i) {
    productRounds.push_back(millisecondsOf([&] { productDiameterRounds(tree, 1); }));
    flatRounds.push_back(millisecondsOf([&] { flatDiameterRounds(flat, 1); }));
  }
  const double perAnswer = 1e6 / static_cast<double>(tree.woodyInternodes());
  const double pd = median(productRounds);
  const double fd = median(flatRounds);
  std::printf("diameter answers, median of %ld rounds: product %.1f ns, flat %.1f ns per answer; product/flat %.2f\n",
              steps, pd * perAnswer, fd * perAnswer, pd / fd);
  return 0;
}
