/*
 * Turns each plant's woody axes into a table with one row per internode, seen as a cylinder that
 * names the one it grows from. The rows come from a single walk over the placed axes, which
 * numbers the cylinders as it goes and looks up a bearer's numbers to attach a lateral. The table
 * definition pairs the column list with this row producer, so the two must keep the same order and
 * count.
 */
#include "app/outputs/Tables.h"

#include <cmath>
#include <string>
#include <vector>

#include "host/BrancDUVE.h"
#include "host/GeomManager.h"

#include "app/outputs/AxisWalk.h"
#include "app/outputs/CsvSink.h"

namespace {

template <class Sink>
void cylinderRows(const std::vector<PlantRun>& runs, Sink& sink) {
  std::vector<PlantGeometry::Segment> segments;
  for (std::size_t p = 0; p < runs.size(); ++p) {
    GrowthSimulation& sim = *runs[p].simulation;
    PlantGeometry placed;
    const PlantGeometry& geometry = geometryOf(runs[p], placed);
    const std::string& plant = sim.description().name;
    // Cylinder ids run through the plant in walk order, which reaches a
    // bearer before what it bears: the id of an axis's first cylinder, by
    // axis id (0: none yet).
    std::vector<long> firstOf(sim.axes().empty() ? 0 : static_cast<std::size_t>(sim.axes().back().id) + 1, 0);
    // Restarts at 1 for each plant, so a cylinder_id is unique only together with its plant_index.
    long next = 1;
    for (const WalkedAxis& w : walkedAxes(sim, geometry)) {
      const GrowthSimulation::AxisInfo* info = w.info;
      const GeomBranc* record = w.record;
      const PlantGeometry::Axis* a = w.placed;
      // Leaves and axes without a record or a placement use up no ids, so the numbering has no
      // gaps.
      if (!record || !a || a->leaf) continue;
      PlantGeometry::segments(*a, record, segments);
      firstOf[static_cast<std::size_t>(a->id)] = next;
      long below = 0;  // none
      if (a->bearerId > 0 && static_cast<std::size_t>(a->bearerId) < firstOf.size()) {
        const long first = firstOf[static_cast<std::size_t>(a->bearerId)];
        // Ids within an axis are consecutive, so the zero-based bearerIndex is a plain offset:
        // with a bearer starting at id 5 and index 3, the parent is 8. A bearer that has not been
        // numbered leaves the parent empty.
        if (first != 0) below = first + a->bearerIndex;
      }
      // Bounded by both lists because the diameter is read from elements at the same index.
      for (std::size_t i = 0; i < segments.size() && i < record->elements.size(); ++i) {
        const PlantGeometry::Segment& s = segments[i];
        const double length = std::sqrt((s.end.x - s.start.x) * (s.end.x - s.start.x) +
                                        (s.end.y - s.start.y) * (s.end.y - s.start.y) +
                                        (s.end.z - s.start.z) * (s.end.z - s.start.z));
        // A bent axis changes direction from internode to internode.
        PlantGeometry::Point axisDirection = a->direction;
        // An axis without tips, or a segment of zero length, keeps the placed direction; the
        // latter would otherwise divide by zero.
        if (!a->tips.empty() && length > 0.0) {
          axisDirection = {(s.end.x - s.start.x) / length, (s.end.y - s.start.y) / length, (s.end.z - s.start.z) / length};
        }
        const long id = next++;
        sink.text(plant);
        sink.integer(static_cast<long long>(p + 1));
        sink.integer(id);
        if (below != 0) sink.integer(below);
        else sink.empty();
        sink.integer(info->id);
        sink.integer(info->order);
        sink.integer(static_cast<long long>(i + 1));
        // Centimetres to metres; the plant's place in the stand shifts x and y but not z.
        sink.real((s.start.x + runs[p].standX) / 100.0);
        sink.real((s.start.y + runs[p].standY) / 100.0);
        sink.real(s.start.z / 100.0);
        sink.real(axisDirection.x);
        sink.real(axisDirection.y);
        sink.real(axisDirection.z);
        sink.real(length / 100.0);
        // Halves the diameter and converts to metres in one step: 3 cm across gives 0.015.
        sink.real(record->elements[i].diameter / 200.0);
        sink.integer(static_cast<long long>(i));
        // There may be fewer stamps than segments; the empty cell keeps the row aligned with the
        // columns.
        if (i < a->stamps.size()) sink.integer(a->stamps[i].id);
        else sink.empty();
        sink.endRow();
        // The next cylinder along this axis grows from this one; only the first takes its parent
        // from the bearer.
        below = id;
      }
    }
  }
}

}  // namespace

// Metres to the last bit of a double, so that a cylinder's start agrees
// with its parent's start plus its axis times its length.
const Table& cylinderTable() {
  static const Table table{"cylinders",
                           {{"plant", CellType::Text, "", false},
                            {"plant_index", CellType::Integer, "", false},
                            {"cylinder_id", CellType::Integer, "", false},
                            {"parent_id", CellType::Integer, "", true},
                            {"branch_id", CellType::Integer, "", false},
                            {"branch_order", CellType::Integer, "", false},
                            {"position_in_branch", CellType::Integer, "", false},
                            {"start_x_m", CellType::Real, "m", true, 17},
                            {"start_y_m", CellType::Real, "m", true, 17},
                            {"start_z_m", CellType::Real, "m", true, 17},
                            {"axis_x", CellType::Real, "", true, 17},
                            {"axis_y", CellType::Real, "", true, 17},
                            {"axis_z", CellType::Real, "", true, 17},
                            {"length_m", CellType::Real, "m", true, 17},
                            {"radius_m", CellType::Real, "m", true, 17},
                            {"internode_index", CellType::Integer, "", false},
                            {"element_id", CellType::Integer, "", true}},
                           cylinderRows<RowSink>, cylinderRows<CsvSink>};
  return table;
}

void writeCylinders(std::ostream& out, const std::vector<PlantRun>& runs) { writeCsv(out, cylinderTable(), runs); }
