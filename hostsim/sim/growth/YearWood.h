#pragma once

// A year's weather reaches the whole crown, not only the leaves that unfold
// in it: the host shows the plug-in each leaf's surface as it works that
// year (docs/plant-description.md, the years block). In the pipe model the
// wood a step lays is the leaf surface carried times the coefficient, so
// the year's factor reaches the rings in proportion.
namespace growth {

// The factor on the surface of a leaf unfolded at `birthTime`, seen at
// `clock` in a year of factor `year`, for a plant that gives `share` (0 to 1)
// of the year's factor to its wood. A leaf of this year already has the
// year in its size (hostsim/sim/growth/YearFactor.h) and keeps 1; an older
// leaf works at 1 + share x (year - 1). `slack`: the clock's rounding.
inline double leafAtWork(double share, double year, double birthTime, double clock, double slack) {
  if (!(share > 0.0) || birthTime > clock - 1.0 + slack) return 1.0;
  return 1.0 + share * (year - 1.0);
}

}  // namespace growth
