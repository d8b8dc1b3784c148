#pragma once

#include <cstdint>
#include <random>

#include "host/OrvexExport.h"

// The draws of one plant: a 64-bit Mersenne Twister, whose output the C++
// standard fixes to the bit, with the uniforms and normals derived here
// rather than by the library's distributions, whose algorithms differ from
// one standard library to the next. The same seed gives the same plant with
// any compiler.
class ORVEX_EXPORT RandomStream {
 public:
  // The stream of the plant at `plantIndex` (0, 1, ...) of a run seeded with
  // `seed`: the two are mixed, so that neighbouring seeds or plants do not
  // start on related states and a plant's draws do not depend on how many
  // plants come before or after it.
  RandomStream(std::uint64_t seed, std::uint64_t plantIndex);

  // Uniform in [0, 1), from the top 53 bits of one output.
  double uniform();
  // Standard normal, by the Box-Muller transform of two uniforms; the second
  // value of the pair is not kept, so each call takes exactly two outputs.
  double normal();

 private:
  std::mt19937_64 engine_;
};
