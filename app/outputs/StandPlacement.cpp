/*
 * Gives each plant its place on the ground by writing standX and standY into its run. With a plot
 * of positive width and depth, a plant without a given position gets the middle of a grid cell
 * that divides the plot. Without one, such plants stand on a square grid from the origin, spaced
 * by the widest and tallest crown measured. Given positions win in both cases.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/outputs/Outputs.h"
#include "host/BrancDUVE.h"
#include "host/GeomManager.h"

namespace {

struct Crown {
  double radius = 0.0;  // from the stem's base, in the horizontal
  double height = 0.0;
};

// Takes both ends of each drawn segment; axes without a record or a placement are passed over, and
// a plant with none left gets zeros.
Crown crownOf(const PlantRun& run) {
  GrowthSimulation& sim = *run.simulation;
  PlantGeometry placed;
  const PlantGeometry& geometry = geometryOf(run, placed);
  GeomManager& geom = sim.assembly().geomManager();
  Crown c;
  for (BrancDUVE* axis : sim.assembly().topoManager().axesInWalkOrder()) {
    const GeomBranc* record = geom.findGeomBranc(axis);
    if (!record || !geometry.find(sim, axis)) continue;
    const std::vector<PlantGeometry::Segment> segments = geometry.segments(sim, axis);
    for (std::size_t i = 0; i < segments.size() && i < record->elements.size(); ++i) {
      const double half = std::isfinite(record->elements[i].diameter) ? record->elements[i].diameter / 2.0 : 0.0;
      for (const PlantGeometry::Point& p : {segments[i].start, segments[i].end}) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
        // A point at (30, 40) on an element 4 wide reaches 50 + 2 = 52.
        c.radius = std::max(c.radius, std::hypot(p.x, p.y) + half);
        c.height = std::max(c.height, p.z);
      }
    }
  }
  return c;
}

}  // namespace

StandPosition plotGridPosition(std::size_t k, std::size_t n, double plotWidth, double plotDepth) {
  // Five plants give 3 columns and 2 rows; in a 300 by 200 plot, k = 4 falls in column 1, row 1,
  // at (150, 150). n must be above 0, or the row count divides by 0.
  const std::size_t columns = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(n))));
  const std::size_t rows = (n + columns - 1) / columns;
  StandPosition p;
  p.x = plotWidth / static_cast<double>(columns) * (static_cast<double>(k % columns) + 0.5);
  p.y = plotDepth / static_cast<double>(rows) * (static_cast<double>(k / columns) + 0.5);
  return p;
}

void placeStand(std::vector<PlantRun>& runs, const std::vector<StandPosition>& given, double plotWidth,
                double plotDepth) {
  if (plotWidth > 0.0 && plotDepth > 0.0) {
    for (std::size_t k = 0; k < runs.size(); ++k) {
      const StandPosition p = k < given.size() && given[k].given ? given[k]
                                                                : plotGridPosition(k, runs.size(), plotWidth, plotDepth);
      runs[k].standX = p.x;
      runs[k].standY = p.y;
      // The plot gives every plant its place: drawn as they stand.
      runs[k].standGiven = true;
    }
    return;
  }
  bool gridded = false;
  for (std::size_t k = 0; k < runs.size(); ++k) gridded = gridded || !(k < given.size() && given[k].given);
  double cell = 0.0;
  // Crowns are measured just when a spacing is needed; a lone plant keeps cell 0 and stands at the
  // origin.
  if (gridded && runs.size() > 1) {
    double widest = 0.0, tallest = 0.0;
    for (const PlantRun& r : runs) {
      const Crown c = crownOf(r);
      widest = std::max(widest, 2.0 * c.radius);
      tallest = std::max(tallest, c.height);
    }
    // A widest crown of 400 and a tallest of 1500 give 400 + 150 = 550; the gap is at least 1.
    cell = widest + std::max(tallest / 10.0, 1.0);
  }
  const std::size_t columns = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(runs.size()))));
  for (std::size_t k = 0; k < runs.size(); ++k) {
    if (k < given.size() && given[k].given) {
      runs[k].standX = given[k].x;
      runs[k].standY = given[k].y;
      runs[k].standGiven = true;
    } else {
      // k counts the plants with given positions too, so their grid cells stay vacant.
      runs[k].standX = cell * static_cast<double>(k % columns);
      runs[k].standY = cell * static_cast<double>(k / columns);
    }
  }
}
