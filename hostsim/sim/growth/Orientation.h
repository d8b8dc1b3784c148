#pragma once

#include "hostsim/sim/PlantDescription.h"

// Where an axis's next internode points: its heading turned toward the
// class's set angle from the vertical, then kept above the ground. Unit
// vectors in the plant's frame, +z up, the ground the plane z = 0.
namespace growth {

struct Heading {
  double x = 0.0;
  double y = 0.0;
  double z = 1.0;
};

// `heading` of an internode starting `along` cm from its axis's base,
// turned, in its vertical plane, by at most the class's `bend.perInternode`
// degrees toward `bend.toVertical` degrees from the upward vertical, or
// toward the tip's angle once `along` has reached `bend.tipBeyond`. A class
// without a bend keeps its heading.
Heading bent(const ClassDescription& cls, const Heading& heading, double along);

// The heading of an internode of `length` from height `z` whose end would
// pass below the ground: turned in its vertical plane (that of `aside`
// when it points straight down) so that it ends on the ground, or runs
// level along it from there. Otherwise the heading itself.
Heading aboveGround(const Heading& heading, double z, double length, const Heading& aside);

}  // namespace growth
