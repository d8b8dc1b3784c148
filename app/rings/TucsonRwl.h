#pragma once

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

// One ring-width series as the decadal text format holds it.
struct RwlSeries {
  std::string id;                 // at most 8 letters, digits, '-' or '_'
  long firstYear = 1;             // of the first width, from 1 to 9999
  std::vector<double> widthsMm;   // pith to bark, one per year
};

// A series the format cannot hold.
struct RwlProblem : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The unit a series is written in: 0.01 mm, unless a width needs the
// 0.001 mm of the other end marker, because in hundredths it would read as
// an absent ring (not zero, yet rounding to 0) or as the end marker (999).
enum class RwlUnit { kHundredth, kThousandth };
RwlUnit rwlUnitOf(const RwlSeries& series);

// The decadal format, no header lines: per series, lines of an 8-column id,
// a 4-column year and up to ten 6-column widths, the first line from the
// series' first year, every later one from a year ending in 0; then the
// end marker (999 in hundredths, -9999 in thousandths) after the last width,
// on a line of its own, dated the year after, when the last line is full.
// Throws RwlProblem, naming the series and the year, for an id or a year the
// format cannot hold or a width that is negative, not a number or too wide
// for six columns.
void writeRwl(std::ostream& out, const std::vector<RwlSeries>& series);
